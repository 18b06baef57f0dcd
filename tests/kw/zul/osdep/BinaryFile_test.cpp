// Tests of the descriptor-based file: opening modes, results while closed,
// 32-bit positions and the failures of flushing and resizing.
#include "kw/zul/osdep/BinaryFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "FileTestSupport.h"
#include "TestSupport.h"
#include "ThrowSite.h"
#include "kw/zul/osdep/OSException.h"

namespace osdep = kw::zul::osdep;
using Mode = osdep::BinaryFile::Mode;
using kwtest::ExpectThrowAt;
using kwtest::Wide;

namespace {

// Compared as text with the file name a thrown PosixError carries. The line number beside it tells
// the failures apart: 87 for opening while a file is held, 129 for a failed open, 227 for Flush,
// 272 for SetSize.
constexpr const char* kSource = "kw/zul/osdep/BinaryFile";

using BinaryFileTest = kwtest::TempDirTest;

TEST_F(BinaryFileTest, ReadWriteAndCreateMakesA0600File) {
    // With no mask, the mode seen is the one requested at creation; a mask of 077 would trim even
    // a 0666 request to 0600 and hide the difference.
    kwtest::ScopedUmask mask(0);
    osdep::BinaryFile file(Wide(P("new")), Mode::ReadWrite | Mode::Create);
    EXPECT_EQ(kwtest::Mode(P("new")), 0600);
    EXPECT_EQ(file.Write("hello", 5), 5);
    // Reads and writes share one position, which stands at 5 after the write, so without going
    // back the read would find the end.
    EXPECT_EQ(file.Seek(0, SEEK_SET), 0);
    // Read adds no terminator; the three zero bytes left after "hello" end the string for the
    // comparison.
    char buffer[8] = {};
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 5);
    EXPECT_STREQ(buffer, "hello");
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 0);  // at the end
}

TEST_F(BinaryFileTest, ReadAndWriteTogetherOpenWriteOnly) {
    kwtest::WriteFile(P("f"), "abc");
    osdep::BinaryFile file(Wide(P("f")), Mode::Read | Mode::Write);
    char buffer[4];
    EXPECT_EQ(file.Read(buffer, sizeof buffer), -1);
    EXPECT_EQ(file.Write("x", 1), 1);
}

TEST_F(BinaryFileTest, ReadOnlyCannotWriteAndTruncateEmpties) {
    kwtest::WriteFile(P("f"), "abc");
    {
        osdep::BinaryFile file(Wide(P("f")), Mode::Read);
        EXPECT_EQ(file.Write("x", 1), -1);
    }
    osdep::BinaryFile file(Wide(P("f")), Mode::Write | Mode::Truncate);
    EXPECT_EQ(kwtest::ReadFile(P("f")), "");
}

TEST_F(BinaryFileTest, OpeningFailures) {
    // Caught by hand because the error code is checked as well as the source and line.
    try {
        osdep::BinaryFile file(Wide(P("missing")), Mode::Read);
        ADD_FAILURE() << "opened a missing file";
    } catch (const osdep::PosixError& e) {
        EXPECT_STREQ(e.GetFile(), kSource);
        EXPECT_EQ(e.GetLine(), 129);
        EXPECT_EQ(e.GetCode(), ENOENT);
    }
    kwtest::WriteFile(P("f"), "abc");
    osdep::BinaryFile file(Wide(P("f")), Mode::Read);
    // Kept from before the refused second open, to show that the object still holds the same
    // descriptor.
    const int fd = file.GetFileDescriptor();
    ExpectThrowAt<osdep::PosixError>([&] { file.Open(Wide(P("f")), Mode::Read); }, kSource, 87);
    EXPECT_EQ(file.GetFileDescriptor(), fd);  // still the first file
}

TEST_F(BinaryFileTest, WithoutAFileEverythingReportsMinusOneOrDoesNothing) {
    osdep::BinaryFile file;
    char buffer[4];
    EXPECT_EQ(file.GetFileDescriptor(), -1);
    EXPECT_EQ(file.Read(buffer, 4), -1);
    EXPECT_EQ(file.Write(buffer, 4), -1);
    EXPECT_EQ(file.Seek(0, SEEK_SET), -1);
    EXPECT_EQ(file.GetSize(), -1);
    // Flush and SetSize have no result to check here, so this part passes by not throwing.
    file.Flush();
    file.SetSize(10);
    file.Close();
    file.Close();
}

TEST_F(BinaryFileTest, CloseAllowsOpeningAgain) {
    kwtest::WriteFile(P("f"), "abc");
    osdep::BinaryFile file(Wide(P("f")), Mode::Read);
    // Closing puts the descriptor back to -1, and the same object then accepts an Open that it
    // refuses while holding a file.
    file.Close();
    EXPECT_EQ(file.GetFileDescriptor(), -1);
    file.Open(Wide(P("f")), Mode::Read);
    EXPECT_NE(file.GetFileDescriptor(), -1);
}

TEST_F(BinaryFileTest, SeekSignExtendsAndReturnsTheLow32Bits) {
    osdep::BinaryFile file(Wide(P("f")), Mode::ReadWrite | Mode::Create);
    file.SetSize(10);
    // From the end of 10 bytes, -1 gives 9; the next step counts from there, 9 - 4 = 5.
    EXPECT_EQ(file.Seek(-1, SEEK_END), 9);
    EXPECT_EQ(file.Seek(-4, SEEK_CUR), 5);
    // A sparse file of 5 GiB: its end lies at 1 GiB in the low 32 bits.
    ASSERT_EQ(ftruncate(file.GetFileDescriptor(), 5LL << 30), 0);
    // 5 GiB is 0x140000000, whose low 32 bits are 0x40000000.
    EXPECT_EQ(file.Seek(0, SEEK_END), 1 << 30);
    EXPECT_EQ(file.Seek(-1, SEEK_SET), -1);
}

TEST_F(BinaryFileTest, SetSizeTruncatesAndExtends) {
    kwtest::WriteFile(P("f"), "abcdef");
    osdep::BinaryFile file(Wide(P("f")), Mode::ReadWrite);
    EXPECT_EQ(file.GetSize(), 6);
    file.SetSize(3);
    EXPECT_EQ(kwtest::ReadFile(P("f")), "abc");
    EXPECT_EQ(file.GetSize(), 3);
    file.SetSize(5);
    // The explicit length keeps the two zero bytes of the extension; without it the expected
    // string would stop at "abc".
    EXPECT_EQ(kwtest::ReadFile(P("f")), std::string("abc\0\0", 5));
    EXPECT_EQ(file.GetSize(), 5);
    file.Flush();
}

// The size is the open file's, not that of whatever its path names later.
TEST_F(BinaryFileTest, GetSizeIsTheOpenFilesAfterAnotherIsRenamedOverItsPath) {
    kwtest::WriteFile(P("f"), "abc");
    kwtest::WriteFile(P("g"), "longer text");
    osdep::BinaryFile file(Wide(P("f")), Mode::Read);
    // The descriptor still refers to the replaced file of 3 bytes, while a lookup by path would
    // now find 11.
    ASSERT_EQ(rename(P("g").c_str(), P("f").c_str()), 0);
    EXPECT_EQ(file.GetSize(), 3);
}

TEST_F(BinaryFileTest, FlushAndSetSizeThrowWhereTheFileCannotDoThem) {
    // A named pipe opens like a file but can be neither synced nor resized.
    ASSERT_EQ(mkfifo(P("pipe").c_str(), 0600), 0);
    // ReadWrite matters: on Linux, opening a pipe for reading alone would block until a writer
    // appeared.
    osdep::BinaryFile file(Wide(P("pipe")), Mode::ReadWrite);
    ExpectThrowAt<osdep::PosixError>([&] { file.Flush(); }, kSource, 227);
    ExpectThrowAt<osdep::PosixError>([&] { file.SetSize(0); }, kSource, 272);
}

TEST_F(BinaryFileTest, DescriptorsAreNotInheritedByChildren) {
    kwtest::WriteFile(P("f"), "abc");
    osdep::BinaryFile file(Wide(P("f")), Mode::Read);
    // The flag closes the descriptor on exec; a forked child still has it until then.
    EXPECT_TRUE(fcntl(file.GetFileDescriptor(), F_GETFD) & FD_CLOEXEC);
}

}  // namespace
