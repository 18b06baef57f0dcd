// Paths, files and modules side by side with the bare calls and standard
// library they rest on: file copying against std::filesystem::copy_file,
// the pattern search against glob, path normalisation against
// lexically_normal, and loading a module and finding a function against
// dlopen and dlsym.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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
// lookups rather than reading a file: by its dotted name, which is looked
// for as a bundle beside the executable and then opened unchanged, and by an
// undecorated absolute name, which is looked for as name.framework and
// name.bundle and then opened as libname.so (a link to the same library in
// the run directory).
constexpr const char* kLibrary = "libm.so.6";

const std::string& UndecoratedLibrary() {
    static const std::string name = [] {
        const std::string base = Root() + "/benchm";
        Dl_info info{};
        dladdr(dlsym(RTLD_DEFAULT, "cos"), &info);
        fs::create_symlink(fs::canonical(info.dli_fname), Root() + "/libbenchm.so");
        return base;
    }();
    return name;
}

// The probes the loader makes, made with bare calls: a stat for each bundle
// name (a relative name is looked up beside the executable), then dlopen of
// the library and dlsym of the function.
struct Probes {
    std::vector<std::string> bundles;
    std::string library;
};

std::string ExecutableDirectory() {
    return fs::read_symlink("/proc/self/exe").parent_path().string();
}

void RawProbes(benchmark::State& state, const Probes& probes) {
    for (auto _ : state) {
        for (const std::string& bundle : probes.bundles) {
            struct stat st;
            benchmark::DoNotOptimize(stat(bundle.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
        }
        void* handle = dlopen(probes.library.c_str(), RTLD_NOW);
        dlerror();
        benchmark::DoNotOptimize(dlsym(handle, "cos"));
        dlclose(handle);
    }
}

void LoadAndGetSymbol(benchmark::State& state, const std::string& path) {
    const String name = Wide(path);
    for (auto _ : state) {
        osdep::SharedLibrary library(name);
        benchmark::DoNotOptimize(library.GetSymbol("cos", false));
    }
}

void SharedLibraryLoadAndGetSymbol(benchmark::State& state) { LoadAndGetSymbol(state, kLibrary); }
BENCHMARK(SharedLibraryLoadAndGetSymbol);

void RawProbesAndDlopenAndDlsym(benchmark::State& state) {
    RawProbes(state, {{ExecutableDirectory() + "/" + kLibrary}, kLibrary});
}
BENCHMARK(RawProbesAndDlopenAndDlsym);

void SharedLibraryLoadUndecoratedAndGetSymbol(benchmark::State& state) {
    LoadAndGetSymbol(state, UndecoratedLibrary());
}
BENCHMARK(SharedLibraryLoadUndecoratedAndGetSymbol);

void RawUndecoratedProbesAndDlopenAndDlsym(benchmark::State& state) {
    const std::string& base = UndecoratedLibrary();
    RawProbes(state, {{base + ".framework", base + ".bundle"}, Root() + "/libbenchm.so"});
}
BENCHMARK(RawUndecoratedProbesAndDlopenAndDlsym);

}  // namespace

BENCHMARK_MAIN();
