// The core's memory per bound item, beside the providers' own objects: 1,000
// items bound through the core and held, against the same provider calls
// made directly with their objects held. Every allocation of the program is
// counted (the operators below replace the global ones), so the counters
// are bytes, not times: "core" is what the core keeps per item beyond
// "providers".
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "BindSetup.h"

namespace {

std::atomic<int64_t> gLiveBytes{0};

void* Allocate(size_t n) {
    void* p = std::malloc(n != 0 ? n : 1);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    gLiveBytes.fetch_add(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
    return p;
}

void Free(void* p) {
    if (p != nullptr) {
        gLiveBytes.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)),
                             std::memory_order_relaxed);
        std::free(p);
    }
}

}  // namespace

void* operator new(size_t n) { return Allocate(n); }
void* operator new[](size_t n) { return Allocate(n); }
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete(void* p, size_t) noexcept { Free(p); }
void operator delete[](void* p, size_t) noexcept { Free(p); }

namespace {

using kwbench::Moniker;
using kwbench::Setup;

constexpr uint32_t kItems = 1000;

// Bytes still allocated per item once make(i) has run for every item; the
// objects made are released afterwards.
template <class Make>
double BytesPerItem(Make&& make) {
    std::vector<IUnknown*> held;
    held.reserve(2 * kItems);
    const int64_t before = gLiveBytes.load();
    for (uint32_t i = 0; i < kItems; ++i) {
        make(i, held);
    }
    const int64_t after = gLiveBytes.load();
    for (IUnknown* p : held) {
        p->Release();
    }
    return static_cast<double>(after - before) / kItems;
}

void BM_BytesPerBoundItem(benchmark::State& state) {
    // The fixture's event log grows with every call logged, on one side
    // only for the calls the core makes (BindingComplete): it is neither the
    // core's memory nor the providers' objects.
    itemkit::KeepEvents(false);
    Setup setup;
    IvxProvider2* primary = setup.primary();
    IvxProvider2* secondary = setup.secondary();
    uint32_t base = 1000;
    for (auto _ : state) {
        base += 10 * kItems;
        const double bound = BytesPerItem([&](uint32_t i, std::vector<IUnknown*>& held) {
            CKWIM k = Moniker(base + i);
            IUnknown* out = nullptr;
            setup.orv()->BindToItem(&k, &out);
            held.push_back(out);
        });
        const double providers = BytesPerItem([&](uint32_t i, std::vector<IUnknown*>& held) {
            CKWIM k = Moniker(base + kItems + i);
            IUnknown* item = nullptr;
            primary->BindPrimary(&k, nullptr, &item);
            IUnknown* member = nullptr;
            secondary->BindSecondary(&k, item, 0, nullptr, &member);
            held.push_back(item);
            held.push_back(member);
        });
        state.counters["bound"] = bound;
        state.counters["providers"] = providers;
        state.counters["core"] = bound - providers;
    }
    itemkit::KeepEvents(true);
}

}  // namespace

BENCHMARK(BM_BytesPerBoundItem)->Iterations(1);

BENCHMARK_MAIN();
