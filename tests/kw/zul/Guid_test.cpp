// Tests of kw::zul::Guid: the text form, the strict parser's rules and their
// order, the 16-byte buffer form and creation through the value.
#include "kw/zul/Guid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <type_traits>

#include "kw/zul/Exception.h"

namespace {

using kw::zul::Guid;
using kw::zul::kGuidBadDigitLine;
using kw::zul::kGuidBadLengthLine;
using kw::zul::kGuidBadSeparatorLine;
using kw::zul::String;
using kw::zul::exception::BadGuidString;

// The bytes within each field differ from one another, so a swapped byte order shows up. 0x00,
// 0x01 and 0x06 in Data4 also need a leading zero in the text form.
constexpr GUID kSample = {
    0x6B29FC40, 0xCA47, 0x1067, {0xB3, 0x1D, 0x00, 0xDD, 0x01, 0x06, 0x62, 0xDA}};

std::wstring Text(const Guid& g) {
    String out;
    // Copies by the string's own length, not up to the first null, so a wrong length or a stray
    // null inside the text fails the comparison.
    g.ToString(out);
    return std::wstring(out.c_str(), out.length());
}

TEST(Guid, IsTheSixteenBytesOfAGuid) {
    // Size 16 leaves no room for a vtable pointer or an extra member. Together with the two layout
    // checks below, it lets the memcmp against a plain GUID mean something.
    static_assert(sizeof(Guid) == 16);
    static_assert(std::is_standard_layout_v<Guid>);
    static_assert(std::is_trivially_copyable_v<Guid>);
    const Guid g(kSample);
    const GUID& back = g;
    EXPECT_EQ(std::memcmp(&back, &kSample, 16), 0);
    EXPECT_TRUE(IsEqualGUID(Guid(), GUID_NULL));
}

TEST(Guid, TextForm) {
    EXPECT_EQ(Text(Guid()), L"{00000000-0000-0000-0000-000000000000}");
    EXPECT_EQ(Text(Guid(kSample)), L"{6B29FC40-CA47-1067-B31D-00DD010662DA}");
    const GUID ones = {
        0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
    EXPECT_EQ(Text(Guid(ones)), L"{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}");
    // The digits 0 to F run through the fields in order, twice. Data4 supplies the last two
    // groups: its first two bytes give 0123 and the other six 456789ABCDEF.
    const GUID mixed = {
        0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
    EXPECT_EQ(Text(Guid(mixed)), L"{01234567-89AB-CDEF-0123-456789ABCDEF}");
}

TEST(Guid, ToStringReplacesTheContents) {
    String out(L"something much longer than a guid's text, which is replaced entirely");
    Guid(kSample).ToString(out);
    // 38 characters: 32 digits, 4 hyphens and 2 braces.
    EXPECT_EQ(out.length(), 38u);
    EXPECT_EQ(std::wstring(out.c_str()), L"{6B29FC40-CA47-1067-B31D-00DD010662DA}");

    // A string already holding a text form keeps its buffer.
    const wchar_t* buffer = out.c_str();
    const uint32_t capacity = out.capacity();
    Guid().ToString(out);
    // Compares addresses, not text: the earlier pointer must still be the string's buffer after
    // the second write, which needs the same 38 characters.
    EXPECT_EQ(out.c_str(), buffer);
    EXPECT_EQ(out.capacity(), capacity);
    EXPECT_EQ(out.length(), 38u);
    EXPECT_EQ(std::wstring(out.c_str()), L"{00000000-0000-0000-0000-000000000000}");
}

TEST(Guid, ParsesEitherCaseAndWritesUpperCase) {
    const Guid lower(String(L"{6b29fc40-ca47-1067-b31d-00dd010662da}"));
    EXPECT_EQ(lower.Data1, 0x6B29FC40u);
    EXPECT_EQ(lower.Data2, 0xCA47u);
    EXPECT_EQ(lower.Data3, 0x1067u);
    const uint8_t data4[] = {0xB3, 0x1D, 0x00, 0xDD, 0x01, 0x06, 0x62, 0xDA};
    EXPECT_EQ(std::memcmp(lower.Data4, data4, 8), 0);
    EXPECT_TRUE(IsEqualGUID(lower, kSample));
    EXPECT_EQ(Text(lower), L"{6B29FC40-CA47-1067-B31D-00DD010662DA}");
    // Mixes cases inside single groups, so case has to be handled digit by digit.
    const Guid mixed(String(L"{6B29fC40-cA47-1067-B31d-00Dd010662dA}"));
    EXPECT_TRUE(IsEqualGUID(mixed, kSample));
}

TEST(Guid, TextRoundTrips) {
    // The last value has small numbers in its fields, so dropping a leading zero or exchanging two
    // fields would change the text.
    for (const wchar_t* text :
         {L"{00000000-0000-0000-0000-000000000000}", L"{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}",
          L"{224E29C2-5551-45AB-BEF2-B07D2F0F310A}", L"{00000001-0002-0003-0405-060708090A0B}"}) {
        EXPECT_EQ(Text(Guid(String(text))), text);
    }
}

// One rejected text. The line is the constant the exception must report, and it tells which rule
// refused the text; the name becomes the test's suffix, so it must be unique and without spaces.
struct BadText {
    const char* name;
    const wchar_t* text;
    int32_t line;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name; without it, a
// failure would show the struct as raw bytes.
void PrintTo(const BadText& c, std::ostream* os) { *os << c.name; }

class GuidBadText : public testing::TestWithParam<BadText> {};

// Rules apply by position: digits are due at indexes 1 to 8 and a hyphen at 9. FirstHyphenEarly
// has its hyphen at index 8, so it breaks the digit rule, while HyphenMoved has a digit at index
// 24, where a hyphen is due, and breaks the separator rule.
TEST_P(GuidBadText, ThrowsFromTheFirstRuleBroken) {
    const BadText& c = GetParam();
    Guid target(kSample);
    try {
        // The constructor throws before the assignment runs, so the target must still hold the
        // sample when it is checked after the catch.
        target = Guid(String(c.text));
        FAIL() << "parsed";
    } catch (const BadGuidString& e) {
        EXPECT_EQ(e.GetLine(), c.line);
        ASSERT_NE(e.GetFile(), nullptr);
        EXPECT_STREQ(e.GetFile(), "kw/zul/Guid");
        EXPECT_STREQ(e.what(), "Badly formatted Guid string.");
        EXPECT_EQ(e.GetErrorCode(), 0x8ABC7032u);
    }
    EXPECT_TRUE(IsEqualGUID(target, kSample));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, GuidBadText,
    testing::Values(
        // The length is checked first, whatever the text holds.
        BadText{"Empty", L"", kGuidBadLengthLine},
        BadText{"OneDigitShort", L"{6B29FC40-CA47-1067-B31D-00DD010662D}", kGuidBadLengthLine},
        BadText{"OneDigitLong", L"{6B29FC40-CA47-1067-B31D-00DD010662DAA}", kGuidBadLengthLine},
        BadText{"ParenthesesAndOneLong", L"(XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXXXX", kGuidBadLengthLine},
        BadText{"NoBraces", L"6B29FC40-CA47-1067-B31D-00DD010662DA", kGuidBadLengthLine},
        // Braces and hyphens.
        BadText{"OpeningParenthesis", L"(6B29FC40-CA47-1067-B31D-00DD010662DA}", kGuidBadSeparatorLine},
        BadText{"ClosingParenthesis", L"{6B29FC40-CA47-1067-B31D-00DD010662DA)", kGuidBadSeparatorLine},
        BadText{"UnderscoreForFirstHyphen", L"{6B29FC40_CA47-1067-B31D-00DD010662DA}", kGuidBadSeparatorLine},
        BadText{"HyphenMoved", L"{6B29FC40-CA47-1067-B31D00-DD010662DA}", kGuidBadSeparatorLine},
        BadText{"FirstHyphenEarly", L"{6B29FC4-0CA47-1067-B31D-00DD010662DA}", kGuidBadDigitLine},
        BadText{"HyphenForClosingBrace", L"{6B29FC40-CA47-1067-B31D-00DD010662DA-", kGuidBadSeparatorLine},
        // Digits.
        BadText{"LetterG", L"{6B29FC40-CA47-1067-B31D-00DD010662DG}", kGuidBadDigitLine},
        BadText{"GAndSpaceInFirstGroup", L"{G B29FC40-CA47-1067-B31D-00DD01066DA}", kGuidBadDigitLine},
        BadText{"SpaceInFourthGroup", L"{6B29FC40-CA47-1067-B3 D-00DD010662DA}", kGuidBadDigitLine},
        BadText{"DottedCapitalI", L"{6B29FC40-CA47-1067-B31D-00DD010662\u0130A}", kGuidBadDigitLine},
        BadText{"FullWidthZero", L"{6B29FC40-CA47-1067-B31D-00DD010662\uFF10A}",
                kGuidBadDigitLine},  // full-width 0
        BadText{"LetterAPlus0x100", L"{6B29FC40-CA47-1067-B31D-00DD010662\u0141A}",
                kGuidBadDigitLine},  // 'A' + 0x100
        // In reading order, the first broken rule decides.
        BadText{"DigitBeforeSeparator", L"{6B29FC4G-CA47_1067-B31D-00DD010662DA}", kGuidBadDigitLine},
        BadText{"SeparatorBeforeDigit", L"{6B29FC40_CA4G-1067-B31D-00DD010662DA}", kGuidBadSeparatorLine}),
    [](const testing::TestParamInfo<BadText>& info) { return std::string(info.param.name); });
// clang-format on

TEST(Guid, EmbeddedNullIsNotADigit) {
    std::wstring text = L"{6B29FC40-CA47-1067-B31D-00DD010662DA}";
    text[5] = 0;
    try {
        // Passing the length keeps all 38 characters. Read up to the null, the text would be 5
        // characters long and fail the length rule instead of reaching the digit rule.
        Guid g(String(text.data(), static_cast<uint32_t>(text.size())));
        FAIL() << "parsed";
    } catch (const BadGuidString& e) {
        EXPECT_EQ(e.GetLine(), kGuidBadDigitLine);
    }
}

TEST(Guid, BufferForm) {
    uint8_t buffer[20];
    // The filler makes a write past the sixteenth byte visible: four spare bytes follow the value,
    // and the first of them is checked below.
    std::memset(buffer, 0xEE, sizeof buffer);
    uint8_t* cursor = buffer;
    Guid(kSample).Serialize(cursor, buffer + sizeof buffer);
    EXPECT_EQ(cursor, buffer + 16);
    // Data1, Data2 and Data3 are stored lowest byte first, so 0x6B29FC40 becomes 40 FC 29 6B; the
    // Data4 bytes keep their order.
    const uint8_t expected[16] = {0x40, 0xFC, 0x29, 0x6B, 0x47, 0xCA, 0x67, 0x10,
                                  0xB3, 0x1D, 0x00, 0xDD, 0x01, 0x06, 0x62, 0xDA};
    EXPECT_EQ(std::memcmp(buffer, expected, 16), 0);
    EXPECT_EQ(buffer[16], 0xEE);

    Guid back;
    const uint8_t* in = buffer;
    back.Deserialize(in, buffer + 16);
    EXPECT_EQ(in, buffer + 16);
    EXPECT_TRUE(IsEqualGUID(back, kSample));
}

TEST(Guid, BufferFormNeedsSixteenBytes) {
    uint8_t buffer[16];
    std::memset(buffer, 0xEE, sizeof buffer);
    uint8_t* cursor = buffer;
    // The end lies one byte short. The call must throw before it writes anything or moves the
    // cursor, so a partly written value counts as a failure too.
    EXPECT_THROW(Guid(kSample).Serialize(cursor, buffer + 15), kw::zul::exception::BufferOverflow);
    EXPECT_EQ(cursor, buffer);
    for (uint8_t b : buffer) {
        EXPECT_EQ(b, 0xEE);
    }

    // Starts from the sample while the buffer holds only 0xEE, so even one field read before the
    // throw would change the target.
    Guid target(kSample);
    const uint8_t* in = buffer;
    try {
        target.Deserialize(in, buffer + 15);
        FAIL() << "read";
    } catch (const kw::zul::exception::DeserializationError& e) {
        EXPECT_EQ(e.GetFile(), nullptr);
        EXPECT_EQ(e.GetLine(), 0);
    }
    EXPECT_EQ(in, buffer);
    EXPECT_TRUE(IsEqualGUID(target, kSample));
}

TEST(Guid, CreateMakesVersionOneValues) {
    Guid a, b;
    a.Create();
    b.Create();
    EXPECT_FALSE(IsEqualGUID(a, b));
    for (const Guid& g : {a, b}) {
        // The top four bits of Data3 hold the version, here 1. The top two bits of Data4's first
        // byte hold the variant: binary 10, which the mask 0xC0 leaves as 0x80.
        EXPECT_EQ(g.Data3 >> 12, 1);
        EXPECT_EQ(g.Data4[0] & 0xC0, 0x80);
        EXPECT_EQ(Guid(String(Text(g).c_str())), g);
    }
}

TEST(Guid, OrderIsUnsignedFieldByFieldThenByteByByte) {
    // In most rows the fields after the deciding one point the other way, so comparing in the
    // wrong order gives the wrong sign. The unsigned rows set 0x80 against 0x7F at the top of a
    // field: read as signed, the larger value would be negative and sort first.
    struct {
        const char* what;
        GUID a, b;
        int expected;
    } cases[] = {
        {"Data1 unsigned", {0x80000000, 0, 0, {0}}, {0x7FFFFFFF, 0xFFFF, 0xFFFF, {0xFF}}, 1},
        {"Data2 unsigned", {1, 0x8000, 0, {0}}, {1, 0x7FFF, 0xFFFF, {0xFF}}, 1},
        {"Data3 before Data4", {1, 1, 0x0001, {0xFF}}, {1, 1, 0x0002, {0}}, -1},
        {"Data4 bytes unsigned", {1, 1, 1, {0, 0x80}}, {1, 1, 1, {0, 0x7F, 0xFF}}, 1},
        {"first Data4 byte first", {1, 1, 1, {2, 0}}, {1, 1, 1, {1, 0xFF, 0xFF}}, 1},
        {"last Data4 byte",
         {1, 1, 1, {0, 0, 0, 0, 0, 0, 0, 1}},
         {1, 1, 1, {0, 0, 0, 0, 0, 0, 0, 2}},
         -1},
        {"equal", kSample, kSample, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kw::zul::CompareGuid(c.a, c.b), c.expected) << c.what;
        // Swapping the operands must flip the sign exactly. The results are compared as -1, 0 and
        // 1, so another positive or negative number would fail.
        EXPECT_EQ(kw::zul::CompareGuid(c.b, c.a), -c.expected) << c.what << " (reversed)";
    }
}

}  // namespace
