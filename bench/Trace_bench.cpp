// What tracing and timing cost while they are switched off, as they always
// are: a traced call and a call inside an inactive timing scope, side by
// side with the same call made directly.
#include <benchmark/benchmark.h>

#include "runtime/trace/Timing.h"
#include "runtime/trace/vxTracer.h"

namespace {

// A call the compiler cannot see through.
__attribute__((noinline)) HRESULT Callee(uint32_t index, const wchar_t** name) {
    benchmark::DoNotOptimize(index);
    *name = L"item";
    return S_OK;
}

void BM_DirectCall(benchmark::State& state) {
    const wchar_t* name = nullptr;
    uint32_t index = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Callee(index++, &name));
    }
}
BENCHMARK(BM_DirectCall);

void BM_TracedCallSwitchedOff(benchmark::State& state) {
    const wchar_t* name = nullptr;
    uint32_t index = 0;
    for (auto _ : state) {
        const vxTraceArgument in[] = {vxTraceArg("index", &index)};
        const vxTraceArgument out[] = {vxTraceArg("*name", &name)};
        benchmark::DoNotOptimize(vxTraceCall("HRESULT Callee(uint32_t, const wchar_t**)", in, out,
                                             [&] { return Callee(index, &name); }));
        ++index;
    }
}
BENCHMARK(BM_TracedCallSwitchedOff);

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
