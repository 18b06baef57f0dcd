// Tests of the checked narrowing conversion.
#include "kw/zul/NumericCast.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "ThrowSite.h"

namespace ex = kw::zul::exception;

namespace {

// Tests NumericCast at the limits of its target types: fitting values come back equal, and the
// rest must throw OutOfRange from one fixed source line, whatever the types involved.
void ExpectOutOfRange(const std::function<void()>& op) {
    kwtest::ExpectThrowAt<ex::OutOfRange>(op, "kw/zul/NumericCast", 92, "Out of range");
}

TEST(NumericCastTest, ValuesThatFitPassUnchanged) {
    EXPECT_EQ(kw::zul::NumericCast<uint32_t>(size_t{0xFFFFFFFFu}), 0xFFFFFFFFu);
    EXPECT_EQ(kw::zul::NumericCast<int32_t>(int64_t{-2147483648LL}), INT32_MIN);
    EXPECT_EQ(kw::zul::NumericCast<uint8_t>(255), 255);
    EXPECT_EQ(kw::zul::NumericCast<int64_t>(uint32_t{7}), 7);
}

TEST(NumericCastTest, ValuesThatDoNotFitThrow) {
    ExpectOutOfRange([] { kw::zul::NumericCast<uint32_t>(size_t{0x100000000ull}); });
    // A plain cast would wrap -1 to 0xFFFFFFFF, a valid uint32_t, so the sign itself must be
    // checked.
    ExpectOutOfRange([] { kw::zul::NumericCast<uint32_t>(-1); });
    // One past INT32_MAX.
    ExpectOutOfRange([] { kw::zul::NumericCast<int32_t>(uint32_t{0x80000000u}); });
    ExpectOutOfRange([] { kw::zul::NumericCast<int8_t>(128); });
    ExpectOutOfRange([] { kw::zul::NumericCast<uint64_t>(int64_t{-1}); });
}

}  // namespace
