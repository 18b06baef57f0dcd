// Binding an item against its peers in one run: a bind answered from the item
// cache against a std::map<CKWIM, ...> find of the same moniker among the
// same 64 entries; and a bind that loads the item through a primary and a
// secondary provider (already loaded) against the same provider calls made
// directly. The rows "Among" repeat both binds with 10, 1,000 and 100,000
// other items bound, beside a map find among as many entries: a bind's cost
// should grow only with the item cache's find. The rows "WithASecondThread"
// repeat the cache hit, its peer and its floor once the process has a second
// thread, as a host's always has.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "BindSetup.h"
#include "IvxBindable.h"
#include "IvxItemUI.h"
#include "IvxProvider.h"
#include "aggregate/CvxAggregateItemUI.h"
#include "core/CvxBind.h"
#include "core/CvxOrv.h"
#include "core/CvxSortedVector.h"
#include "core/moniker/CKWIM.h"
#include "runtime/com/CKWMutex.h"
#include "runtime/sync/CkwCS.h"
#include "runtime/trace/TraceOutput.h"

namespace {

using kwbench::Id;
using kwbench::kItemType;
using kwbench::Moniker;
using kwbench::Setup;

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

// Both sides hold the same 64 monikers and look up the same one of them.
constexpr uint32_t kCachedItems = 64;
constexpr uint32_t kLookedUp = 7;

void BM_BindFromCache(benchmark::State& state) {
    Setup setup;
    BindOthers(setup, 0, kCachedItems);
    CKWIM k = Moniker(kLookedUp);
    for (auto _ : state) {
        IUnknown* out = nullptr;
        setup.orv()->BindToItem(&k, &out);
        out->Release();
    }
}

void BM_MapFind(benchmark::State& state) {
    std::map<CKWIM, IUnknown*> cache;
    for (uint32_t i = 0; i < kCachedItems; ++i) {
        cache.emplace(Moniker(i), nullptr);
    }
    const CKWIM k = Moniker(kLookedUp);
    for (auto _ : state) {
        benchmark::DoNotOptimize(cache.find(k));
    }
}

// What a cache-hit bind cannot do without, alone, with the lock types and
// the reference-count lock the core uses: the host's call into the core and
// its release of the record, each through a table as the host makes them;
// the shut-down test; the completion lock held across the well-known-ID
// rule; the item lock held across the find among the same 64 monikers and
// the reference taken, which changes the count under the reference-count
// lock; and the release, which changes it under that lock again. Its ratio
// to BM_MapFind is the floor of BM_BindFromCache's.
}  // namespace

// Outside the unnamed namespace, so that the compiler cannot know the
// object's type behind the host's pointer and makes the calls through the
// table.
namespace kwbench {

class CacheHitFloor {
public:
    struct Record {
        int32_t count = 1;  // guarded by the reference-count lock
        bool ending = false;
    };

    CacheHitFloor() {
        for (uint32_t i = 0; i < kCachedItems; ++i) {
            cache_.emplace(Moniker(i), &record_);
        }
    }
    virtual ~CacheHitFloor() = default;

    virtual Record* Bind(KWIM* k) {
        if (shuttingDown_.load(std::memory_order_acquire)) {
            return nullptr;
        }
        {
            Tessel::CkwLock hold(&completionLock_);
            benchmark::DoNotOptimize(vxApplyDefaultSecondaryProvider(k));
        }
        Tessel::CkwLock hold(&itemLock_);
        const auto entry = cache_.find(*k);
        CKWComRefCountLockHolder count;
        if (entry == cache_.end() || entry->second->ending) {
            return nullptr;
        }
        ++entry->second->count;
        return entry->second;
    }
    virtual void Release(Record* record) {
        CKWComRefCountLockHolder count;
        record->ending = --record->count == 0;
    }

private:
    std::atomic<bool> shuttingDown_{false};
    Tessel::CkwCS completionLock_;
    Tessel::CkwCS itemLock_;
    std::map<CKWIM, Record*, CKWIMLess> cache_;
    Record record_;
};

}  // namespace kwbench

namespace {

using kwbench::CacheHitFloor;

void BM_BindFromCacheFloor(benchmark::State& state) {
    CacheHitFloor floor;
    CacheHitFloor* host = &floor;
    benchmark::DoNotOptimize(host);  // the calls go through the table
    CKWIM k = Moniker(kLookedUp);
    for (auto _ : state) {
        CacheHitFloor::Record* found = host->Bind(&k);
        benchmark::DoNotOptimize(found);
        host->Release(found);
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
    IvxProvider2* primary = setup.primary();
    IvxProvider2* secondary = setup.secondary();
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

// The first moniker number of the items bound besides the one measured.
constexpr uint32_t kOthers = 1000000;

// What a loading bind cannot do without, alone: the provider calls of
// BM_ProviderCallsDirect, in the order the core makes them (every primary
// provider in set order until one gives an object, then each secondary
// provider's indexes until it stops), with the locks the core takes
// (completion lock; item lock twice, the load's held across it; the module
// manager's lock for the two look-ups; the item lock for the purge), two
// item-cache finds among 64 entries, the look-ups as two sorted-vector finds
// each into a provider set, the interface queries (IvxProvider2 per
// provider, IvxItemUI and IvxBindable on the primary object), the
// work object's moniker copy, the records' allocations (a bind record, an
// aggregate, its member list), the two cache entries made and dropped, the
// trace level word tested twice per provider call, BindingComplete and
// NotifyRemoveItem, and the releases. Its ratio to BM_ProviderCallsDirect is
// the floor of BM_BindLoading's.
void BM_BindLoadingFloor(benchmark::State& state) {
    Setup setup;
    IvxProvider* providers[] = {setup.provider(1), setup.provider(2)};
    using Set = CvxSortedSet<IvxProvider*>;
    CvxSortedMap<GUID, Set, CvxGuidLess> classes;
    classes[kItemType] = Set(std::begin(providers), std::end(providers));
    Tessel::CkwCS completionLock;
    Tessel::CkwCS itemLock;
    Tessel::CkwCS managerLock;
    std::map<CKWIM, void*> itemCache;
    std::map<void*, CKWIM> monikersOf;
    for (uint32_t i = 0; i < 64; ++i) {
        itemCache.emplace(Moniker(kOthers + i), nullptr);
    }
    const auto lookUp = [&](const CKWIM& k, Set& out) {
        Tessel::CkwLock hold(&managerLock);
        for (const GUID& key : {GUID_NULL, k.secondary}) {
            if (auto at = classes.find(key); at != classes.end()) {
                out.insert(at->second.begin(), at->second.end());
            }
        }
    };
    const auto traced = [](auto&& call) {
        benchmark::DoNotOptimize(vxTraceLevelWord() & kvxTraceCalls);
        const HRESULT hr = call();
        benchmark::DoNotOptimize(vxTraceLevelWord() & kvxTraceCalls);
        return hr;
    };
    uint32_t n = 1000;
    for (auto _ : state) {
        CKWIM k = Moniker(++n);
        { Tessel::CkwLock hold(&completionLock); }
        {
            Tessel::CkwLock hold(&itemLock);
            benchmark::DoNotOptimize(itemCache.find(k));
        }
        CKWIM work(k);
        IUnknown* item = nullptr;
        std::vector<IUnknown*> members;
        void* bind = nullptr;
        void* aggregate = nullptr;
        {
            Tessel::CkwLock hold(&itemLock);
            benchmark::DoNotOptimize(itemCache.find(work));
            bind = ::operator new(sizeof(CKWComObject<CvxBind>));
            Set primaries;
            lookUp(work, primaries);
            for (IvxProvider* p : primaries) {
                IvxProvider2* p2 = nullptr;
                p->QueryInterface(IID_IvxProvider2, reinterpret_cast<void**>(&p2));
                const HRESULT hr = traced([&] { return p2->BindPrimary(&work, nullptr, &item); });
                p2->Release();
                if (SUCCEEDED(hr) && item != nullptr) {
                    break;
                }
            }
            IvxItemUI* ui = nullptr;
            item->QueryInterface(IID_IvxItemUI, reinterpret_cast<void**>(&ui));
            ui->Release();
            aggregate = ::operator new(sizeof(CKWComPolyObject<CvxAggregateItemUI>));
            members.push_back(item);
            Set secondaries;
            lookUp(work, secondaries);
            for (IvxProvider* p : secondaries) {
                IvxProvider2* p2 = nullptr;
                p->QueryInterface(IID_IvxProvider2, reinterpret_cast<void**>(&p2));
                for (ULONG index = 0;; ++index) {
                    IUnknown* member = nullptr;
                    const HRESULT hr = traced(
                        [&] { return p2->BindSecondary(&work, item, index, nullptr, &member); });
                    if (hr != S_OK) {
                        if (member != nullptr) {
                            member->Release();
                        }
                        break;
                    }
                    members.push_back(member);
                }
                p2->Release();
            }
            itemCache.emplace(work, bind);
            monikersOf.emplace(bind, work);
            IvxBindable* bindable = nullptr;
            if (SUCCEEDED(
                    item->QueryInterface(IID_IvxBindable, reinterpret_cast<void**>(&bindable))) &&
                bindable != nullptr) {
                bindable->BindingComplete();
                bindable->Release();
            }
        }
        {
            Tessel::CkwLock hold(&itemLock);
            const auto entry = itemCache.find(k);
            IvxItemUI3* ui3 = nullptr;
            if (SUCCEEDED(item->QueryInterface(IID_IvxItemUI3, reinterpret_cast<void**>(&ui3))) &&
                ui3 != nullptr) {
                ui3->NotifyRemoveItem();
                ui3->Release();
            }
            monikersOf.erase(entry->second);
            itemCache.erase(entry);
        }
        for (auto it = members.rbegin(); it != members.rend(); ++it) {
            (*it)->Release();
        }
        ::operator delete(aggregate);
        ::operator delete(bind);
    }
}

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

void BM_MapFindAmong(benchmark::State& state) {
    std::map<CKWIM, IUnknown*> cache;
    for (int64_t i = 0; i < state.range(0); ++i) {
        cache.emplace(Moniker(kOthers + static_cast<uint32_t>(i)), nullptr);
    }
    const CKWIM k = Moniker(kOthers + static_cast<uint32_t>(state.range(0) / 2));
    for (auto _ : state) {
        benchmark::DoNotOptimize(cache.find(k));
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

// Starts, once, a thread that waits until the program ends. The rows after
// it run in a process with a second thread, as a host's always is: its
// locks can no longer take the path the C library allows a process that has
// one thread (plain stores instead of atomic read-modify-writes).
void StartSecondThread() {
    static struct Sleeper {
        std::mutex lock;
        std::condition_variable wake;
        bool done = false;  // guarded by lock
        std::thread thread{[this] {
            std::unique_lock<std::mutex> hold(lock);
            wake.wait(hold, [this] { return done; });
        }};
        ~Sleeper() {
            {
                std::lock_guard<std::mutex> hold(lock);
                done = true;
            }
            wake.notify_one();
            thread.join();
        }
    } sleeper;
}

template <void (*Row)(benchmark::State&)>
void WithASecondThread(benchmark::State& state) {
    StartSecondThread();
    Row(state);
}

}  // namespace

BENCHMARK(BM_BindFromCache);
BENCHMARK(BM_MapFind);
BENCHMARK(BM_BindFromCacheFloor);
BENCHMARK(BM_BindLoading);
BENCHMARK(BM_ProviderCallsDirect);
BENCHMARK(BM_BindLoadingFloor);
BENCHMARK(BM_BindFromCacheAmong)->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(BM_MapFindAmong)->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(BM_BindLoadingAmong)->Arg(10)->Arg(1000)->Arg(100000);
// Last: from here on the process has a second thread.
BENCHMARK(WithASecondThread<BM_BindFromCache>);
BENCHMARK(WithASecondThread<BM_MapFind>);
BENCHMARK(WithASecondThread<BM_BindFromCacheFloor>);

BENCHMARK_MAIN();
