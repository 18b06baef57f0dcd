// Paths, files and modules side by side with the bare calls and standard
// library they rest on: file copying against std::filesystem::copy_file,
// the pattern search against glob, path normalisation against
// lexically_normal, and loading a module and finding a function against
// dlopen and dlsym.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <glob.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bench/RunDirectory.h"
#include "kw/zul/osdep/FindFiles.h"
#include "kw/zul/osdep/SharedLibrary.h"
#include "kw/zul/osdep/path.h"

namespace osdep = kw::zul::osdep;
namespace fs = std::filesystem;
using kw::zul::AnsiString;
using kw::zul::String;

namespace {

// A directory of this run with a 1 MiB file and 200 small ones.
const std::string& Root() {
    static const kwbench::RunDirectory root;
    static const bool populated = [] {
        std::ofstream(root.path() + "/big") << std::string(1 << 20, 'x');
        fs::create_directory(root.path() + "/many");
        for (int i = 0; i < 200; ++i) {
            std::ofstream(root.path() + "/many/f" + std::to_string(i)) << i;
        }
        return true;
    }();
    (void)populated;
    return root.path();
}

String Wide(const std::string& text) { return String(AnsiString(text.c_str())); }

void CopyFileOneMiB(benchmark::State& state) {
    const String from = Wide(Root() + "/big"), to = Wide(Root() + "/big.copy");
    for (auto _ : state) osdep::CopyFile(from, to, true);
    state.SetBytesProcessed(state.iterations() * (1 << 20));
}
BENCHMARK(CopyFileOneMiB);

void StdCopyFileOneMiB(benchmark::State& state) {
    const std::string from = Root() + "/big", to = Root() + "/big.stdcopy";
    for (auto _ : state) fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    state.SetBytesProcessed(state.iterations() * (1 << 20));
}
BENCHMARK(StdCopyFileOneMiB);

void FindFiles200(benchmark::State& state) {
    const String pattern = Wide(Root() + "/many/*");
    for (auto _ : state) benchmark::DoNotOptimize(osdep::FindFiles(pattern));
}
BENCHMARK(FindFiles200);

void RawGlob200(benchmark::State& state) {
    const std::string pattern = Root() + "/many/*";
    for (auto _ : state) {
        glob_t matches{};
        benchmark::DoNotOptimize(glob(pattern.c_str(), 0, nullptr, &matches));
        globfree(&matches);
    }
}
BENCHMARK(RawGlob200);

constexpr const char* kDottedPath = "/usr/local/./lib/../share/quorvel/../data/./file.txt";

void NormalizePath(benchmark::State& state) {
    const String path = Wide(kDottedPath);
    for (auto _ : state) benchmark::DoNotOptimize(osdep::NormalizePath(path));
}
BENCHMARK(NormalizePath);

void LexicallyNormal(benchmark::State& state) {
    const fs::path path(kDottedPath);
    for (auto _ : state) benchmark::DoNotOptimize(path.lexically_normal());
}
BENCHMARK(LexicallyNormal);

// A library that every process has mapped, so both sides measure the
// lookups rather than reading a file.
constexpr const char* kLibrary = "libm.so.6";

void SharedLibraryLoadAndGetSymbol(benchmark::State& state) {
    const String name = Wide(kLibrary);
    for (auto _ : state) {
        osdep::SharedLibrary library(name);
        benchmark::DoNotOptimize(library.GetSymbol("cos", false));
    }
}
BENCHMARK(SharedLibraryLoadAndGetSymbol);

void RawDlopenAndDlsym(benchmark::State& state) {
    for (auto _ : state) {
        void* handle = dlopen(kLibrary, RTLD_NOW);
        benchmark::DoNotOptimize(dlsym(handle, "cos"));
        dlclose(handle);
    }
}
BENCHMARK(RawDlopenAndDlsym);

}  // namespace

BENCHMARK_MAIN();
