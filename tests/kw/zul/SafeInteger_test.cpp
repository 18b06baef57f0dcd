// Tests of the overflow-checked size arithmetic: each check's limit and the
// line it reports.
#include "kw/zul/SafeInteger.h"

#include <gtest/gtest.h>

#include <functional>

#include "ThrowSite.h"

namespace ex = kw::zul::exception;

namespace {

// Every check reports a plain OutOfRange naming its own line.
void ExpectOverflowAt(const std::function<void()>& op, int32_t line) {
    kwtest::ExpectThrowAt<ex::OutOfRange>(op, "kw/zul/SafeInteger", line, "Out of range");
}

TEST(SafeIntegerTest, SumUpToTheLimit) {
    EXPECT_EQ(kw::zul::SafeAdd(0xFFFFFFFEu, 1), 0xFFFFFFFFu);
    EXPECT_EQ(kw::zul::SafeAdd(0, 0xFFFFFFFFu), 0xFFFFFFFFu);
    EXPECT_EQ(kw::zul::SafeAdd(0xFFFFFFFFu, 0), 0xFFFFFFFFu);
    ExpectOverflowAt([] { kw::zul::SafeAdd(0xFFFFFFFFu, 1); }, 122);
    ExpectOverflowAt([] { kw::zul::SafeAdd(0x80000000u, 0x80000000u); }, 122);
}

TEST(SafeIntegerTest, ProductUpToTheLimit) {
    EXPECT_EQ(kw::zul::SafeMultiply(0x3FFFFFFFu, 4), 0xFFFFFFFCu);
    EXPECT_EQ(kw::zul::SafeMultiply(0xFFFFFFFFu, 1), 0xFFFFFFFFu);
    EXPECT_EQ(kw::zul::SafeMultiply(0, 0xFFFFFFFFu), 0u);
    ExpectOverflowAt([] { kw::zul::SafeMultiply(0x40000000u, 4); }, 160);
    // 24-byte elements: the first count whose byte size passes 32 bits.
    EXPECT_EQ(kw::zul::SafeMultiply(0xFFFFFFFFu / 24, 24), 0xFFFFFFFFu / 24 * 24);
    ExpectOverflowAt([] { kw::zul::SafeMultiply(0xFFFFFFFFu / 24 + 1, 24); }, 160);
}

TEST(SafeIntegerTest, DoublingUpToTheLimit) {
    EXPECT_EQ(kw::zul::SafeDouble(0), 0u);
    EXPECT_EQ(kw::zul::SafeDouble(0x7FFFFFFFu), 0xFFFFFFFEu);
    ExpectOverflowAt([] { kw::zul::SafeDouble(0x80000000u); }, 191);
    ExpectOverflowAt([] { kw::zul::SafeDouble(0xFFFFFFFFu); }, 191);
}

}  // namespace
