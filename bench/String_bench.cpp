// Case-insensitive comparison of wide strings against glibc's wcscasecmp, and
// wide-to-narrow conversion against wcstombs, side by side on the same texts
// under a UTF-8 locale.
#include <benchmark/benchmark.h>

#include <clocale>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "kw/zul/StringBase.h"
#include "kw/zul/osdep/WideToAnsi.h"

namespace {

using kw::zul::String;

// Pairs of texts as a string-keyed map compares them: same case, other case,
// differing late, differing early.
struct Pair {
    const wchar_t* a;
    const wchar_t* b;
};
const Pair kPairs[] = {
    {L"/Library/Application Support/Console/Providers",
     L"/Library/Application Support/Console/Providers"},
    {L"/Library/Application Support/Console/Providers",
     L"/LIBRARY/application support/CONSOLE/providers"},
    {L"/Library/Application Support/Console/Providers",
     L"/Library/Application Support/Console/Providerz"},
    {L"DeviceManagerProvider", L"NetworkServicesProvider"},
};

void SetLocale() { setlocale(LC_ALL, "C.UTF-8"); }

void BM_CompareNoCase(benchmark::State& state) {
    SetLocale();
    const Pair& p = kPairs[state.range(0)];
    const String a = p.a;
    const String b = p.b;
    for (auto _ : state) {
        benchmark::DoNotOptimize(a.CompareNoCase(b));
    }
}

void BM_wcscasecmp(benchmark::State& state) {
    SetLocale();
    const Pair& p = kPairs[state.range(0)];
    const std::wstring a = p.a;
    const std::wstring b = p.b;
    for (auto _ : state) {
        benchmark::DoNotOptimize(wcscasecmp(a.c_str(), b.c_str()));
    }
}

BENCHMARK(BM_CompareNoCase)->DenseRange(0, 3);
BENCHMARK(BM_wcscasecmp)->DenseRange(0, 3);

// Texts to narrow: plain ASCII and accented Latin.
const wchar_t* const kTexts[] = {
    L"/Users/someone/Library/Application Support/Console/Providers/DeviceManager.bundle",
    L"/Users/s\u00E9bastien/Biblioth\u00E8que/Donn\u00E9es/R\u00E9seau/Pr\u00E9f\u00E9rences",
};

void BM_WideToAnsi(benchmark::State& state) {
    SetLocale();
    const std::wstring text = kTexts[state.range(0)];
    for (auto _ : state) {
        std::unique_ptr<char[]> narrow(
            kw::zul::osdep::WideToAnsi(text.data(), text.data() + text.size(), ""));
        benchmark::DoNotOptimize(narrow.get());
    }
}

void BM_AnsiStringFromString(benchmark::State& state) {
    SetLocale();
    const String text = kTexts[state.range(0)];
    for (auto _ : state) {
        kw::zul::AnsiString narrow = text;
        benchmark::DoNotOptimize(narrow.c_str());
    }
}

void BM_wcstombs(benchmark::State& state) {
    SetLocale();
    const std::wstring text = kTexts[state.range(0)];
    for (auto _ : state) {
        // The same output room and allocation as the converter's.
        std::unique_ptr<char[]> narrow(new char[4 * text.size() + 1]);
        benchmark::DoNotOptimize(wcstombs(narrow.get(), text.c_str(), 4 * text.size() + 1));
        benchmark::DoNotOptimize(narrow.get());
    }
}

BENCHMARK(BM_WideToAnsi)->DenseRange(0, 1);
BENCHMARK(BM_AnsiStringFromString)->DenseRange(0, 1);
BENCHMARK(BM_wcstombs)->DenseRange(0, 1);

}  // namespace

BENCHMARK_MAIN();
