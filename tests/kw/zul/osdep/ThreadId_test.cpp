// Tests of thread identifiers: comparison and their text.
// kw-test-labels: threaded
#include "kw/zul/osdep/ThreadId.h"

#include <gtest/gtest.h>

#include <cwctype>
#include <string>
#include <thread>

#include "kw/zul/osdep/IntegerToString.h"

namespace osdep = kw::zul::osdep;

namespace {

// The default identifier is 0, which must not match the running thread in either form of
// comparison.
TEST(ThreadIdTest, DefaultIsNoThread) {
    osdep::ThreadId none;
    EXPECT_EQ(none.Get(), pthread_t{0});
    EXPECT_FALSE(none.IsCurrentThread());
    EXPECT_FALSE(none == osdep::GetCurrentThreadId());
}

TEST(ThreadIdTest, IdentifiesTheCallingThread) {
    const osdep::ThreadId self = osdep::GetCurrentThreadId();
    EXPECT_TRUE(self.IsCurrentThread());
    EXPECT_TRUE(self == osdep::ThreadId(pthread_self()));
    osdep::ThreadId other;
    // The join makes the write to other visible here. An ended thread's identifier may be reused,
    // but not that of the calling thread, which is still alive, so the two must differ.
    std::thread t([&] { other = osdep::GetCurrentThreadId(); });
    t.join();
    EXPECT_FALSE(other == self);
    EXPECT_FALSE(other.IsCurrentThread());
}

TEST(ThreadIdTest, TextIsTheFullIdentifierInUpperCaseHex) {
    const osdep::ThreadId self = osdep::GetCurrentThreadId();
    kw::zul::String text;
    osdep::ThreadIdToString(text, self);
    const std::wstring s(text.c_str(), text.length());
    ASSERT_FALSE(s.empty());
    EXPECT_NE(s[0], L'0');  // no leading zeros for a live thread
    for (wchar_t c : s) {
        EXPECT_TRUE(std::iswdigit(c) || (c >= L'A' && c <= L'F')) << static_cast<int>(c);
    }
    // Reading the text back in base 16 must give the whole identifier, so a digit lost or swapped
    // would show.
    EXPECT_EQ(std::stoull(std::string(s.begin(), s.end()), nullptr, 16),
              static_cast<unsigned long long>(self.Get()));
}

TEST(ThreadIdTest, WideIdentifiersAreNotCut) {
    kw::zul::String text;
    // This value needs all 16 digits; cut to 32 bits it would print as 78ABCDEF. The zero
    // identifier still gives one digit and not an empty text.
    osdep::ThreadIdToString(text, osdep::ThreadId(static_cast<pthread_t>(0x7F12345678ABCDEFull)));
    EXPECT_EQ(std::wstring(text.c_str(), text.length()), L"7F12345678ABCDEF");
    osdep::ThreadIdToString(text, osdep::ThreadId());
    EXPECT_EQ(std::wstring(text.c_str(), text.length()), L"0");
}

}  // namespace
