// Tests of a file's size and modification time.
#include "kw/zul/osdep/GetFileSize.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "FileTestSupport.h"
#include "TestSupport.h"
#include "ThrowSite.h"
#include "kw/zul/osdep/OSException.h"

namespace osdep = kw::zul::osdep;
using kwtest::Wide;

namespace {

// Seconds between 1 January 1904 and 1 January 1970.
constexpr int64_t k1904To1970 = 2082844800;

// Reads a time as whole seconds since 1904: the upper two words are the seconds and the lower two
// the fraction, which must be zero here. The start of 1970, for example, is w3 = 0 and w2 =
// 2082844800.
int64_t Seconds(const kw::zul::AbsTime& t) {
    uint32_t w3, w2, w1, w0;
    t.GetWords(w3, w2, w1, w0);
    EXPECT_EQ(w1, 0u);
    EXPECT_EQ(w0, 0u);
    return static_cast<int64_t>((static_cast<uint64_t>(w3) << 32) | w2);
}

TEST(GetFileSize, SizesUpToAndBeyond4GiB) {
    kwtest::TempDir dir;
    kwtest::WriteFile(dir.File("small"), "12345");
    EXPECT_EQ(osdep::GetFileSize(Wide(dir.File("small"))), 5);
    kwtest::WriteFile(dir.File("empty"), "");
    EXPECT_EQ(osdep::GetFileSize(Wide(dir.File("empty"))), 0);
    ASSERT_EQ(truncate(dir.File("small").c_str(), 6LL << 30), 0);  // sparse
    // 6 GiB is 6442450944 bytes; a size cut to 32 bits would come back as 2147483648.
    EXPECT_EQ(osdep::GetFileSize(Wide(dir.File("small"))), 6LL << 30);
}

TEST(GetFileSize, AMissingFileThrows) {
    kwtest::TempDir dir;
    try {
        osdep::GetFileSize(Wide(dir.File("missing")));
        ADD_FAILURE() << "no exception";
    } catch (const osdep::PosixError& e) {
        EXPECT_STREQ(e.GetFile(), "kw/zul/osdep/GetFileSize");
        // The reported line is part of the expected result, so this number has to follow any
        // change of the line the exception carries.
        EXPECT_EQ(e.GetLine(), 46);
        EXPECT_EQ(e.GetCode(), ENOENT);
        EXPECT_EQ(e.GetErrorCode(), 7u);
    }
}

TEST(GetFileModificationTime, WholeSecondsSince1904) {
    kwtest::TempDir dir;
    kwtest::WriteFile(dir.File("f"), "x");
    // The first entry is the access time, the second the modification time; they differ so that
    // reading the wrong one shows. The 999999999 ns must be dropped: rounding would give
    // 1234567891.
    struct timespec times[2] = {{1000000000, 0}, {1234567890, 999999999}};
    ASSERT_EQ(utimensat(AT_FDCWD, dir.File("f").c_str(), times, 0), 0);
    EXPECT_EQ(Seconds(osdep::GetFileModificationTime(Wide(dir.File("f")))),
              1234567890 + k1904To1970);

    // One day before 1970 is a negative Unix time but still positive since 1904: 2082844800 -
    // 86400 = 2082758400.
    struct timespec before1970[2] = {{0, 0}, {-86400, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, dir.File("f").c_str(), before1970, 0), 0);
    EXPECT_EQ(Seconds(osdep::GetFileModificationTime(Wide(dir.File("f")))), k1904To1970 - 86400);
}

TEST(GetFileModificationTime, AMissingFileGivesTheEarliestTime) {
    kwtest::TempDir dir;
    // Unlike GetFileSize, a missing file is not an error here, so callers can compare the result
    // without catching anything.
    EXPECT_TRUE(osdep::GetFileModificationTime(Wide(dir.File("missing"))) ==
                kw::zul::AbsTime::Earliest);
}

}  // namespace
