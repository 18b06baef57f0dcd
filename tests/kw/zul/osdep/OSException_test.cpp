// Tests of the operating-system failures: kinds, codes and texts.
#include "kw/zul/osdep/OSException.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>

#include <ostream>

namespace osdep = kw::zul::osdep;
using kw::zul::AnsiString;

namespace {

// Checks how a system code becomes an error kind. The base exception reports 42 whatever its code
// is, while PosixError and CarbonError each give 0 for code 0, 7 for their own not-found code and
// 42 for the other codes tried. One table of cases drives both derived types, and the remaining
// tests cover where code and text come from when the caller passes none: errno and strerror for
// PosixError, a fixed text for CarbonError.
TEST(OSExceptionTest, DefaultIsAnUnknownError) {
    osdep::OSException e;
    EXPECT_STREQ(e.what(), "Unknown error");
    EXPECT_EQ(e.GetCode(), 0);
    EXPECT_EQ(e.GetErrorCode(), 42u);
    EXPECT_EQ(e.GetLine(), 0);
    EXPECT_EQ(e.GetFile(), nullptr);
}

TEST(OSExceptionTest, BaseKindIsAlways42) {
    EXPECT_EQ(osdep::OSException(AnsiString("gone"), ENOENT).GetErrorCode(), 42u);
    EXPECT_EQ(osdep::OSException(AnsiString("fine"), 0).GetErrorCode(), 42u);
    osdep::OSException e(AnsiString("text"), 9);
    EXPECT_STREQ(e.what(), "text");
    EXPECT_EQ(e.GetCode(), 9);
}

struct KindCase {
    int32_t code;
    uint32_t posixKind;
    uint32_t carbonKind;
};

// Names the case in test names and failure messages.
void PrintTo(const KindCase& c, std::ostream* os) { *os << "code " << c.code; }

class OSExceptionKindTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(OSExceptionKindTest, KindFollowsTheCode) {
    const KindCase c = GetParam();
    EXPECT_EQ(osdep::PosixError(AnsiString("m"), c.code).GetErrorCode(), c.posixKind);
    EXPECT_EQ(osdep::CarbonError(AnsiString("m"), c.code).GetErrorCode(), c.carbonKind);
    EXPECT_EQ(osdep::CarbonError(c.code).GetErrorCode(), c.carbonKind);
}

// A row holds the code, then the POSIX kind, then the Carbon kind. ENOENT is 7 only as a POSIX
// error and -43 is 7 only as a Carbon error, so mixing up the two mappings fails a row.
INSTANTIATE_TEST_SUITE_P(Codes, OSExceptionKindTest,
                         ::testing::Values(KindCase{0, 0, 0}, KindCase{ENOENT, 7, 42},
                                           KindCase{EACCES, 42, 42}, KindCase{-43, 42, 7},
                                           KindCase{-1, 42, 42}));

TEST(PosixErrorTest, DefaultReadsErrnoAndItsText) {
    // The default constructor reads errno, so it must be set right before the object is built.
    errno = ENOENT;
    osdep::PosixError missing;
    EXPECT_EQ(missing.GetCode(), ENOENT);
    EXPECT_EQ(missing.GetErrorCode(), 7u);
    EXPECT_STREQ(missing.what(), strerror(ENOENT));

    errno = EACCES;
    osdep::PosixError denied;
    EXPECT_EQ(denied.GetCode(), EACCES);
    EXPECT_EQ(denied.GetErrorCode(), 42u);
    EXPECT_STREQ(denied.what(), strerror(EACCES));
}

TEST(PosixErrorTest, ThrownWithLocationKeepsCodeAndText) {
    errno = EEXIST;
    // Catching by the base type shows that callers need not know the derived class to reach the
    // code, text and location.
    try {
        kw::zul::exception::Throw<osdep::PosixError>("kw/zul/osdep/path", 211);
        FAIL() << "nothing thrown";
    } catch (const osdep::OSException& e) {
        EXPECT_EQ(e.GetCode(), EEXIST);
        EXPECT_STREQ(e.what(), strerror(EEXIST));
        EXPECT_STREQ(e.GetFile(), "kw/zul/osdep/path");
        EXPECT_EQ(e.GetLine(), 211);
    }
}

TEST(PosixErrorTest, TextOfANumber) {
    EXPECT_STREQ(osdep::PosixErrorText(EINVAL).c_str(), strerror(EINVAL));
    EXPECT_GT(osdep::PosixErrorText(123456).length(), 0u);  // unknown numbers still get a text
}

TEST(CarbonErrorTest, CodeIsWidenedFrom16BitsWithItsSign) {
    // 0xFFD5 is 65493 unsigned; read as a signed 16-bit value it is 65493 - 65536 = -43.
    osdep::CarbonError fromPattern(0xFFD5);
    EXPECT_EQ(fromPattern.GetCode(), -43);
    EXPECT_EQ(fromPattern.GetErrorCode(), 7u);
    osdep::CarbonError notFound(osdep::kCarbonFileNotFound);
    EXPECT_EQ(notFound.GetCode(), -43);
    EXPECT_STREQ(notFound.what(), "Unknown error code");
    osdep::CarbonError none(0);
    EXPECT_EQ(none.GetErrorCode(), 0u);
    EXPECT_STREQ(none.what(), "Unknown error code");
    // The bit above the low 16 is dropped, which leaves 0xFFD5 and so -43 again.
    EXPECT_EQ(osdep::CarbonError(AnsiString("m"), 0x1FFD5).GetCode(), -43);
}

}  // namespace
