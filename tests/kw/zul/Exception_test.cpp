// Tests of the exception family's base, its fixed-text failures and the
// throw helper.
#include "kw/zul/Exception.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

namespace ex = kw::zul::exception;

namespace {

// Drives one parameterized test from a table of throwers, checking the error code, the text and
// the unset location of a default-constructed failure. Thrower hides the concrete class behind a
// plain function, so a single test body can raise unrelated types and catch them through the
// common base. The separate tests below cover what the table cannot: the location given to Throw,
// catching by base, copying, and the text seen through std::exception.
struct FixedCase {
    const char* name;
    std::function<void()> thrower;
    // Codes are not unique in the table: OutOfRange and BoundExceeded both carry 0x8ABC7007, so
    // only the text tells those two rows apart.
    uint32_t code;
    const char* text;
};

// Names the case in test names and failure messages.
void PrintTo(const FixedCase& c, std::ostream* os) { *os << c.name; }

// A class cannot be stored in a table row, so it is fixed here as a template argument. E must be
// default-constructible.
template <class E>
std::function<void()> Thrower() {
    return [] { throw E(); };
}

class FixedTextTest : public ::testing::TestWithParam<FixedCase> {};

TEST_P(FixedTextTest, CodeAndTextAreThoseOfTheFailure) {
    const FixedCase& c = GetParam();
    try {
        c.thrower();
        // FAIL records the failure and returns, so a thrower that comes back normally cannot pass
        // by skipping the checks in the handler.
        FAIL() << "nothing thrown";
    } catch (const ex::Exception& e) {
        EXPECT_EQ(e.GetErrorCode(), c.code);
        EXPECT_STREQ(e.what(), c.text);
        EXPECT_EQ(e.GetLine(), 0);
        EXPECT_EQ(e.GetFile(), nullptr);
    }
}

// The final lambda turns the row's name into the test's suffix, so names must be unique and hold
// only characters valid in a test name.
INSTANTIATE_TEST_SUITE_P(
    Family, FixedTextTest,
    ::testing::Values(
        FixedCase{"Exception", Thrower<ex::Exception>(), 0xFFFFFFFFu, "unspecified exception"},
        FixedCase{"OutOfRange", Thrower<ex::OutOfRange>(), 0x8ABC7007u, "Out of range"},
        FixedCase{"BoundExceeded", Thrower<ex::BoundExceeded>(), 0x8ABC7007u,
                  "A request was made that would exceed the bounds"},
        FixedCase{"DeserializationError", Thrower<ex::DeserializationError>(), 0x8ABC7014u,
                  "Failed to deserialize"},
        FixedCase{"BufferOverflow", Thrower<ex::BufferOverflow>(), 0x8ABC7017u,
                  "Buffer overflowed"},
        FixedCase{"BadGuidString", Thrower<ex::BadGuidString>(), 0x8ABC7032u,
                  "Badly formatted Guid string."},
        FixedCase{"NotImplemented", Thrower<ex::NotImplemented>(), 0x80004001u, "Not implemented"},
        FixedCase{"InvalidArgument", Thrower<ex::InvalidArgument>(), 0x8ABC700Fu,
                  "Invalid argument(s)"},
        FixedCase{"InvalidOperation", Thrower<ex::InvalidOperation>(), 0x8ABC700Eu,
                  "Invalid operation"},
        FixedCase{"NonexistentException", Thrower<ex::NonexistentException>(), 0x8ABC700Au,
                  "The object does not exist"},
        FixedCase{"ObjectAlreadyExists", Thrower<ex::ObjectAlreadyExists>(), 0x8ABC7009u,
                  "Object already exists"},
        FixedCase{"FileReadFailed", Thrower<ex::FileReadFailed>(), 0x8ABC7012u,
                  "Read file operation failed"},
        FixedCase{"FileWriteFailed", Thrower<ex::FileWriteFailed>(), 0x8ABC7011u,
                  "Write file operation failed"},
        FixedCase{"FileAlreadyExists", Thrower<ex::FileAlreadyExists>(), 0x8ABC701Bu,
                  "File already exists"},
        FixedCase{"InvalidSequence", Thrower<ex::InvalidSequence>(), 0x8ABC7030u,
                  "Invalid UTF8 encoding sequence"},
        FixedCase{"InvalidLocale", Thrower<ex::InvalidLocale>(), 0x8ABC7024u, "Invalid locale"},
        FixedCase{"UnableToConvert", Thrower<ex::UnableToConvert>(), 0x8ABC7034u,
                  "Unable to convert."},
        FixedCase{"SharedMemoryCorrupted", Thrower<ex::SharedMemoryCorrupted>(), 0x8ABC7035u,
                  "Corruptions were detected in shared memory."},
        FixedCase{"InitializationFailure", Thrower<ex::InitializationFailure>(), 0x8ABC7010u,
                  "Initialization failed"}),
    [](const ::testing::TestParamInfo<FixedCase>& info) { return std::string(info.param.name); });

TEST(ExceptionTest, ThrowSetsTheGivenLocation) {
    try {
        ex::Throw<ex::BufferOverflow>("kw/zul/osdep/SimpleSharedMemory", 574);
        FAIL() << "nothing thrown";
    } catch (const ex::BufferOverflow& e) {
        EXPECT_STREQ(e.GetFile(), "kw/zul/osdep/SimpleSharedMemory");
        EXPECT_EQ(e.GetLine(), 574);
        // Setting the location must leave the class's own code in place.
        EXPECT_EQ(e.GetErrorCode(), 0x8ABC7017u);
    }
}

TEST(ExceptionTest, FailuresAreCaughtThroughTheirBases) {
    // EXPECT_THROW accepts a derived exception for the type named, so these two lines prove the
    // inheritance up to std::exception, not the exact type.
    EXPECT_THROW(ex::Throw<ex::OutOfRange>("kw/zul/SafeInteger", 122), ex::Exception);
    EXPECT_THROW(ex::Throw<ex::OutOfRange>("kw/zul/SafeInteger", 122), std::exception);
}

TEST(ExceptionTest, CopyKeepsTheLocation) {
    ex::InvalidArgument original;
    original.SetLocation("kw/zul/osdep/Thread", 40);
    ex::InvalidArgument copy(original);
    EXPECT_STREQ(copy.GetFile(), "kw/zul/osdep/Thread");
    EXPECT_EQ(copy.GetLine(), 40);
    ex::InvalidArgument assigned;
    assigned = original;
    EXPECT_EQ(assigned.GetLine(), 40);
    EXPECT_STREQ(assigned.what(), "Invalid argument(s)");
}

TEST(ExceptionTest, WhatGoesThroughTheVirtualTable) {
    ex::UnableToConvert failure;
    // With a what() that merely hid the inherited one, this reference would reach the standard
    // library's text instead of the class's own.
    const std::exception& base = failure;
    EXPECT_STREQ(base.what(), "Unable to convert.");
}

}  // namespace
