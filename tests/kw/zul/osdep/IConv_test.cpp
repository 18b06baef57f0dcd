// Tests of the iconv loop itself: substitution where iconv stops, the fixed
// output room, and conversions on many threads at once.
// kw-test-labels: threaded
#include "kw/zul/osdep/IConv.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "ThrowSite.h"

namespace ex = kw::zul::exception;
using kw::zul::osdep::IConv;
using kw::zul::osdep::IConvSubstitute;

namespace {

const IConvSubstitute kByte{"?", 1, 4};

std::string Narrow(const std::wstring& wide, const char* to, size_t room) {
    std::string out(room, '\0');
    const size_t n = IConv("wchar_t", to, reinterpret_cast<const char*>(wide.data()),
                           wide.size() * sizeof(wchar_t), out.data(), room, kByte);
    out.resize(n);
    return out;
}

TEST(IConvTest, StopsWhenTheRoomRunsOut) {
    EXPECT_EQ(Narrow(L"abcdef", "UTF-8", 3), "abc");
    EXPECT_EQ(Narrow(L"abc", "UTF-8", 0), "");
}

TEST(IConvTest, ACharacterTooLargeForTheRoomLeftIsSubstituted) {
    // Two bytes left for a three-byte character: iconv stops with room left.
    EXPECT_EQ(Narrow(L"a\u20ACb", "UTF-8", 3), "a?b");
    EXPECT_EQ(Narrow(L"a\u20AC", "UTF-8", 2), "a?");
}

TEST(IConvTest, SubstitutesAndResumesAfterEachFailure) {
    EXPECT_EQ(Narrow(L"\u00E9a\u00E9\u00E9b", "US-ASCII", 20), "?a??b");
}

TEST(IConvTest, WritesNoFinalShiftState) {
    // A stateful encoding: the shift into the two-byte set is written, the
    // shift back at the end is not, though there is room for it.
    std::string out;
    try {
        out = Narrow(L"\u3042\u3044", "ISO-2022-JP", 16);
    } catch (const ex::InvalidLocale&) {
        GTEST_SKIP() << "no ISO-2022-JP converter";
    }
    EXPECT_EQ(out, "\x1B$B$\"$$");
}

TEST(IConvTest, EncodingsIconvCannotPairThrow) {
    char out[4];
    kwtest::ExpectThrowAt<ex::InvalidLocale>(
        [&] { IConv("UTF-8", "NO-SUCH-ENC", "a", 1, out, sizeof out, kByte); },
        "kw/zul/osdep/IConv", 50, "Invalid locale");
    kwtest::ExpectThrowAt<ex::InvalidLocale>(
        [&] { IConv(nullptr, "UTF-8", "a", 1, out, sizeof out, kByte); }, "kw/zul/osdep/IConv", 50);
}

TEST(IConvTest, ConvertsOnManyThreadsAtOnce) {
    std::vector<std::thread> threads;
    std::vector<int> ok(8, 0);
    for (size_t t = 0; t < ok.size(); ++t) {
        threads.emplace_back([&ok, t] {
            for (int i = 0; i < 200; ++i) {
                if (Narrow(L"caf\u00E9", "US-ASCII", 16) != "caf?") {
                    return;
                }
            }
            ok[t] = 1;
        });
    }
    for (std::thread& th : threads) {
        th.join();
    }
    for (int v : ok) {
        EXPECT_EQ(v, 1);
    }
}

}  // namespace
