// Binding an item against its peers in one run: a bind answered from the item
// cache against a std::map<CKWIM, ...> find of the same moniker; and a bind
// that loads the item through a primary and a secondary provider (already
// loaded) against the same provider calls made directly.
#include <benchmark/benchmark.h>

#include <map>

#include "BindSetup.h"
#include "runtime/com/TaskMemory.h"

namespace {

using kwbench::Moniker;
using kwbench::Setup;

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

}  // namespace

BENCHMARK(BM_BindFromCache);
BENCHMARK(BM_MapFind);
BENCHMARK(BM_BindLoading);
BENCHMARK(BM_ProviderCallsDirect);

BENCHMARK_MAIN();
