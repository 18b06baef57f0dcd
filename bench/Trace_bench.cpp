// What tracing and timing cost while they are switched off, as they always
// are: a traced virtual call (with ready argument lists, and as a row of the
// kind the system's traced calls are) side by side with the same virtual
// call made directly, and a call inside an inactive timing scope side by
// side with the same plain call made directly.
#include <benchmark/benchmark.h>

#include "runtime/trace/Timing.h"
#include "runtime/trace/TracedRow.h"
#include "runtime/trace/vxTracer.h"

namespace {

// The shape of an item-UI call: a virtual call through an interface pointer
// the compiler cannot see through.
class IBenchItem {
public:
    virtual HRESULT GetName(uint32_t index, const wchar_t** name) = 0;

protected:
    ~IBenchItem() = default;
};

class BenchItem final : public IBenchItem {
public:
    __attribute__((noinline)) HRESULT GetName(uint32_t index, const wchar_t** name) override {
        benchmark::DoNotOptimize(index);
        *name = L"item";
        return S_OK;
    }
};

IBenchItem* Item() {
    static BenchItem item;
    IBenchItem* p = &item;
    benchmark::DoNotOptimize(p);
    return p;
}

// A call the compiler cannot see through.
__attribute__((noinline)) HRESULT Callee(uint32_t index, const wchar_t** name) {
    benchmark::DoNotOptimize(index);
    *name = L"item";
    return S_OK;
}

// The peer: the same virtual call made directly.
void BM_DirectVirtualCall(benchmark::State& state) {
    IBenchItem* item = Item();
    const wchar_t* name = nullptr;
    uint32_t index = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(item->GetName(index++, &name));
    }
}
BENCHMARK(BM_DirectVirtualCall);

void BM_TracedVirtualCallSwitchedOff(benchmark::State& state) {
    IBenchItem* item = Item();
    const wchar_t* name = nullptr;
    uint32_t index = 0;
    for (auto _ : state) {
        const vxTraceArgument in[] = {vxTraceArg("item", &item), vxTraceArg("index", &index)};
        const vxTraceArgument out[] = {vxTraceArg("*name", &name)};
        benchmark::DoNotOptimize(
            vxTraceCall("HRESULT IBenchItem::GetName(uint32_t, const wchar_t**)", in, out,
                        [&] { return item->GetName(index, &name); }));
        ++index;
    }
}
BENCHMARK(BM_TracedVirtualCallSwitchedOff);

// The shape of the system's traced calls: a row with an in- and an
// out-argument.
using GetNameRow =
    vxTracedRow<"HRESULT IBenchItem::GetName(uint32_t, const wchar_t**)",
                &vxMethodCall<&IBenchItem::GetName>::Call, vxNoPlugin,
                vxArgs<vxIn<"item", vxSelf, vxArgKind::P>, vxIn<"index", 0, vxArgKind::U>>,
                vxArgs<vxOut<"*name", 1, vxArgKind::P>>>;

void BM_TracedRowCallSwitchedOff(benchmark::State& state) {
    IBenchItem* item = Item();
    const wchar_t* name = nullptr;
    uint32_t index = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(vxTraced<GetNameRow>::Call(item, index++, &name));
    }
}
BENCHMARK(BM_TracedRowCallSwitchedOff);

void BM_DirectCall(benchmark::State& state) {
    const wchar_t* name = nullptr;
    uint32_t index = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Callee(index++, &name));
    }
}
BENCHMARK(BM_DirectCall);

void BM_InactiveTimingScope(benchmark::State& state) {
    const wchar_t* name = nullptr;
    uint32_t index = 0;
    for (auto _ : state) {
        CvxTimingScope scope(vxCoreTimingGate(), "Callee", nullptr, nullptr, "", false, 0);
        benchmark::DoNotOptimize(Callee(index++, &name));
        scope.Stop(true);
    }
}
BENCHMARK(BM_InactiveTimingScope);

}  // namespace

BENCHMARK_MAIN();
