// Writing and reading 10,000 typed records (a GUID, a string and a time)
// through the file stream, side by side with the same bytes through
// std::ofstream/std::ifstream piece by piece and through one write/read of
// a whole buffer. The memory stream runs the same records for scale.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/com/ComObject.h"
#include "runtime/stream/CkwFileStream.h"
#include "runtime/stream/CkwMemoryStream.h"
#include "runtime/stream/CkwStreamBase.h"

namespace {

constexpr int kRecords = 10000;
const GUID kGuid = {0x01FB7F2C, 0x69E3, 0x4DBC, {0xB3, 0xDB, 0x5B, 0xD3, 0x5B, 0x8B, 0x6F, 0x76}};
const wchar_t kText[] = L"/Library/Providers/ExampleProvider.bundle";
// The length without the closing null, as it is stored ahead of the characters. With a four-byte
// wchar_t, 168 / 4 - 1 gives 41 characters, or 164 bytes.
constexpr uint32_t kTextLength = sizeof kText / sizeof(wchar_t) - 1;
const kw::zul::AbsTime kTime(3785536452.0, 0.25);

// The scratch file of this run, in $TMPDIR (or /tmp). The object that names
// it also removes it, so the path is still there when the file goes at exit.
class ScratchFile {
public:
    // Only builds the name; the file appears when a benchmark first opens it for writing. An empty
    // TMPDIR counts as unset, since it would otherwise put the file in the root directory. The
    // process ID keeps runs at the same time from sharing a file.
    ScratchFile() {
        const char* tmp = getenv("TMPDIR");
        path_ = std::string(tmp != nullptr && tmp[0] != 0 ? tmp : "/tmp") + "/kw_stream_bench_" +
                std::to_string(getpid());
    }
    ~ScratchFile() { unlink(path_.c_str()); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The static is made on the first call and destroyed at exit, so all benchmarks of a run overwrite
// one file and it is removed once, after the last of them.
const std::string& Path() {
    static const ScratchFile file;
    return file.path();
}

// Built once, so that the typed writers are not charged for constructing a string for every
// record.
const kw::zul::String& Text() {
    static const kw::zul::String text(kText);
    return text;
}

// ---------------------------------------------------------------------------
// The typed streams

void WriteRecords(IkwStream* stream) {
    CkwOutStream out(stream);
    for (int i = 0; i < kRecords; ++i) {
        // This order is the record's layout. ReadRecords and the hand-written readers and writers
        // below repeat it, so a change here has to be made in all of them.
        out << kGuid << Text() << kTime;
    }
}

// Expects the stream to stand at the first record and to hold at least kRecords of them. The three
// variables are reused, so each record overwrites the one before.
void ReadRecords(IkwStream* stream) {
    CkwInStream in(stream);
    GUID guid;
    kw::zul::String text;
    kw::zul::AbsTime time;
    for (int i = 0; i < kRecords; ++i) {
        in >> guid >> text >> time;
    }
    benchmark::DoNotOptimize(guid);
    benchmark::DoNotOptimize(time);
}

void BM_FileStreamWrite(benchmark::State& state) {
    for (auto _ : state) {
        CkwFileStream* stream = CkwFileStream::Create(Path().c_str(), true, false, true);
        WriteRecords(stream);
        // Released inside the loop, so whatever the stream does when it is let go counts as part
        // of the write, just as the ofstream's closing does.
        stream->Release();
    }
}

void BM_FileStreamRead(benchmark::State& state) {
    // Each read benchmark writes its own input before the loop, so it also works when a filter
    // selects it alone.
    CkwFileStream* writer = CkwFileStream::Create(Path().c_str(), true, false, true);
    WriteRecords(writer);
    writer->Release();
    for (auto _ : state) {
        CkwFileStream* stream = CkwFileStream::Create(Path().c_str(), false, true, false);
        ReadRecords(stream);
        stream->Release();
    }
}

void BM_MemoryStreamWrite(benchmark::State& state) {
    for (auto _ : state) {
        CkwMemoryStream* stream = CKWComObject<CkwMemoryStream>::CreateInstanceOrThrow();
        WriteRecords(stream);
        stream->Release();
    }
}

void BM_MemoryStreamRead(benchmark::State& state) {
    CkwMemoryStream* stream = CKWComObject<CkwMemoryStream>::CreateInstanceOrThrow();
    WriteRecords(stream);
    for (auto _ : state) {
        // Writing leaves the position behind the last record, and so does each reading pass.
        // Without going back to the start, the next pass would begin at the end of the data.
        stream->Seek(0, kwStreamSeekSet, nullptr);
        ReadRecords(stream);
    }
    stream->Release();
}

// ---------------------------------------------------------------------------
// The same bytes through std::ofstream/std::ifstream, piece by piece

template <class T>
void Put(std::ofstream& out, const T& value) {
    // Copies the object's bytes as they lie in memory, so the type of the argument decides how
    // many are written. It suits only plain types without pointers or padding.
    out.write(reinterpret_cast<const char*>(&value), sizeof value);
}

template <class T>
void Get(std::ifstream& in, T& value) {
    in.read(reinterpret_cast<char*>(&value), sizeof value);
}

void BM_OfstreamWrite(benchmark::State& state) {
    for (auto _ : state) {
        std::ofstream out(Path(), std::ios::binary | std::ios::trunc);
        // One byte and three four-byte words put 13 bytes ahead of the records. They are written
        // separately because a struct of the same members would be padded to 16.
        const uint8_t flag = 0;
        const uint32_t word = 0;
        Put(out, flag);
        Put(out, word);
        Put(out, word);
        Put(out, word);
        for (int i = 0; i < kRecords; ++i) {
            Put(out, kGuid);
            Put(out, kTextLength);
            out.write(reinterpret_cast<const char*>(kText), kTextLength * sizeof(wchar_t));
            Put(out, kTime.GetRoundedSeconds());
            Put(out, kTime.GetFractionalSeconds());
        }
    }
}

// Reads a file made by the typed stream, not by BM_OfstreamWrite, so it depends on that stream's
// layout: 13 bytes to skip, then the records. If the layout changed, length would be read from the
// wrong place.
void BM_IfstreamRead(benchmark::State& state) {
    CkwFileStream* writer = CkwFileStream::Create(Path().c_str(), true, false, true);
    WriteRecords(writer);
    writer->Release();
    for (auto _ : state) {
        std::ifstream in(Path(), std::ios::binary);
        uint8_t flag = 0;
        uint32_t word = 0;
        Get(in, flag);
        Get(in, word);
        Get(in, word);
        Get(in, word);
        GUID guid;
        int64_t seconds = 0;
        double fraction = 0;
        // Declared outside the record loop, so its storage is allocated for the first record and
        // reused by the others.
        std::wstring text;
        for (int i = 0; i < kRecords; ++i) {
            Get(in, guid);
            uint32_t length = 0;
            Get(in, length);
            text.resize(length);
            in.read(reinterpret_cast<char*>(text.data()), length * sizeof(wchar_t));
            Get(in, seconds);
            Get(in, fraction);
        }
        benchmark::DoNotOptimize(guid);
        benchmark::DoNotOptimize(fraction);
    }
}

// ---------------------------------------------------------------------------
// The same bytes through one write and one read of a whole buffer

std::vector<uint8_t> RecordBytes() {
    // Stands for the 13 leading bytes. Each record adds 16 + 4 + 164 + 8 + 8 = 200 bytes with a
    // four-byte wchar_t, so the result holds 13 + 10,000 * 200 = 2,000,013 bytes.
    std::vector<uint8_t> bytes(13, 0);
    auto append = [&bytes](const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
    };
    for (int i = 0; i < kRecords; ++i) {
        append(&kGuid, sizeof kGuid);
        append(&kTextLength, 4);
        append(kText, kTextLength * sizeof(wchar_t));
        const int64_t seconds = kTime.GetRoundedSeconds();
        const double fraction = kTime.GetFractionalSeconds();
        append(&seconds, 8);
        append(&fraction, 8);
    }
    return bytes;
}

void BM_OneBufferWrite(benchmark::State& state) {
    for (auto _ : state) {
        // Built inside the loop, so the time covers gathering the records as well as the single
        // write.
        const std::vector<uint8_t> bytes = RecordBytes();
        const int fd = open(Path().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        benchmark::DoNotOptimize(write(fd, bytes.data(), bytes.size()));
        close(fd);
    }
}

void BM_OneBufferRead(benchmark::State& state) {
    const std::vector<uint8_t> expected = RecordBytes();
    {
        const int fd = open(Path().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        benchmark::DoNotOptimize(write(fd, expected.data(), expected.size()));
        close(fd);
    }
    for (auto _ : state) {
        const int fd = open(Path().c_str(), O_RDONLY | O_CLOEXEC);
        std::vector<uint8_t> bytes(expected.size());
        benchmark::DoNotOptimize(read(fd, bytes.data(), bytes.size()));
        close(fd);
        size_t at = 13;
        GUID guid;
        std::wstring text;
        for (int i = 0; i < kRecords; ++i) {
            // Copied with memcpy because the fields are not aligned: the first record starts at
            // offset 13 and the next at 213.
            std::memcpy(&guid, &bytes[at], sizeof guid);
            uint32_t length = 0;
            std::memcpy(&length, &bytes[at + 16], 4);
            text.assign(reinterpret_cast<const wchar_t*>(&bytes[at + 20]), length);
            // Steps over the GUID and length (20), the characters (164) and the two time values
            // (16), which are skipped without being decoded. After the last record, at equals the
            // size of the buffer.
            at += 20 + length * sizeof(wchar_t) + 16;
        }
        benchmark::DoNotOptimize(guid);
        benchmark::DoNotOptimize(text);
    }
}

// The four writers come first and then the four readers, each group in the same order, so that
// rows to be compared stand together in the report.
BENCHMARK(BM_FileStreamWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OfstreamWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneBufferWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryStreamWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileStreamRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IfstreamRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneBufferRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryStreamRead)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
