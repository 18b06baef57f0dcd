// The moniker order and copy that every item-cache lookup and every
// enumerator step pay, side by side with the same work done on plain values.
// Order: monikers whose GUIDs are equal, so that the host names decide or the
// numbers after them, against the same fields with the hosts as std::wstring
// (compared ordinally, and without regard to case through wcscasecmp). Copy:
// a copy that allocates its host and further GUIDs anew, as vxCopyKWIM must,
// against std::wstring plus std::vector copies made fresh each time (and, for
// scale, the same copies reusing the target's buffers).
#include <benchmark/benchmark.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "core/moniker/CKWIM.h"
#include "kw/zul/Guid.h"
#include "runtime/com/TaskMemory.h"

namespace {

constexpr int kMonikers = 256;

// Host names of one length that differ only in their last characters, so that
// every comparison reads them to the end.
std::wstring HostName(int i) {
    std::wstring host = L"controller-rack.example.net-";
    host += static_cast<wchar_t>(L'a' + i % 4);
    return host;
}

CKWIM Moniker(int i) {
    CKWIM k;
    k.secondary = vxDefaultTypeGUID;
    k.primary = {0x1234, 0x1000, 0x2000, {1, 2, 3, 4, 5, 6, 7, 8}};
    k.number = i;
    k.host = kwAllocString(HostName(i).c_str());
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

std::vector<PlainMoniker> PlainMonikers(const std::vector<CKWIM>& from) {
    std::vector<PlainMoniker> v;
    for (const CKWIM& k : from) {
        v.push_back({k.secondary, k.primary, k.host, k.number,
                     std::vector<GUID>(k.extra, k.extra + k.extraCount)});
    }
    return v;
}

template <class CompareHosts>
int ComparePlain(const PlainMoniker& a, const PlainMoniker& b, CompareHosts compareHosts) {
    if (int r = kw::zul::CompareGuid(a.secondary, b.secondary); r != 0) {
        return r;
    }
    if (int r = kw::zul::CompareGuid(a.primary, b.primary); r != 0) {
        return r;
    }
    if (int r = compareHosts(a.host, b.host); r != 0) {
        return r;
    }
    return a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
}

// Each moniker against a partner whose host is equal (the numbers decide),
// or differs in the last character (the last characters decide).
template <class Compare, class T>
void ComparePairs(benchmark::State& state, const std::vector<T>& v, Compare compare) {
    const size_t partner = state.range(0) != 0 ? 4 : 1;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(compare(v[i % kMonikers], v[(i + partner) % kMonikers]));
        ++i;
    }
}

void HostArguments(benchmark::internal::Benchmark* b) { b->ArgName("equalHosts")->Arg(1)->Arg(0); }

void BM_CompareKWIMWithHosts(benchmark::State& state) {
    const auto v = Monikers();
    ComparePairs(state, v, [](const CKWIM& a, const CKWIM& b) { return vxCompareKWIM(&a, &b); });
}
BENCHMARK(BM_CompareKWIMWithHosts)->Apply(HostArguments);

void BM_ComparePlainPeer_WstringCompare(benchmark::State& state) {
    const auto v = PlainMonikers(Monikers());
    ComparePairs(state, v, [](const PlainMoniker& a, const PlainMoniker& b) {
        return ComparePlain(
            a, b, [](const std::wstring& x, const std::wstring& y) { return x.compare(y); });
    });
}
BENCHMARK(BM_ComparePlainPeer_WstringCompare)->Apply(HostArguments);

void BM_ComparePlainPeer_Wcscasecmp(benchmark::State& state) {
    const auto v = PlainMonikers(Monikers());
    ComparePairs(state, v, [](const PlainMoniker& a, const PlainMoniker& b) {
        return ComparePlain(a, b, [](const std::wstring& x, const std::wstring& y) {
            return wcscasecmp(x.c_str(), y.c_str());
        });
    });
}
BENCHMARK(BM_ComparePlainPeer_Wcscasecmp)->Apply(HostArguments);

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

// The fair peer: like vxCopyKWIM, each copy gets new storage for its host
// and its further GUIDs and the previous copy's storage is freed.
void BM_CopyPlainPeer_FreshBuffers(benchmark::State& state) {
    const auto v = PlainMonikers(Monikers());
    size_t i = 0;
    for (auto _ : state) {
        PlainMoniker copy(v[i++ % kMonikers]);
        benchmark::DoNotOptimize(copy.host.data());
        benchmark::DoNotOptimize(copy.extra.data());
    }
}
BENCHMARK(BM_CopyPlainPeer_FreshBuffers);

// Less work than vxCopyKWIM may do: the target's buffers are reused.
void BM_CopyPlainReusingBuffers(benchmark::State& state) {
    const auto v = PlainMonikers(Monikers());
    PlainMoniker out{};
    size_t i = 0;
    for (auto _ : state) {
        out = v[i++ % kMonikers];
        benchmark::DoNotOptimize(out.host.data());
    }
}
BENCHMARK(BM_CopyPlainReusingBuffers);

}  // namespace

BENCHMARK_MAIN();
