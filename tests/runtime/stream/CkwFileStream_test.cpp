// Tests of the file stream: opening modes and access checks, seeking and
// resizing on disk, the directory written when the stream goes, and damaged
// files.
#include "runtime/stream/CkwFileStream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "StreamTestSupport.h"
#include "runtime/stream/CkwStreamBase.h"
#include "runtime/stream/CkwStreamException.h"

namespace {

using streamtest::Bytes;
using streamtest::Golden;
using streamtest::PositionOf;
using streamtest::SizeOf;

using FileStream = CkwComPtr<CkwFileStream>;

// Gives each test its own temporary directory and helpers that touch files without the stream
// under test, so that the bytes on disk can be compared independently.
class CkwFileStreamTest : public ::testing::Test {
protected:
    std::string PathOf(const char* name) const { return dir_.File(name); }

    static kw::zul::String Wide(const std::string& path) { return kw::zul::String(path.c_str()); }

    FileStream Create(const std::string& path, bool truncate, bool read, bool write) {
        FileStream stream;
        // Attach takes over the reference that the static Create returns. Null passes through, so
        // a test can compare the result with nullptr.
        stream.Attach(CkwFileStream::Create(Wide(path), truncate, read, write));
        return stream;
    }

    static void WriteFile(const std::string& path, const Bytes& bytes) {
        // The local stream is closed on return, so the bytes are on disk before a test opens the
        // path.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }

    static Bytes ReadFile(const std::string& path) {
        // Opens the file separately, also while a stream has it open, and so sees what has really
        // reached it.
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    static void Put(IkwStream* stream, const Bytes& bytes) {
        ULONG done = 0;
        // An ASSERT leaves only this helper, not the calling test, which goes on with the failure
        // recorded.
        ASSERT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &done), S_OK);
        EXPECT_EQ(done, bytes.size());
    }

    kwtest::TempDir dir_;
};

TEST_F(CkwFileStreamTest, CreateInAMissingDirectoryGivesNull) {
    // Failure to open gives null and no exception. The second case shows that opening for reading
    // does not create the file.
    EXPECT_EQ(Create(PathOf("missing/file"), true, false, true), nullptr);
    EXPECT_EQ(Create(PathOf("absent"), false, true, false), nullptr);
}

TEST_F(CkwFileStreamTest, WriterCreatesAPrivateFileAndCannotRead) {
    // With the mask cleared, the mode bits below are those the stream asked for. A mask of 077,
    // say, would turn 0666 into 0600 and hide the difference. The mask belongs to the whole
    // process, so it is put back before the first ASSERT can leave the test.
    const mode_t old = umask(0);
    const std::string path = PathOf("cache");
    FileStream stream = Create(path, true, false, true);
    umask(old);
    ASSERT_NE(stream, nullptr);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    uint8_t byte = 0;
    // Access is checked against the mode given to Create, so a stream opened for writing alone
    // refuses to read.
    EXPECT_EQ(stream->Read(&byte, 1, nullptr), E_ACCESSDENIED);
}

TEST_F(CkwFileStreamTest, ReaderCannotWriteOrResize) {
    const std::string path = PathOf("data");
    WriteFile(path, {1, 2, 3});
    FileStream stream = Create(path, false, true, false);
    ASSERT_NE(stream, nullptr);
    const uint8_t byte = 9;
    EXPECT_EQ(stream->Write(&byte, 1, nullptr), E_ACCESSDENIED);
    EXPECT_EQ(stream->SetSize(1), E_ACCESSDENIED);
    // The refused calls must have left both the bytes and the stream's use for reading intact.
    EXPECT_EQ(streamtest::Contents(stream), (Bytes{1, 2, 3}));
}

// The three flags of Create with their effect on a missing file and on an existing one.
struct ModeCase {
    const char* label;
    bool truncate;
    bool read;
    bool write;
    bool opensMissing;  // whether a missing file is created
    Bytes afterOpen;    // the contents of an existing file {1, 2, 3} once opened
};

// What gtest prints for the case, and so what the test list shows.
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.label; }

// Built on the parameterised gtest base and not on CkwFileStreamTest, which is why the test makes
// its own directory.
class CkwFileStreamModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(CkwFileStreamModes, OpenAsTheModeSays) {
    kwtest::TempDir dir;
    const ModeCase& c = GetParam();
    const kw::zul::String missing(dir.File("missing").c_str());
    FileStream created;
    created.Attach(CkwFileStream::Create(missing, c.truncate, c.read, c.write));
    // In the table this equals the write flag; asking to truncate does not by itself create a
    // file.
    EXPECT_EQ(created != nullptr, c.opensMissing);
    const std::string existing = dir.File("existing");
    // The temporary stream closes at the end of the statement, so the three bytes are on disk
    // before the file is opened.
    std::ofstream(existing, std::ios::binary) << "\x01\x02\x03";
    FileStream opened;
    opened.Attach(
        CkwFileStream::Create(kw::zul::String(existing.c_str()), c.truncate, c.read, c.write));
    ASSERT_NE(opened, nullptr);
    // Read while the stream is still open, so a truncation must have happened at opening, not at
    // release.
    std::ifstream in(existing, std::ios::binary);
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
              c.afterOpen);
}

// ReadOnlyTruncate is the row to notice: the stream cannot write, yet opening it empties an
// existing file.
INSTANTIATE_TEST_SUITE_P(
    Modes, CkwFileStreamModes,
    ::testing::Values(ModeCase{"ReadWrite", false, true, true, true, {1, 2, 3}},
                      ModeCase{"ReadWriteTruncate", true, true, true, true, {}},
                      ModeCase{"ReadOnly", false, true, false, false, {1, 2, 3}},
                      ModeCase{"ReadOnlyTruncate", true, true, false, false, {}},
                      ModeCase{"WriteOnly", false, false, true, true, {1, 2, 3}},
                      ModeCase{"WriteOnlyTruncate", true, false, true, true, {}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(CkwFileStreamTest, ReadReportsShortReadsAsEndOfStream) {
    const std::string path = PathOf("short");
    WriteFile(path, {1, 2, 3, 4, 5});
    FileStream stream = Create(path, false, true, false);
    // Two bytes before the end of five is position 3, so the Read of 4 below can deliver only 2.
    stream->Seek(-2, kwStreamSeekEnd, nullptr);
    uint8_t buffer[4] = {};
    ULONG done = 0;
    // The end-of-stream code can come together with data, so a caller must look at the count and
    // not drop the bytes.
    EXPECT_EQ(stream->Read(buffer, 4, &done), KW_E_END_OF_STREAM);
    EXPECT_EQ(done, 2u);
    EXPECT_EQ(stream->Read(buffer, 1, &done), KW_E_END_OF_STREAM);
    EXPECT_EQ(done, 0u);
}

TEST_F(CkwFileStreamTest, SetSizeCutsTheFileAndKeepsThePositionInside) {
    const std::string path = PathOf("cut");
    FileStream stream = Create(path, true, true, true);
    Put(stream, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    stream->Seek(8, kwStreamSeekSet, nullptr);
    // Position 8 would lie beyond the new end and is moved back to 5.
    ASSERT_EQ(stream->SetSize(5), S_OK);
    EXPECT_EQ(PositionOf(stream), 5u);
    EXPECT_EQ(ReadFile(path), (Bytes{0, 1, 2, 3, 4}));
    stream->Seek(2, kwStreamSeekSet, nullptr);
    // Growing leaves position 2 alone and fills the two new bytes with zeros.
    ASSERT_EQ(stream->SetSize(7), S_OK);
    EXPECT_EQ(PositionOf(stream), 2u);
    EXPECT_EQ(ReadFile(path), (Bytes{0, 1, 2, 3, 4, 0, 0}));
}

TEST_F(CkwFileStreamTest, SetSizeRefusesSizesTheFileCannotHold) {
    const std::string path = PathOf("huge");
    FileStream stream = Create(path, true, true, true);
    Put(stream, {1, 2, 3});
    EXPECT_EQ(stream->SetSize(uint64_t{1} << 31), E_FAIL);
    // The low 32 bits of this size are 1. A size cut to 32 bits would shrink the file to one byte,
    // which the comparison below would show.
    EXPECT_EQ(stream->SetSize((uint64_t{1} << 32) + 1), E_FAIL);
    EXPECT_EQ(ReadFile(path), (Bytes{1, 2, 3}));
}

TEST_F(CkwFileStreamTest, SetSizeZeroEmptiesTheFileAndStaysUsable) {
    const std::string path = PathOf("empty");
    FileStream stream = Create(path, true, true, true);
    Put(stream, {1, 2, 3});
    ASSERT_EQ(stream->SetSize(0), S_OK);
    EXPECT_EQ(ReadFile(path), Bytes{});
    // The position must return to 0, or the Put that follows would land beyond the start of the
    // emptied file.
    EXPECT_EQ(PositionOf(stream), 0u);
    Put(stream, {7});
    EXPECT_EQ(ReadFile(path), Bytes{7});
}

TEST_F(CkwFileStreamTest, FailedReopenIsReportedAndTheStreamIsClosed) {
    const std::string path = PathOf("gone");
    FileStream stream = Create(path, true, true, true);
    Put(stream, {1, 2, 3});
    // The open stream still holds its old file, but the name now leads to a directory. Setting the
    // size to 0 opens the path again, and that must fail.
    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);  // the path can no longer be opened as a file
    EXPECT_EQ(stream->SetSize(0), E_FAIL);
    uint8_t byte = 0;
    // A value other than 0, so that the zero reported by the failed Seek is seen to be written.
    uint64_t position = 77;
    // After the failed reopening the stream has no file left, and the calls that follow must say
    // so with E_FAIL.
    EXPECT_EQ(stream->Read(&byte, 1, nullptr), E_FAIL);
    EXPECT_EQ(stream->Write(&byte, 1, nullptr), E_FAIL);
    EXPECT_EQ(stream->Seek(0, kwStreamSeekEnd, &position), E_FAIL);
    EXPECT_EQ(position, 0u);
    EXPECT_EQ(stream->SetSize(3), E_FAIL);
    EXPECT_EQ(stream->Commit(), E_FAIL);
}

TEST_F(CkwFileStreamTest, UnknownOriginMovesNothingAndReportsZero) {
    FileStream stream = Create(PathOf("origin"), true, true, true);
    Put(stream, {1, 2, 3, 4});
    stream->Seek(3, kwStreamSeekSet, nullptr);
    uint64_t reported = 99;
    // An origin of 3 succeeds but moves nothing, and the reported 0 is not the position, which
    // stays at 3. The memory stream reports its current position in the same case.
    EXPECT_EQ(stream->Seek(1, 3, &reported), S_OK);
    EXPECT_EQ(reported, 0u);
    EXPECT_EQ(PositionOf(stream), 3u);
}

TEST_F(CkwFileStreamTest, SeekUsesTheLow32BitsAsASignedOffset) {
    FileStream stream = Create(PathOf("seek"), true, true, true);
    Put(stream, {1, 2, 3, 4});
    uint64_t reported = 0;
    // Taken as a signed 32-bit value the offset is -1, so from the end of four bytes the position
    // becomes 3.
    stream->Seek(0xFFFFFFFF, kwStreamSeekEnd, &reported);
    EXPECT_EQ(reported, 3u);
    // Only the low half counts: 0x100000001 becomes 1.
    stream->Seek(0x100000001, kwStreamSeekSet, &reported);
    EXPECT_EQ(reported, 1u);
    // A target before the start is a failure here, where the memory stream stops at 0.
    stream->Seek(-10, kwStreamSeekSet, &reported);
    EXPECT_EQ(reported, ~uint64_t{0}) << "a failed seek reports all ones";
}

TEST_F(CkwFileStreamTest, WritesReachTheFileAtOnce) {
    const std::string path = PathOf("shared");
    FileStream stream = Create(path, true, false, true);
    {
        CkwOutStream out(stream.Get());
        out << 0x01020304u;
    }
    // Read while the stream is open and before Commit, so written bytes may not wait in a buffer.
    EXPECT_EQ(ReadFile(path).size(), 17u);
    EXPECT_EQ(stream->Commit(), S_OK);
}

TEST_F(CkwFileStreamTest, ReleaseWritesTheDirectoryAndReadersFindIt) {
    const std::string path = PathOf("compound");
    {
        FileStream stream = Create(path, true, false, true);
        Put(stream, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
        IkwStream3* sub = nullptr;
        ASSERT_EQ(stream->OpenSubStream(L"a", &sub), S_OK);
        Put(sub, {0xAA, 0xBB, 0xCC});
        // The caller gives its reference on the substream back before the parent goes.
        sub->Release();
        // The three bytes of the substream are not in the file yet; it holds just the ten written
        // directly.
        EXPECT_EQ(ReadFile(path).size(), 10u) << "written when the stream goes";
    }
    const Bytes golden = Golden("compound_simple");
    // Checked after the inner scope, because releasing the stream is what adds the substream and
    // the directory.
    EXPECT_EQ(ReadFile(path), golden);
    {
        FileStream reader = Create(path, false, true, false);
        ASSERT_NE(reader, nullptr);
        IkwStream3* sub = nullptr;
        // The substream was created as "a" and is found as "A", so the lookup ignores case.
        ASSERT_EQ(reader->GetSubStream(L"A", &sub), S_OK);
        EXPECT_EQ(streamtest::Contents(sub), (Bytes{0xAA, 0xBB, 0xCC}));
        sub->Release();
        // A stream opened for reading sees the whole file, the directory included, as its size.
        EXPECT_EQ(SizeOf(reader), golden.size()) << "a reader does not cut the directory";
    }
    EXPECT_EQ(ReadFile(path), golden);
    {
        FileStream both = Create(path, false, true, true);
        ASSERT_NE(both, nullptr);
        // With write access the stream's size is that of the plain data, 10 bytes. From here until
        // the release the file on disk has no directory.
        EXPECT_EQ(SizeOf(both), 10u) << "a writer cuts the directory at once";
        EXPECT_EQ(ReadFile(path).size(), 10u);
    }
    // Nothing was changed in between, and the file must come back byte for byte.
    EXPECT_EQ(ReadFile(path), golden) << "and writes it back when it goes";
}

TEST_F(CkwFileStreamTest, DamagedDirectoryThrowsAndLeavesTheFileAlone) {
    const std::string path = PathOf("damaged");
    Bytes bytes = Golden("compound_simple");
    bytes[23] = 2;  // two entries counted, one present
    WriteFile(path, bytes);
    // Both modes are tried because a writer cuts the directory when it opens the file. It must
    // find the damage before it cuts, or the bytes compared below would be gone.
    for (bool write : {false, true}) {
        try {
            FileStream stream = Create(path, false, true, write);
            // Reached only if Create does not throw; FAIL then leaves the whole test.
            FAIL() << "no exception";
        } catch (const CkwEndOfStreamException&) {
        }
        EXPECT_EQ(ReadFile(path), bytes);
    }
}

TEST_F(CkwFileStreamTest, PlainFileOpensWithoutADirectory) {
    const std::string path = PathOf("plain");
    WriteFile(path, {1, 2, 3});
    FileStream stream = Create(path, false, true, true);
    ASSERT_NE(stream, nullptr);
    // Create has already looked for a directory, so asking again succeeds without new work.
    EXPECT_EQ(stream->OpenDirectory(true), S_OK) << "already read";
    // Starts at 5 so that the 0 below is known to come from the call.
    ULONG count = 5;
    stream->GetSubStreamCount(&count);
    EXPECT_EQ(count, 0u);
    // Looking for a directory must not leave the position moved.
    EXPECT_EQ(PositionOf(stream), 0u);
}

// The read-ahead buffer must be invisible: positions, sizes and bytes are
// those of the file whatever mix of reads, writes and seeks comes.
TEST_F(CkwFileStreamTest, ReadsSeeksAndWritesMixWithoutSurprises) {
    const std::string path = PathOf("mixed");
    FileStream stream = Create(path, true, true, true);
    Put(stream, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    stream->Seek(0, kwStreamSeekSet, nullptr);
    uint8_t got[4] = {};
    // The stream may have fetched more than three bytes from the file, but the position it reports
    // has to be 3.
    ASSERT_EQ(stream->Read(got, 3, nullptr), S_OK);
    EXPECT_EQ(Bytes(got, got + 3), (Bytes{0, 1, 2}));
    EXPECT_EQ(PositionOf(stream), 3u);
    // The bytes must land at position 3, not where reading ahead left the underlying file.
    Put(stream, {0xA3, 0xA4});
    EXPECT_EQ(ReadFile(path), (Bytes{0, 1, 2, 0xA3, 0xA4, 5, 6, 7, 8, 9}));
    // Reading goes on at position 5. Old buffered bytes would show here as 3 and 4.
    ASSERT_EQ(stream->Read(got, 2, nullptr), S_OK);
    EXPECT_EQ(Bytes(got, got + 2), (Bytes{5, 6}));
    EXPECT_EQ(SizeOf(stream), 10u);
    EXPECT_EQ(PositionOf(stream), 7u);
    ASSERT_EQ(stream->Read(got, 1, nullptr), S_OK);
    // The position is 8 and byte 9 may already be buffered. After the cut to nine bytes it must no
    // longer be readable, so the Read of 4 below gives byte 8 alone.
    ASSERT_EQ(stream->SetSize(9), S_OK);
    EXPECT_EQ(PositionOf(stream), 8u);
    ULONG done = 0;
    EXPECT_EQ(stream->Read(got, 4, &done), KW_E_END_OF_STREAM);
    EXPECT_EQ(done, 1u);
    EXPECT_EQ(got[0], 8);
}

TEST_F(CkwFileStreamTest, LargeFilesReadBackWholeInAnyPieces) {
    const std::string path = PathOf("large");
    // Three full buffers and 123 bytes more, so the last refill is a partial one.
    Bytes bytes(3 * CkwFileStream::kReadAhead + 123);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // i * 7 alone repeats after 256 bytes. The i / 251 term shifts the pattern, so a block
        // taken 256 bytes off its place does not match.
        bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    }
    WriteFile(path, bytes);
    FileStream stream = Create(path, false, true, false);
    Bytes back;
    // Mixes single bytes, odd sizes and a piece larger than the read-ahead buffer, so that
    // requests start at uneven places and run across its edges.
    const ULONG pieces[] = {1, 13, CkwFileStream::kReadAhead + 5, 4096, 70000, 3};
    for (size_t i = 0; back.size() < bytes.size(); ++i) {
        Bytes piece(pieces[i % std::size(pieces)]);
        ULONG done = 0;
        const HRESULT hr = stream->Read(piece.data(), static_cast<ULONG>(piece.size()), &done);
        // S_OK must go with a completely filled piece, and a short one with another result.
        EXPECT_EQ(hr == S_OK, done == piece.size());
        back.insert(back.end(), piece.begin(), piece.begin() + done);
        ASSERT_EQ(PositionOf(stream), back.size());
        // A short read means the end of the file. Without this a stream that stopped too early
        // would keep the loop running; now the comparison after it fails.
        if (done < piece.size()) {
            break;
        }
    }
    EXPECT_EQ(back, bytes);
}

}  // namespace
