// Loading a provider cache file of 1,000 or 10,000 module records (each with
// a path and one answer, indexed under 20 binding classes) into the module
// tables, side by side with reading the same file's bytes into memory and
// nothing more (and, for scale, decoding every field without building
// anything, and the forced operations alone: see ForcedOperations). The
// ratio of the first two, at each size, is the cost of parsing and building
// the tables; it should not grow with the number of records.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "RunDirectory.h"
#include "core/CvxSortedVector.h"
#include "core/providers/CvxProviderCache.h"
#include "core/providers/CvxProviderModule.h"
#include "runtime/com/ComObject.h"
#include "runtime/stream/CkwMemoryStream.h"
#include "runtime/stream/CkwStreamBase.h"

namespace {

constexpr uint32_t kClasses = 20;

GUID ModuleId(uint32_t i) { return GUID{i, 0x1234, 0x4567, {0x89, 0xAB, 0, 0, 0, 0, 0, 1}}; }
GUID ClassId(uint32_t i) { return GUID{i, 0xCDEF, 0x4567, {0x89, 0xAB, 0, 0, 0, 0, 0, 2}}; }

// The cache image of modules records, written with the stream classes as the
// core writes it.
std::vector<uint8_t> Image(uint32_t modules) {
    CkwComPtr<CkwMemoryStream> stream;
    stream.Attach(CKWComObject<CkwMemoryStream>::CreateInstanceOrThrow());
    {
        CkwOutStream out(stream.Get());
        out << modules;
        const kw::zul::AbsTime time(3785536452.0, 0.0);
        for (uint32_t i = 0; i < modules; ++i) {
            out << ModuleId(i)
                << kw::zul::String(
                       (L"/opt/console/providers/provider-" + std::to_wstring(i) + L".so").c_str())
                << time << 0u << 1u << ClassId(0) << kw::zul::String(L"an answer text");
        }
        out << kClasses;
        for (uint32_t c = 0; c < kClasses; ++c) {
            out << ClassId(c) << modules / kClasses;
            for (uint32_t i = c; i < modules; i += kClasses) {
                out << ModuleId(i);
            }
        }
        out << 0u << 0u;
    }
    uint64_t size = 0;
    stream->Seek(0, kwStreamSeekEnd, &size);
    return std::vector<uint8_t>(stream->GetBuffer(), stream->GetBuffer() + size);
}

// The cache file of that many module records, written on first use.
const std::string& CacheFile(uint32_t modules) {
    static kwbench::RunDirectory directory;
    static std::map<uint32_t, std::string> files;
    auto [at, added] = files.try_emplace(modules);
    if (added) {
        at->second = directory.path() + "/vxOrv-" + std::to_string(modules) + ".vxc";
        const std::vector<uint8_t> image = Image(modules);
        const int fd = open(at->second.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || write(fd, image.data(), image.size()) != static_cast<ssize_t>(image.size())) {
            abort();
        }
        close(fd);
    }
    return at->second;
}

void LoadCache(benchmark::State& state) {
    const auto modules = static_cast<uint32_t>(state.range(0));
    const kw::zul::String path(CacheFile(modules).c_str());
    const CvxProviderOwner owner;
    for (auto _ : state) {
        auto tables = std::make_unique<CvxProviderTables>();
        const bool loaded = CvxProviderCache::LoadFile(path, *tables, owner, nullptr);
        if (!loaded || tables->modules.size() != modules) {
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
BENCHMARK(LoadCache)->Arg(1000)->Arg(10000);

// A file's bytes read into memory with one open, one fstat, one read into a
// buffer of the file's size and a close.
struct FileBytes {
    std::unique_ptr<uint8_t[]> data;
    size_t size = 0;  // the bytes read
};

FileBytes ReadFileBytes(const std::string& path) {
    FileBytes bytes;
    const int fd = open(path.c_str(), O_RDONLY);
    struct stat st {};
    fstat(fd, &st);
    bytes.data.reset(new uint8_t[static_cast<size_t>(st.st_size)]);
    const ssize_t n = read(fd, bytes.data.get(), static_cast<size_t>(st.st_size));
    close(fd);
    bytes.size = n > 0 ? static_cast<size_t>(n) : 0;
    return bytes;
}

// The peer: the same file's bytes read into memory, and nothing more.
void ReadBytesRaw(benchmark::State& state) {
    const std::string& path = CacheFile(static_cast<uint32_t>(state.range(0)));
    for (auto _ : state) {
        const FileBytes bytes = ReadFileBytes(path);
        benchmark::DoNotOptimize(bytes.data.get());
        benchmark::DoNotOptimize(bytes.size);
    }
}
BENCHMARK(ReadBytesRaw)->Arg(1000)->Arg(10000);

// For scale: the same file read and every field decoded with the cache
// reader, building no tables (the walk knows this image's shape).
void DecodeFieldsOnly(benchmark::State& state) {
    const std::string& path = CacheFile(static_cast<uint32_t>(state.range(0)));
    for (auto _ : state) {
        const FileBytes bytes = ReadFileBytes(path);
        CvxProviderCacheReader in(bytes.data.get(), bytes.size);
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
BENCHMARK(DecodeFieldsOnly)->Arg(1000)->Arg(10000);

// The floor of a load: only what any reader of this file into this data
// model must do. The file is read as the peer reads it; every field is
// decoded with the cache reader; the paths and answer texts are copied into
// one block, sized from the file's bytes without a pass to measure them,
// beside a zeroed slot of a module's size for each record; each module goes
// into a sorted table, and each set is read, looked up in the table from the
// module found before and entered into its sorted index entry. No module
// object is constructed and no answer is ordered or checked for nulls.
void ForcedOperations(benchmark::State& state) {
    const std::string& path = CacheFile(static_cast<uint32_t>(state.range(0)));
    struct ModuleSlot {
        alignas(CvxProviderModule) uint8_t bytes[sizeof(CvxProviderModule)];
    };
    for (auto _ : state) {
        const FileBytes bytes = ReadFileBytes(path);
        CvxProviderCacheReader in(bytes.data.get(), bytes.size);
        const uint32_t count = in.ReadCount();
        // Room for every character of the file, a null after each text and
        // the slots.
        std::unique_ptr<uint8_t[]> block(new uint8_t[count * sizeof(ModuleSlot) + 2 * bytes.size]);
        auto* slots = reinterpret_cast<ModuleSlot*>(block.get());
        auto* texts = reinterpret_cast<wchar_t*>(block.get() + count * sizeof(ModuleSlot));
        const auto copyText = [&] {
            uint32_t length = 0;
            const uint8_t* chars = in.ReadChars(length);
            in.CopyChars(texts, chars, length);
            texts[length] = L'\0';
            texts += length + 1;
        };
        CvxSortedMap<GUID, ModuleSlot*, CvxGuidLess> table;
        table.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            ModuleSlot* slot = new (slots + i) ModuleSlot{};
            const GUID id = in.ReadGuid();
            copyText();
            benchmark::DoNotOptimize(in.ReadTime());
            in.ReadCount();  // no dependencies in this file
            for (uint32_t a = in.ReadCount(); a > 0; --a) {
                benchmark::DoNotOptimize(in.ReadGuid());
                copyText();
            }
            table.try_emplace(id, slot);
        }
        const auto& modules = std::as_const(table);
        CvxSortedMap<GUID, CvxSortedSet<ModuleSlot*>, CvxGuidLess> classes;
        for (uint32_t c = in.ReadCount(); c > 0; --c) {
            CvxSortedSet<ModuleSlot*>& set = classes[in.ReadGuid()];
            const uint32_t k = in.ReadCount();
            std::vector<ModuleSlot*> found;
            found.reserve(k);
            auto last = modules.begin();
            for (uint32_t m = k; m > 0; --m) {
                const auto at = modules.find(in.ReadGuid(), last);
                if (at != modules.end()) {
                    found.push_back(at->second);
                    last = at;
                }
            }
            set.insert(found.begin(), found.end());
        }
        benchmark::DoNotOptimize(table.size());
        benchmark::DoNotOptimize(classes.size());
    }
}
BENCHMARK(ForcedOperations)->Arg(1000)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
