// Tests of the failures that carry a detail: message, code, bases and copies.
#include "kw/zul/MessageException.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

namespace ex = kw::zul::exception;
using kw::zul::AnsiString;

namespace {

// Checks failures whose message is a fixed prefix joined to a detail given at the throw. The
// table's throwers take the detail as an argument, so the same rows serve both parameterized
// tests, one with a detail and one with an empty one. The other tests cover catching by base, the
// location passed through Throw, and copies and assignments that must carry text and location
// together.
struct MessageCase {
    const char* name;
    std::function<void(const AnsiString&)> thrower;
    uint32_t code;
    // Includes the closing colon and space, which stay in the message even when the detail is
    // empty.
    const char* prefix;
};

// Names the case in test names and failure messages.
void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

class MessageExceptionTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(MessageExceptionTest, MessageIsThePrefixFollowedByTheDetail) {
    const MessageCase& c = GetParam();
    try {
        c.thrower(AnsiString("String offset out of range"));
        FAIL() << "nothing thrown";
    } catch (const ex::Exception& e) {
        EXPECT_EQ(e.GetErrorCode(), c.code);
        EXPECT_EQ(std::string(e.what()), std::string(c.prefix) + "String offset out of range");
    }
}

TEST_P(MessageExceptionTest, EmptyDetailLeavesThePrefix) {
    const MessageCase& c = GetParam();
    try {
        c.thrower(AnsiString(""));
        FAIL() << "nothing thrown";
    } catch (const std::exception& e) {
        // Caught as std::exception, so the composed message must be reachable through the virtual
        // what().
        EXPECT_STREQ(e.what(), c.prefix);
    }
}

template <class E>
std::function<void(const AnsiString&)> Thrower() {
    // The class is fixed by the template argument, while the detail arrives with each call and
    // goes to the constructor.
    return [](const AnsiString& detail) { throw E(detail); };
}

INSTANTIATE_TEST_SUITE_P(
    Family, MessageExceptionTest,
    ::testing::Values(
        MessageCase{"OutOfRange2", Thrower<ex::OutOfRange2>(), 0x8ABC7007u, "Out of range: "},
        MessageCase{"BoundExceeded2", Thrower<ex::BoundExceeded2>(), 0x8ABC7007u,
                    "A request was made that would exceed the bounds: "},
        MessageCase{"InvalidArgument2", Thrower<ex::InvalidArgument2>(), 0x8ABC700Fu,
                    "Invalid argument(s): "},
        MessageCase{"AccessDenied", Thrower<ex::AccessDenied>(), 0x8ABC7019u, "Access denied: "}),
    [](const ::testing::TestParamInfo<MessageCase>& info) { return std::string(info.param.name); });

TEST(MessageExceptionTest, DerivedClassesAreCaughtAsTheirBases) {
    // A handler written for the fixed-text class must also receive the variant that carries a
    // detail.
    EXPECT_THROW(throw ex::OutOfRange2(AnsiString("x")), ex::OutOfRange);
    EXPECT_THROW(throw ex::BoundExceeded2(AnsiString("x")), ex::BoundExceeded);
    EXPECT_THROW(throw ex::InvalidArgument2(AnsiString("x")), ex::InvalidArgument);
    EXPECT_THROW(throw ex::AccessDenied(AnsiString("x")), ex::Exception);
}

TEST(MessageExceptionTest, ThrownCopyKeepsLocationAndMessage) {
    try {
        // Arguments after the line number go to the exception's constructor, here the detail.
        ex::Throw<ex::OutOfRange2>("kw/zul/StringBase", 1215,
                                   AnsiString("String offset out of range"));
        FAIL() << "nothing thrown";
    } catch (const ex::OutOfRange& caught) {
        EXPECT_STREQ(caught.GetFile(), "kw/zul/StringBase");
        EXPECT_EQ(caught.GetLine(), 1215);
        // The handler names the base class, so the cast succeeds only if the thrown object kept
        // its full type.
        const auto* full = dynamic_cast<const ex::OutOfRange2*>(&caught);
        // Stops here on null, since the next step dereferences the pointer.
        ASSERT_NE(full, nullptr);
        ex::OutOfRange2 copy(*full);
        EXPECT_STREQ(copy.what(), "Out of range: String offset out of range");
        EXPECT_EQ(copy.GetLine(), 1215);
        EXPECT_NE(copy.what(), full->what());  // the copy owns its own message
    }
}

TEST(MessageExceptionTest, AssignmentReplacesTheMessage) {
    ex::AccessDenied a(AnsiString("/a/path"));
    ex::AccessDenied b(AnsiString("/b"));
    b.SetLocation("kw/zul/osdep/path", 404);
    a = b;
    // The replaced detail was longer than the new one, so leftover characters would show.
    EXPECT_STREQ(a.what(), "Access denied: /b");
    EXPECT_EQ(a.GetLine(), 404);
    EXPECT_STREQ(a.GetMessage().c_str(), "Access denied: /b");
}

}  // namespace
