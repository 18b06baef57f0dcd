// Tests of wide-to-narrow conversion: through iconv with '?' for characters
// the encoding cannot represent, and the character-for-byte form.
#include "kw/zul/osdep/WideToAnsi.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "ThrowSite.h"
#include "kw/zul/osdep/IConv.h"

namespace ex = kw::zul::exception;
namespace osdep = kw::zul::osdep;

namespace {

struct Case {
    const char* encoding;
    // The input and the result are string objects, not pointers, so a row can hold an embedded
    // NUL: the last row has three units in and three bytes out.
    std::wstring wide;
    std::string bytes;
};

// Names the case in failure messages by its encoding and input size.
void PrintTo(const Case& c, std::ostream* os) {
    *os << "encoding \"" << c.encoding << "\", " << c.wide.size() << " units";
}

class WideToAnsiTest : public ::testing::TestWithParam<Case> {};

TEST_P(WideToAnsiTest, ConvertsAndSubstitutes) {
    const Case& c = GetParam();
    const wchar_t* first = c.wide.data();
    const wchar_t* last = first + c.wide.size();
    char* outFirst = nullptr;
    char* outLast = nullptr;
    // The returned array belongs to the caller and is freed with delete[]. The two out pointers
    // mark its text: outFirst is its start, and outLast points at the terminating NUL.
    std::unique_ptr<char[]> buffer(osdep::WideToAnsi(first, last, c.encoding, outFirst, outLast));
    EXPECT_EQ(outFirst, buffer.get());
    // Built from the pointer pair, so bytes after an embedded NUL are compared too. The
    // EXPECT_STREQ below stops at the first NUL, and for "a\0b" it checks only "a".
    EXPECT_EQ(std::string(outFirst, outLast), c.bytes);
    EXPECT_EQ(*outLast, '\0');
    std::unique_ptr<char[]> only(osdep::WideToAnsi(first, last, c.encoding));
    EXPECT_STREQ(only.get(), c.bytes.c_str());
}

// The test main runs under C.UTF-8, so "" is UTF-8 here.
INSTANTIATE_TEST_SUITE_P(
    Encodings, WideToAnsiTest,
    ::testing::Values(Case{"US-ASCII", L"caf\u00E9!", "caf?!"},
                      Case{"", L"caf\u00E9", "caf\xC3\xA9"}, Case{"", L"", ""},
                      Case{"", L"\U0001F600", "\xF0\x9F\x98\x80"},
                      Case{"", std::wstring(1, static_cast<wchar_t>(0xFFFFFFFFu)) + L"x", "?x"},
                      Case{"ISO-8859-1", L"\u00E9\u20AC", "\xE9?"},
                      Case{"US-ASCII", std::wstring(L"a\0b", 3), std::string("a\0b", 3)}));

TEST(WideToAnsiTextTest, NullTerminatedForms) {
    std::unique_ptr<char[]> text(osdep::WideToAnsi(L"x\u00E9", ""));
    EXPECT_STREQ(text.get(), "x\xC3\xA9");
    // Null input gives an empty string, not a null result.
    std::unique_ptr<char[]> none(osdep::WideToAnsi(static_cast<const wchar_t*>(nullptr), ""));
    EXPECT_STREQ(none.get(), "");
}

TEST(WideToAnsiEncodingTest, UnknownEncodingThrows) {
    // The expected position lies in IConv, where the encoding is opened, and not in WideToAnsi.
    kwtest::ExpectThrowAt<ex::InvalidLocale>(
        [] { std::unique_ptr<char[]> p(osdep::WideToAnsi(L"abc", "NO-SUCH-ENC")); },
        "kw/zul/osdep/IConv", osdep::kIConvOpenLine, "Invalid locale");
}

TEST(WideToAnsiBytewiseTest, CharactersBelow256BecomeTheirBytes) {
    // The values sit on both sides of the limit: 0xFF is the last that keeps its byte, while 0x100
    // and -1 become '?'. Five characters give five bytes.
    const wchar_t text[] = {L'a', 0xE9, 0xFF, 0x100, static_cast<wchar_t>(-1)};
    for (const char* encoding : {"", "US-ASCII"}) {
        char* outFirst = nullptr;
        char* outLast = nullptr;
        std::unique_ptr<char[]> buffer(
            osdep::bytewise::WideToAnsi(text, text + 5, encoding, outFirst, outLast));
        EXPECT_EQ(std::string(outFirst, outLast), "a\xE9\xFF??");
        EXPECT_EQ(*outLast, '\0');
    }
    std::unique_ptr<char[]> whole(osdep::bytewise::WideToAnsi(L"ab", ""));
    EXPECT_STREQ(whole.get(), "ab");
    // The range holds only 'a', which UTF-8 could represent, so the refusal depends on the
    // encoding name and not on the text. It comes from this form's own check, hence the different
    // file and line.
    kwtest::ExpectThrowAt<ex::InvalidLocale>(
        [&] { std::unique_ptr<char[]> p(osdep::bytewise::WideToAnsi(text, text + 1, "UTF-8")); },
        "kw/zul/osdep/WideToAnsi", osdep::kWideToAnsiEncodingLine, "Invalid locale");
}

}  // namespace
