// Tests of integer text: every width, radix edges, signs and errors.
#include "kw/zul/osdep/IntegerToString.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <string>

#include "ThrowSite.h"
#include "kw/zul/Exception.h"

namespace osdep = kw::zul::osdep;

namespace {

// Copies by length and not up to the first null character, so a wrong length or a stray null in
// the result fails the comparison.
std::wstring Text(const kw::zul::String& s) { return std::wstring(s.c_str(), s.length()); }

// One conversion and its text. make is a function so that the conversion runs inside the test body
// and not while the cases are being registered.
struct TextCase {
    const char* what;
    std::function<kw::zul::String()> make;
    std::wstring expected;
};

// Names the case in test names and failure messages.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.what; }

class IntegerToStringTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(IntegerToStringTest, WritesTheExpectedText) {
    const TextCase& c = GetParam();
    EXPECT_EQ(Text(c.make()), c.expected) << c.what;
}

// T is named at each use because the width decides the text: Of<int8_t>(-1, 16) gives FF, while a
// bare -1 would be an int and give FFFFFFFF. The lambda copies value and radix, since it is called
// long after Of has returned.
template <class T>
std::function<kw::zul::String()> Of(T value, uint32_t radix) {
    return [=] { return osdep::IntegerToString(value, radix); };
}

// A minus sign appears only in radix 10. In the other radixes a negative value is written as its
// two's complement in the width of its type: int32_t -8 is 4294967288 unsigned, which is
// 37777777770 in octal. The smallest value of each signed type is listed because its magnitude
// does not fit that type: 128 is no int8_t. The long case expects a 64-bit long.
INSTANTIATE_TEST_SUITE_P(
    Values, IntegerToStringTest,
    ::testing::Values(
        TextCase{"u8 255 hex", Of<uint8_t>(255, 16), L"FF"},
        TextCase{"i8 -1 hex", Of<int8_t>(-1, 16), L"FF"},
        TextCase{"i16 -1 hex", Of<int16_t>(-1, 16), L"FFFF"},
        TextCase{"i32 -1 hex", Of<int32_t>(-1, 16), L"FFFFFFFF"},
        TextCase{"i64 -1 hex", Of<int64_t>(-1, 16), L"FFFFFFFFFFFFFFFF"},
        TextCase{"long -1 hex", Of<long>(-1, 16), L"FFFFFFFFFFFFFFFF"},
        TextCase{"u32 zero", Of<uint32_t>(0, 10), L"0"},
        TextCase{"i8 zero radix 2", Of<int8_t>(0, 2), L"0"},
        TextCase{"u64 zero radix 36", Of<uint64_t>(0, 36), L"0"},
        TextCase{"35 radix 36", Of<uint32_t>(35, 36), L"Z"},
        TextCase{"36 radix 36", Of<uint32_t>(36, 36), L"10"},
        TextCase{"u64 max radix 2", Of<uint64_t>(UINT64_MAX, 2), std::wstring(64, L'1')},
        TextCase{"u64 max radix 36", Of<uint64_t>(UINT64_MAX, 36), L"3W5E11264SGSF"},
        TextCase{"u16 max radix 2", Of<uint16_t>(65535, 2), L"1111111111111111"},
        TextCase{"i64 min", Of<int64_t>(INT64_MIN, 10), L"-9223372036854775808"},
        TextCase{"i32 min", Of<int32_t>(INT32_MIN, 10), L"-2147483648"},
        TextCase{"i16 min", Of<int16_t>(-32768, 10), L"-32768"},
        TextCase{"i8 min", Of<int8_t>(-128, 10), L"-128"},
        TextCase{"i8 min hex", Of<int8_t>(-128, 16), L"80"},
        TextCase{"i32 min radix 2", Of<int32_t>(INT32_MIN, 2), L"1" + std::wstring(31, L'0')},
        TextCase{"i32 negative octal", Of<int32_t>(-8, 8), L"37777777770"},
        TextCase{"i64 max", Of<int64_t>(INT64_MAX, 10), L"9223372036854775807"},
        TextCase{"positive signed", Of<int32_t>(1234, 10), L"1234"},
        TextCase{"lower-case never", Of<uint32_t>(0xABCDEFu, 16), L"ABCDEF"},
        TextCase{"unsigned long", Of<unsigned long>(0x100000000ul, 16), L"100000000"}));

// The file and message are the same for each refusal, so the line alone tells which check threw.
void ExpectUnableToConvertAt(const std::function<void()>& op, int32_t line) {
    kwtest::ExpectThrowAt<kw::zul::exception::UnableToConvert>(op, "kw/zul/osdep/IntegerToString",
                                                               line, "Unable to convert.");
}

TEST(IntegerToStringTest, BadRadixes) {
    ExpectUnableToConvertAt([] { osdep::IntegerToString(5u, 0); }, 53);
    ExpectUnableToConvertAt([] { osdep::IntegerToString(-5, 0); }, 53);
    ExpectUnableToConvertAt([] { osdep::IntegerToString(5u, 1); }, 33);
    // The value zero gets no shortcut past the radix check.
    ExpectUnableToConvertAt([] { osdep::IntegerToString(int8_t{0}, 1); }, 33);
    ExpectUnableToConvertAt([] { osdep::IntegerToString(uint64_t{5}, 37); }, 33);
    ExpectUnableToConvertAt([] { osdep::IntegerToString(-5, 37); }, 33);
}

TEST(DigitToCharTest, TableAndLimits) {
    EXPECT_EQ(osdep::DigitToChar(0, 2), L'0');
    EXPECT_EQ(osdep::DigitToChar(9, 10), L'9');
    EXPECT_EQ(osdep::DigitToChar(10, 16), L'A');
    EXPECT_EQ(osdep::DigitToChar(35, 36), L'Z');
    // A digit must be below its radix, so 2 is refused in radix 2. The radix itself must lie in 2
    // to 36: the digit 0 is refused in 1 and 37 although it is smaller than both.
    ExpectUnableToConvertAt([] { osdep::DigitToChar(2, 2); }, 33);
    ExpectUnableToConvertAt([] { osdep::DigitToChar(0, 1); }, 33);
    ExpectUnableToConvertAt([] { osdep::DigitToChar(0, 37); }, 33);
}

}  // namespace
