// Tests of narrow-to-wide conversion: through iconv with '?' for what cannot
// be converted, and the byte-for-character form.
#include "kw/zul/osdep/AnsiToWide.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>

#include "ThrowSite.h"
#include "kw/zul/osdep/IConv.h"

namespace ex = kw::zul::exception;
namespace osdep = kw::zul::osdep;

namespace {

// Checks the conversion of narrow text to wide text, by encoding name through iconv and byte for
// byte. The table sends its cases through both forms of AnsiToWide: the one that also reports the
// range it wrote and the one that returns just the buffer. Separate tests cover an unknown
// encoding and the bytewise variant, which takes "" and "US-ASCII" but refuses "UTF-8". The
// returned arrays belong to the caller.
struct Case {
    const char* encoding;
    std::string bytes;
    std::wstring wide;
};

// Names the case in failure messages by its encoding and input size.
void PrintTo(const Case& c, std::ostream* os) {
    *os << "encoding \"" << c.encoding << "\", " << c.bytes.size() << " units";
}

class AnsiToWideTest : public ::testing::TestWithParam<Case> {};

TEST_P(AnsiToWideTest, ConvertsAndSubstitutes) {
    const Case& c = GetParam();
    const char* first = c.bytes.data();
    const char* last = first + c.bytes.size();
    wchar_t* outFirst = nullptr;
    wchar_t* outLast = nullptr;
    std::unique_ptr<wchar_t[]> buffer(
        osdep::AnsiToWide(first, last, c.encoding, outFirst, outLast));
    // The reported pointers only mark positions inside the returned buffer, so they must not be
    // freed or used after it is gone.
    EXPECT_EQ(outFirst, buffer.get());
    EXPECT_EQ(std::wstring(outFirst, outLast), c.wide);
    // The terminator is written but lies outside the reported range.
    EXPECT_EQ(*outLast, 0);
    std::unique_ptr<wchar_t[]> only(osdep::AnsiToWide(first, last, c.encoding));
    // This form reports no length, so both sides are compared up to the first null: the case
    // "a\0b" is checked as "a" here.
    EXPECT_EQ(std::wstring(only.get()), c.wide.c_str());
}

// The test main runs under C.UTF-8, so "" is UTF-8 here.
INSTANTIATE_TEST_SUITE_P(Encodings, AnsiToWideTest,
                         ::testing::Values(Case{"", "caf\xC3\xA9", L"caf\u00E9"}, Case{"", "", L""},
                                           Case{"",
                                                "a\xFF"
                                                "b",
                                                L"a?b"},
                                           Case{"", "a\xE2\x82", L"a??"},  // cut off at the end
                                           Case{"", "\xC3\xA9\xC3", L"\u00E9?"},
                                           Case{"UTF-8", "\xE2\x82\xAC", L"\u20AC"},
                                           Case{"ISO-8859-1", "caf\xE9", L"caf\u00E9"},
                                           Case{"US-ASCII", "caf\xC3\xA9!", L"caf?\u003F!"},
                                           Case{"US-ASCII", std::string("a\0b", 3),
                                                std::wstring(L"a\0b", 3)}));

TEST(AnsiToWideEncodingTest, UnknownEncodingThrows) {
    const char text[] = "abc";
    kwtest::ExpectThrowAt<ex::InvalidLocale>(
        [&] { std::unique_ptr<wchar_t[]> p(osdep::AnsiToWide(text, text + 3, "NO-SUCH-ENC")); },
        "kw/zul/osdep/IConv", osdep::kIConvOpenLine, "Invalid locale");
    // Converts once more to read the error code from the caught exception. No failure is raised
    // here if nothing is thrown; the check above covers that.
    try {
        std::unique_ptr<wchar_t[]> p(osdep::AnsiToWide(text, text + 3, "NO-SUCH-ENC"));
    } catch (const ex::InvalidLocale& e) {
        EXPECT_EQ(e.GetErrorCode(), 0x8ABC7024u);
    }
}

TEST(AnsiToWideBytewiseTest, EachByteBecomesTheCharacterOfItsCode) {
    const char text[] = "a\xE9\xFF";
    for (const char* encoding : {"", "US-ASCII"}) {
        wchar_t* outFirst = nullptr;
        wchar_t* outLast = nullptr;
        std::unique_ptr<wchar_t[]> buffer(
            osdep::bytewise::AnsiToWide(text, text + 3, encoding, outFirst, outLast));
        // E9 and FF become U+00E9 and U+00FF even under "US-ASCII", where the iconv form puts '?'
        // for bytes above 7F.
        EXPECT_EQ(std::wstring(outFirst, outLast), L"a\u00E9\u00FF");
        EXPECT_EQ(*outLast, 0);
    }
    std::unique_ptr<wchar_t[]> empty(osdep::bytewise::AnsiToWide(text, text, ""));
    EXPECT_EQ(empty[0], 0);
    // The refusal comes from AnsiToWide itself and not from IConv, as it does for an unknown name
    // in the other form.
    kwtest::ExpectThrowAt<ex::InvalidLocale>(
        [&] { std::unique_ptr<wchar_t[]> p(osdep::bytewise::AnsiToWide(text, text + 3, "UTF-8")); },
        "kw/zul/osdep/AnsiToWide", osdep::kAnsiToWideEncodingLine, "Invalid locale");
}

}  // namespace
