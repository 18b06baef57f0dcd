// The moniker order and copy that every item-cache lookup and every
// enumerator step pay, side by side with the same work done on plain
// values: a memcmp of the GUID bytes plus wcscasecmp for the order, and
// std::wstring plus std::vector copies for the copy.
#include <benchmark/benchmark.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "core/CKWIM.h"
#include "runtime/com/TaskMemory.h"

namespace {

constexpr int kMonikers = 256;

CKWIM Moniker(int i) {
    CKWIM k;
    k.secondary = vxDefaultTypeGUID;
    k.primary = {static_cast<uint32_t>(i % 16), 0x1000, 0x2000, {1, 2, 3, 4, 5, 6, 7, 8}};
    k.number = i;
    k.host = kwAllocString(i % 2 == 0 ? L"10.0.0.7" : L"10.0.0.8");
    k.extraCount = 2;
    k.extra = static_cast<GUID*>(kwTaskMemAlloc(2 * sizeof(GUID)));
    k.extra[0] = k.primary;
    k.extra[1] = k.secondary;
    return k;
}

std::vector<CKWIM> Monikers() {
    std::vector<CKWIM> v;
    for (int i = 0; i < kMonikers; ++i) {
        v.push_back(Moniker(i));
    }
    return v;
}

// The same fields as plain values.
struct PlainMoniker {
    GUID secondary;
    GUID primary;
    std::wstring host;
    int32_t number;
    std::vector<GUID> extra;
};

int ComparePlain(const PlainMoniker& a, const PlainMoniker& b) {
    if (int r = std::memcmp(&a.secondary, &b.secondary, sizeof(GUID)); r != 0) {
        return r;
    }
    if (int r = std::memcmp(&a.primary, &b.primary, sizeof(GUID)); r != 0) {
        return r;
    }
    if (int r = wcscasecmp(a.host.c_str(), b.host.c_str()); r != 0) {
        return r;
    }
    return a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
}

std::vector<PlainMoniker> PlainMonikers(const std::vector<CKWIM>& from) {
    std::vector<PlainMoniker> v;
    for (const CKWIM& k : from) {
        v.push_back({k.secondary, k.primary, k.host, k.number,
                     std::vector<GUID>(k.extra, k.extra + k.extraCount)});
    }
    return v;
}

void BM_CompareKWIM(benchmark::State& state) {
    const auto v = Monikers();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(vxCompareKWIM(&v[i % kMonikers], &v[(i + 2) % kMonikers]));
        ++i;
    }
}
BENCHMARK(BM_CompareKWIM);

void BM_ComparePlainPeer(benchmark::State& state) {
    const auto v = PlainMonikers(Monikers());
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ComparePlain(v[i % kMonikers], v[(i + 2) % kMonikers]));
        ++i;
    }
}
BENCHMARK(BM_ComparePlainPeer);

void BM_CopyKWIM(benchmark::State& state) {
    const auto v = Monikers();
    CKWIM out;
    size_t i = 0;
    for (auto _ : state) {
        vxCopyKWIM(&out, &v[i++ % kMonikers]);
        benchmark::DoNotOptimize(out.host);
    }
}
BENCHMARK(BM_CopyKWIM);

void BM_CopyPlainPeer(benchmark::State& state) {
    const auto v = PlainMonikers(Monikers());
    PlainMoniker out{};
    size_t i = 0;
    for (auto _ : state) {
        out = v[i++ % kMonikers];
        benchmark::DoNotOptimize(out.host.data());
    }
}
BENCHMARK(BM_CopyPlainPeer);

}  // namespace

BENCHMARK_MAIN();
