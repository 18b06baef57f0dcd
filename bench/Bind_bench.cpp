// Binding an item against its peers in one run: a bind answered from the item
// cache against a std::map<CKWIM, ...> find of the same moniker; and a bind
// that loads the item through a primary and a secondary provider (already
// loaded) against the same provider calls made directly. The rows "Among"
// repeat both binds with 10, 1,000 and 100,000 other items bound: a bind's
// cost should grow only with the item cache's find.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "ConfigurationStore.h"
#include "IvxProvider.h"
#include "ItemProviderKit.h"
#include "RunDirectory.h"
#include "core/CKWIM.h"
#include "core/CvxOrv.h"
#include "runtime/com/TaskMemory.h"

namespace {

GUID Id(uint32_t n) { return GUID{n, 0x1111, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0xcc}}; }
const GUID kItemType = Id(0x100);

CKWIM Moniker(uint32_t primary) {
    CKWIM k;
    k.primary = Id(primary);
    k.secondary = kItemType;
    return k;
}

// A private core with a primary and a secondary provider of the fixture.
class Setup {
public:
    Setup() {
        static kwbench::RunDirectory dir;
        const std::string registrations = dir.path() + "/registrations.txt";
        std::ofstream list(registrations);
        int id = 1;
        for (const char* name : {"primary.so", "secondary.so"}) {
            const std::string path = dir.path() + "/" + name;
            // Copied once per run: a module a core still maps is never
            // written over.
            std::filesystem::copy_file(KW_ITEM_PROVIDER, path,
                                       std::filesystem::copy_options::skip_existing);
            itemkit::Behaviour b;
            b.classes = {kItemType};
            b.primaryResult = id == 1 ? S_OK : E_FAIL;
            b.primaryMade = id == 1 ? itemkit::Behaviour::Made::ItemUI
                                    : itemkit::Behaviour::Made::Nothing;
            b.secondaryResults = {id == 1 ? S_FALSE : S_OK};
            itemkit::Configure(path, b);
            list << "6 " << provkit::GuidText(Id(static_cast<uint32_t>(id++))) << " " << path
                 << "\n";
        }
        list.close();
        store_ = provkit::ConfigurationStore::Create(registrations);
        core_ = CvxOrv::CreateInstance(true, false, store_);
    }
    ~Setup() {
        static_cast<IvxOrv8*>(core_)->Release();
        store_->Release();
    }
    CvxOrv* core() const { return core_; }
    IvxOrv8* orv() const { return core_; }
    IvxProvider2* provider(uint32_t id) {
        IvxProvider* p = nullptr;
        orv()->GetProvider(Id(id), &p);
        IvxProvider2* p2 = nullptr;
        p->QueryInterface(IID_IvxProvider2, reinterpret_cast<void**>(&p2));
        p->Release();
        p2->Release();  // the core keeps the provider alive
        return p2;
    }

private:
    provkit::ConfigurationStore* store_;
    CvxOrv* core_;
};

void BM_BindFromCache(benchmark::State& state) {
    Setup setup;
    CKWIM k = Moniker(7);
    IUnknown* held = nullptr;
    setup.orv()->BindToItem(&k, &held);
    for (auto _ : state) {
        IUnknown* out = nullptr;
        setup.orv()->BindToItem(&k, &out);
        out->Release();
    }
    held->Release();
}

void BM_MapFind(benchmark::State& state) {
    std::map<CKWIM, IUnknown*> cache;
    for (uint32_t i = 0; i < 64; ++i) {
        cache.emplace(Moniker(i), nullptr);
    }
    const CKWIM k = Moniker(7);
    for (auto _ : state) {
        benchmark::DoNotOptimize(cache.find(k));
    }
}

// A new item each time: bound, released by the host, and let go by the cache.
void BM_BindLoading(benchmark::State& state) {
    Setup setup;
    uint32_t n = 1000;
    for (auto _ : state) {
        CKWIM k = Moniker(++n);
        IUnknown* out = nullptr;
        setup.orv()->BindToItem(&k, &out);
        setup.core()->PurgeRemovedItem(&k);
        out->Release();
    }
}

// The same provider calls made directly: the primary item, the secondary
// provider's one member and the primary's refusal, then their release.
void BM_ProviderCallsDirect(benchmark::State& state) {
    Setup setup;
    IvxProvider2* primary = setup.provider(1);
    IvxProvider2* secondary = setup.provider(2);
    uint32_t n = 1000;
    for (auto _ : state) {
        CKWIM k = Moniker(++n);
        IUnknown* item = nullptr;
        primary->BindPrimary(&k, nullptr, &item);
        IUnknown* member = nullptr;
        secondary->BindSecondary(&k, item, 0, nullptr, &member);
        IUnknown* none = nullptr;
        secondary->BindSecondary(&k, item, 1, nullptr, &none);
        primary->BindSecondary(&k, item, 0, nullptr, &none);
        member->Release();
        item->Release();
    }
}

// Binds count items (monikers from first on) and leaves them in the item
// cache only.
void BindOthers(Setup& setup, uint32_t first, int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
        CKWIM k = Moniker(first + static_cast<uint32_t>(i));
        IUnknown* out = nullptr;
        setup.orv()->BindToItem(&k, &out);
        out->Release();
    }
}

constexpr uint32_t kOthers = 1000000;

void BM_BindFromCacheAmong(benchmark::State& state) {
    Setup setup;
    BindOthers(setup, kOthers, state.range(0));
    CKWIM k = Moniker(kOthers + static_cast<uint32_t>(state.range(0) / 2));
    for (auto _ : state) {
        IUnknown* out = nullptr;
        setup.orv()->BindToItem(&k, &out);
        out->Release();
    }
}

void BM_BindLoadingAmong(benchmark::State& state) {
    Setup setup;
    BindOthers(setup, kOthers, state.range(0));
    uint32_t n = 1000;
    for (auto _ : state) {
        CKWIM k = Moniker(++n);
        IUnknown* out = nullptr;
        setup.orv()->BindToItem(&k, &out);
        setup.core()->PurgeRemovedItem(&k);
        out->Release();
    }
}

}  // namespace

BENCHMARK(BM_BindFromCache);
BENCHMARK(BM_MapFind);
BENCHMARK(BM_BindLoading);
BENCHMARK(BM_ProviderCallsDirect);
BENCHMARK(BM_BindFromCacheAmong)->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(BM_BindLoadingAmong)->Arg(10)->Arg(1000)->Arg(100000);

BENCHMARK_MAIN();
