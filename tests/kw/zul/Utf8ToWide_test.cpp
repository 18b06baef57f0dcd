// Tests of the UTF-8 codec: the forms of one to six bytes, the rejected forms
// and the line each reports, the byte counts and the '?' for codes that
// cannot be encoded.
#include "kw/zul/Utf8ToWide.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ThrowSite.h"

namespace ex = kw::zul::exception;
using namespace kw::zul::osdep;

namespace {

// Runs a UTF-8 codec in both directions against two tables of cases and a few single tests. The
// round-trip table encodes one code, compares the bytes and decodes those same bytes again, so
// both directions answer to one expected value. The bad-input table hands broken sequences to the
// length function and to the decoder and wants the same exception and line from both. The
// remaining tests cover the end of the input, mixed text, null and empty input, the length limit
// and replaced characters. Buffers returned by the codec belong to the caller and must be freed
// with delete[], hence the array forms of unique_ptr.
constexpr const char* kSource = "kw/zul/Utf8ToWide";

struct RoundTrip {
    uint32_t code;
    // Carries its own length, because code 0 encodes to a single zero byte that a plain C string
    // would show as empty.
    std::string bytes;
};

// The bytes of a case in hexadecimal, for failure messages.
void PrintBytes(const std::string& bytes, std::ostream* os) {
    static const char kDigits[] = "0123456789ABCDEF";
    // Reading as unsigned char keeps the index within the table: 0xC3 gives 12 and 3, printed as
    // "C3", while a negative char would index before its start.
    for (unsigned char b : bytes) {
        *os << kDigits[b >> 4] << kDigits[b & 0xF] << ' ';
    }
}

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of RoundTrip. The stream goes back to decimal for whatever is printed after it.
void PrintTo(const RoundTrip& c, std::ostream* os) {
    *os << "code 0x" << std::hex << c.code << std::dec << ": ";
    PrintBytes(c.bytes, os);
}

class Utf8RoundTripTest : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(Utf8RoundTripTest, EncodesAndDecodesTheSameCharacter) {
    const RoundTrip& c = GetParam();
    // Needs a 32-bit wchar_t, as on Linux; the larger codes of the table would not fit in 16 bits.
    const wchar_t ch = static_cast<wchar_t>(c.code);
    EXPECT_EQ(WideToUtf8Length(&ch, &ch + 1, 0xFFFFFFFFu), c.bytes.size());
    std::unique_ptr<char[]> encoded(WideToUtf8(&ch, &ch + 1));
    EXPECT_EQ(std::string(encoded.get(), c.bytes.size()), c.bytes);
    // The terminator is found through the expected size and not by searching for a null, since the
    // encoding of code 0 is itself a null byte.
    EXPECT_EQ(encoded[c.bytes.size()], '\0');

    const uint32_t n = static_cast<uint32_t>(c.bytes.size());
    EXPECT_EQ(Utf8ToWideLength(c.bytes.data(), n), 1u);
    std::unique_ptr<wchar_t[]> decoded(Utf8ToWide(c.bytes.data(), n));
    EXPECT_EQ(static_cast<uint32_t>(decoded[0]), c.code);
    EXPECT_EQ(decoded[1], 0);
}

// The codes sit on both edges of each form: 0x7F is the last of one byte and 0x80 the first of
// two, up to 0x7FFFFFFF, the last of six. For a middle value, 0x20AC splits into the bit groups
// 0010, 000010 and 101100, which gives E2 82 AC.
INSTANTIATE_TEST_SUITE_P(
    Forms, Utf8RoundTripTest,
    ::testing::Values(RoundTrip{0x0, std::string(1, '\0')}, RoundTrip{0x41, "\x41"},
                      RoundTrip{0x7F, "\x7F"}, RoundTrip{0x80, "\xC2\x80"},
                      RoundTrip{0xE9, "\xC3\xA9"}, RoundTrip{0x7FF, "\xDF\xBF"},
                      RoundTrip{0x800, "\xE0\xA0\x80"}, RoundTrip{0x20AC, "\xE2\x82\xAC"},
                      RoundTrip{0xD800, "\xED\xA0\x80"},  // surrogates are not rejected
                      RoundTrip{0xFFFF, "\xEF\xBF\xBF"}, RoundTrip{0x10000, "\xF0\x90\x80\x80"},
                      RoundTrip{0x10FFFF, "\xF4\x8F\xBF\xBF"},
                      RoundTrip{0x110000, "\xF4\x90\x80\x80"},  // nor codes past Unicode
                      RoundTrip{0x1FFFFF, "\xF7\xBF\xBF\xBF"},
                      RoundTrip{0x200000, "\xF8\x88\x80\x80\x80"},
                      RoundTrip{0x3FFFFFF, "\xFB\xBF\xBF\xBF\xBF"},
                      RoundTrip{0x4000000, "\xFC\x84\x80\x80\x80\x80"},
                      RoundTrip{0x7FFFFFFF, "\xFD\xBF\xBF\xBF\xBF\xBF"}));

struct BadInput {
    std::string bytes;
    // The line the exception has to report for kSource; it tells which check refused the bytes.
    int32_t line;
};

void PrintTo(const BadInput& c, std::ostream* os) {
    PrintBytes(c.bytes, os);
    *os << "-> line " << c.line;
}

class Utf8BadInputTest : public ::testing::TestWithParam<BadInput> {};

TEST_P(Utf8BadInputTest, ThrowsFromTheLineOfTheForm) {
    const BadInput& c = GetParam();
    const uint32_t n = static_cast<uint32_t>(c.bytes.size());
    kwtest::ExpectThrowAt<ex::InvalidSequence>([&] { Utf8ToWideLength(c.bytes.data(), n); },
                                               kSource, c.line, "Invalid UTF8 encoding sequence");
    // The decoder must refuse the bytes at the same line as the length function. The unique_ptr
    // frees the buffer if the call returns instead of throwing.
    kwtest::ExpectThrowAt<ex::InvalidSequence>(
        [&] { std::unique_ptr<wchar_t[]> p(Utf8ToWide(c.bytes.data(), n)); }, kSource, c.line);
}

// Two-byte forms report 52, three-byte 61, four-byte 75, five- and six-byte 107, the lead bytes FE
// and FF 117, and input that ends too early 139. Overlong forms are refused even with good
// continuation bytes: E0 9F BF would give 0x7FF, which fits in two bytes. A leading 80 behaves
// like a two-byte lead, so "80 80" reports 52 but a lone 80 reports 139.
INSTANTIATE_TEST_SUITE_P(
    Forms, Utf8BadInputTest,
    ::testing::Values(BadInput{"\xC0\x80", 52},  // overlong null
                      BadInput{"\xC1\xBF", 52}, BadInput{"\x80\x80", 52},
                      BadInput{"\xC2\x41", 52},  // not a continuation
                      BadInput{"a\xC3\xC3", 52}, BadInput{"\xE0\x80\x80", 61},
                      BadInput{"\xE0\x9F\xBF", 61}, BadInput{"\xE1\x80\x41", 61},
                      BadInput{"\xF0\x80\x80\x80", 75}, BadInput{"\xF0\x8F\xBF\xBF", 75},
                      BadInput{"\xF1\x80\xC0\x80", 75}, BadInput{"\xF8\x80\x80\x80\x80", 107},
                      BadInput{"\xF8\x87\xBF\xBF\xBF", 107},
                      BadInput{"\xFC\x80\x80\x80\x80\x80", 107},
                      BadInput{"\xFC\x83\xBF\xBF\xBF\xBF", 107},
                      BadInput{"\xFD\xBF\xBF\xBF\xBF\x7F", 107}, BadInput{"\xFE", 117},
                      BadInput{"a\xFF", 117}, BadInput{"\xE2", 139}, BadInput{"abc\xE2", 139},
                      BadInput{"\xE2\x82", 139}, BadInput{"\xC2", 139}, BadInput{"\x80", 139},
                      BadInput{"\xF0\x90\x80", 139}, BadInput{"\xFD\xBF\xBF\xBF\xBF", 139}));

TEST(Utf8ToWideTest, CutOffInputIsNeverReadPast) {
    // The input ends at a page that cannot be read.
    const long page = sysconf(_SC_PAGESIZE);
    void* map = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    char* guard = static_cast<char*>(map) + page;
    // With the second page closed, reading a single byte past the input faults at once instead of
    // passing unnoticed.
    ASSERT_EQ(mprotect(guard, page, PROT_NONE), 0);
    // The lead bytes announce three, five and six bytes, but only one, three and one are there.
    for (const char* tail : {"\xE2", "\xF8\x88\x80", "\xFD"}) {
        const size_t n = std::strlen(tail);
        std::memcpy(guard - n, tail, n);
        kwtest::ExpectThrowAt<ex::InvalidSequence>(
            [&] { Utf8ToWideLength(guard - n, static_cast<uint32_t>(n)); }, kSource, 139);
    }
    munmap(map, 2 * page);
}

TEST(Utf8ToWideTest, CountsAndDecodesMixedText) {
    // One, two, three and four bytes: ten bytes for four characters.
    const std::string text = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    const uint32_t n = static_cast<uint32_t>(text.size());
    EXPECT_EQ(Utf8ToWideLength(text.data(), n), 4u);
    std::unique_ptr<wchar_t[]> wide(Utf8ToWide(text.data(), n));
    EXPECT_STREQ(wide.get(), L"A\u00E9\u20AC\U0001F600");
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text.data());
    // The first three bytes are 'A' and the two of U+00E9, hence 2. This call also uses the
    // overload for uint8_t.
    EXPECT_EQ(Utf8ToWideLength(bytes, 3), 2u);
}

TEST(Utf8ToWideTest, NullAndEmptyInput) {
    // A null pointer counts as empty even with a count of 5. The cast picks the char overload, as
    // a bare nullptr would fit the uint8_t one too.
    EXPECT_EQ(Utf8ToWideLength(static_cast<const char*>(nullptr), 5), 0u);
    EXPECT_EQ(Utf8ToWideLength("abc", 0), 0u);
    std::unique_ptr<wchar_t[]> none(Utf8ToWide(static_cast<const char*>(nullptr), 4));
    EXPECT_EQ(none[0], 0);
    // 0xFF throws when it is decoded, so this passes only if a count of 0 keeps the byte from
    // being looked at.
    std::unique_ptr<wchar_t[]> empty(Utf8ToWide("\xFF", 0));
    EXPECT_EQ(empty[0], 0);
}

TEST(WideToUtf8Test, LengthStopsAtTheLimitOnWholeCharacters) {
    // The characters take 1, 2 and 3 bytes, so the running totals are 1, 3 and 6. A limit of 5
    // leaves no room for the third and gives 3; a limit of 2 cuts before the second and gives 1.
    const wchar_t text[] = {0x41, 0xE9, 0x20AC};
    EXPECT_EQ(WideToUtf8Length(text, text + 3, 0xFFFFFFFFu), 6u);
    EXPECT_EQ(WideToUtf8Length(text, text + 3, 6), 6u);
    EXPECT_EQ(WideToUtf8Length(text, text + 3, 5), 3u);
    EXPECT_EQ(WideToUtf8Length(text, text + 3, 3), 3u);
    EXPECT_EQ(WideToUtf8Length(text, text + 3, 2), 1u);
    EXPECT_EQ(WideToUtf8Length(text, text + 3, 0), 0u);
    EXPECT_EQ(WideToUtf8Length(text, text, 10), 0u);
    EXPECT_EQ(WideToUtf8Length(nullptr, nullptr, 10), 0u);
}

TEST(WideToUtf8Test, CodesThatCannotBeEncodedBecomeQuestionMarks) {
    // Both middle codes have the top bit set and lie above 0x7FFFFFFF, the most that six bytes can
    // hold. Each counts as one byte in the length as well, so the length agrees with the text
    // written.
    const wchar_t text[] = {L'a', static_cast<wchar_t>(0xFFFFFFFFu),
                            static_cast<wchar_t>(0x80000000u), L'b'};
    EXPECT_EQ(WideToUtf8Length(text, text + 4, 0xFFFFFFFFu), 4u);
    std::unique_ptr<char[]> out(WideToUtf8(text, text + 4));
    EXPECT_STREQ(out.get(), "a??b");
}

TEST(WideToUtf8Test, NullTerminatedAndNullText) {
    std::unique_ptr<char[]> out(WideToUtf8(L"x\u00E9\U0001F600"));
    EXPECT_STREQ(out.get(), "x\xC3\xA9\xF0\x9F\x98\x80");
    // Null text yields an empty string in a buffer of its own, not a null pointer, so callers can
    // read the result without a check.
    std::unique_ptr<char[]> none(WideToUtf8(static_cast<const wchar_t*>(nullptr)));
    EXPECT_STREQ(none.get(), "");
    std::unique_ptr<char[]> range(WideToUtf8(nullptr, nullptr));
    EXPECT_STREQ(range.get(), "");
}

}  // namespace
