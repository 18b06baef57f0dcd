// Loading a provider cache file of 1,000 module records (each with a path
// and one answer, indexed under 20 binding classes) into the module tables,
// side by side with reading the same file's bytes into memory and nothing
// more (and, for scale, decoding every field without building anything). The
// ratio of the first two is the cost of parsing and building the tables.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "RunDirectory.h"
#include "core/providers/CvxProviderCache.h"
#include "core/providers/CvxProviderModule.h"
#include "runtime/com/ComObject.h"
#include "runtime/stream/CkwMemoryStream.h"
#include "runtime/stream/CkwStreamBase.h"

namespace {

constexpr uint32_t kModules = 1000;
constexpr uint32_t kClasses = 20;

GUID ModuleId(uint32_t i) { return GUID{i, 0x1234, 0x4567, {0x89, 0xAB, 0, 0, 0, 0, 0, 1}}; }
GUID ClassId(uint32_t i) { return GUID{i, 0xCDEF, 0x4567, {0x89, 0xAB, 0, 0, 0, 0, 0, 2}}; }

// The cache image, written with the stream classes as the core writes it.
std::vector<uint8_t> Image() {
    CkwComPtr<CkwMemoryStream> stream;
    stream.Attach(CKWComObject<CkwMemoryStream>::CreateInstanceOrThrow());
    {
        CkwOutStream out(stream.Get());
        out << kModules;
        const kw::zul::AbsTime time(3785536452.0, 0.0);
        for (uint32_t i = 0; i < kModules; ++i) {
            out << ModuleId(i)
                << kw::zul::String(
                       (L"/opt/console/providers/provider-" + std::to_wstring(i) + L".so").c_str())
                << time << 0u << 1u << ClassId(0) << kw::zul::String(L"an answer text");
        }
        out << kClasses;
        for (uint32_t c = 0; c < kClasses; ++c) {
            out << ClassId(c) << kModules / kClasses;
            for (uint32_t i = c; i < kModules; i += kClasses) {
                out << ModuleId(i);
            }
        }
        out << 0u << 0u;
    }
    uint64_t size = 0;
    stream->Seek(0, kwStreamSeekEnd, &size);
    return std::vector<uint8_t>(stream->GetBuffer(), stream->GetBuffer() + size);
}

const std::string& CacheFile() {
    static kwbench::RunDirectory directory;
    static const std::string path = [] {
        const std::string file = directory.path() + "/vxOrv.vxc";
        const std::vector<uint8_t> image = Image();
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || write(fd, image.data(), image.size()) != static_cast<ssize_t>(image.size())) {
            abort();
        }
        close(fd);
        return file;
    }();
    return path;
}

void LoadCache(benchmark::State& state) {
    const kw::zul::String path(CacheFile().c_str());
    const CvxProviderOwner owner;
    for (auto _ : state) {
        auto tables = std::make_unique<CvxProviderTables>();
        const bool loaded = CvxProviderCache::LoadFile(
            path, *tables, [&] { return std::make_unique<CvxProviderModule>(owner); }, nullptr);
        if (!loaded || tables->modules.size() != kModules) {
            state.SkipWithError("the cache did not load");
            break;
        }
        benchmark::DoNotOptimize(tables->modules.size());
        // Freeing the tables is not part of loading them.
        state.PauseTiming();
        tables.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(LoadCache);

// The peer: the same file's bytes read into memory with one open, one fstat,
// one read into a buffer of the file's size and a close.
void ReadBytesRaw(benchmark::State& state) {
    const std::string& path = CacheFile();
    for (auto _ : state) {
        const int fd = open(path.c_str(), O_RDONLY);
        struct stat st {};
        fstat(fd, &st);
        std::unique_ptr<uint8_t[]> data(new uint8_t[static_cast<size_t>(st.st_size)]);
        benchmark::DoNotOptimize(read(fd, data.get(), static_cast<size_t>(st.st_size)));
        close(fd);
        benchmark::DoNotOptimize(data.get());
    }
}
BENCHMARK(ReadBytesRaw);

// For scale: the same file read and every field decoded with the cache
// reader, building no tables (the walk knows this image's shape).
void DecodeFieldsOnly(benchmark::State& state) {
    const std::string& path = CacheFile();
    for (auto _ : state) {
        const int fd = open(path.c_str(), O_RDONLY);
        struct stat st {};
        fstat(fd, &st);
        std::unique_ptr<uint8_t[]> data(new uint8_t[static_cast<size_t>(st.st_size)]);
        const ssize_t n = read(fd, data.get(), static_cast<size_t>(st.st_size));
        close(fd);
        CvxProviderCacheReader in(data.get(), static_cast<size_t>(n));
        size_t fields = 0;
        for (uint32_t i = in.ReadCount(); i > 0; --i) {
            in.ReadGuid();
            fields += in.ReadString().length();
            in.ReadTime();
            in.ReadCount();
            for (uint32_t a = in.ReadCount(); a > 0; --a) {
                in.ReadGuid();
                fields += in.ReadString().length();
            }
        }
        for (uint32_t c = in.ReadCount(); c > 0; --c) {
            in.ReadGuid();
            for (uint32_t m = in.ReadCount(); m > 0; --m) {
                in.ReadGuid();
            }
        }
        benchmark::DoNotOptimize(fields);
    }
}
BENCHMARK(DecodeFieldsOnly);

}  // namespace

BENCHMARK_MAIN();
