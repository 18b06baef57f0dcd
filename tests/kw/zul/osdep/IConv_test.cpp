// Tests of the iconv loop itself: substitution where iconv stops, the fixed
// output room, and conversions on many threads at once.
// kw-test-labels: threaded
#include "kw/zul/osdep/IConv.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <functional>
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
        "kw/zul/osdep/IConv", kw::zul::osdep::kIConvOpenLine, "Invalid locale");
    kwtest::ExpectThrowAt<ex::InvalidLocale>(
        [&] { IConv(nullptr, "UTF-8", "a", 1, out, sizeof out, kByte); }, "kw/zul/osdep/IConv",
        kw::zul::osdep::kIConvOpenLine);
}

TEST(IConvTest, EachConversionStartsInTheInitialState) {
    // A stateful encoding left shifted by one conversion: the next one must
    // not inherit the shift, as it would not with a descriptor of its own.
    try {
        Narrow(L"\u3042", "ISO-2022-JP", 16);
    } catch (const ex::InvalidLocale&) {
        GTEST_SKIP() << "no ISO-2022-JP converter";
    }
    EXPECT_EQ(Narrow(L"a", "ISO-2022-JP", 16), "a");
    EXPECT_EQ(Narrow(L"\u3042", "ISO-2022-JP", 16), "\x1B$B$\"");
}

// Sets the calling thread's locale for the scope, and gives the old one back.
class ThreadLocale {
public:
    explicit ThreadLocale(const char* name) : own_(newlocale(LC_ALL_MASK, name, nullptr)) {
        EXPECT_NE(own_, locale_t(nullptr)) << name;
        previous_ = uselocale(own_);
    }
    ~ThreadLocale() {
        uselocale(previous_);
        freelocale(own_);
    }
    ThreadLocale(const ThreadLocale&) = delete;
    ThreadLocale& operator=(const ThreadLocale&) = delete;

private:
    locale_t own_;
    locale_t previous_;
};

TEST(IConvTest, TheEmptyNameFollowsTheLocaleOfEachConversion) {
    EXPECT_EQ(Narrow(L"caf\u00E9", "", 16), "caf\xC3\xA9");
    {
        ThreadLocale c("C");
        EXPECT_EQ(Narrow(L"caf\u00E9", "", 16), "caf?");
    }
    EXPECT_EQ(Narrow(L"caf\u00E9", "", 16), "caf\xC3\xA9");
}

TEST(IConvTest, TextBelow0x80IsCopiedOnlyWhereTheEncodingSpellsItSo) {
    std::wstring ascii;
    for (wchar_t c = 0; c < 0x80; ++c) ascii.push_back(c);
    std::string bytes(ascii.begin(), ascii.end());
    EXPECT_EQ(Narrow(ascii, "", 4 * ascii.size()), bytes);
    EXPECT_EQ(Narrow(ascii, "US-ASCII", 4 * ascii.size()), bytes);
    // UTF-7 spells '+' as "+-": plain ASCII is not its own form there.
    try {
        EXPECT_EQ(Narrow(L"a+b", "UTF-7", 16), "a+-b");
    } catch (const ex::InvalidLocale&) {
        GTEST_SKIP() << "no UTF-7 converter";
    }
}

TEST(IConvTest, ManyPairsInTurnEachConvertAsTheirOwn) {
    // More pairs than a thread keeps, asked for in turn, twice over.
    struct Pair {
        const char* to;
        std::string expected;
    };
    const Pair pairs[] = {{"", "\xC3\xA9"},        {"US-ASCII", "?"},
                          {"ISO-8859-1", "\xE9"},  {"UTF-16BE", std::string("\0\xE9", 2)},
                          {"ISO-8859-15", "\xE9"}, {"UTF-8", "\xC3\xA9"}};
    for (int round = 0; round < 2; ++round) {
        for (const Pair& p : pairs) {
            EXPECT_EQ(Narrow(L"\u00E9", p.to, 8), p.expected) << p.to << " round " << round;
        }
    }
}

// Runs check (given the thread's index) 200 times on each of n threads at
// once and expects every run on every thread to hold.
void ExpectOnThreads(size_t n, const std::function<bool(size_t)>& check) {
    std::vector<std::thread> threads;
    std::vector<int> ok(n, 0);
    for (size_t t = 0; t < n; ++t) {
        threads.emplace_back([&ok, &check, t] {
            for (int i = 0; i < 200; ++i) {
                if (!check(t)) {
                    return;
                }
            }
            ok[t] = 1;
        });
    }
    for (std::thread& th : threads) {
        th.join();
    }
    for (size_t t = 0; t < n; ++t) {
        EXPECT_EQ(ok[t], 1) << "thread " << t;
    }
}

TEST(IConvTest, ThreadsInDifferentLocalesEachGetTheirOwn) {
    ExpectOnThreads(4, [](size_t t) {
        const bool utf8 = t % 2 == 0;
        ThreadLocale locale(utf8 ? "C.UTF-8" : "C");
        return Narrow(L"caf\u00E9", "", 16) == (utf8 ? "caf\xC3\xA9" : "caf?") &&
               Narrow(L"plain", "", 16) == "plain";
    });
}

TEST(IConvTest, ConvertsOnManyThreadsAtOnce) {
    ExpectOnThreads(8, [](size_t) { return Narrow(L"caf\u00E9", "US-ASCII", 16) == "caf?"; });
}

}  // namespace
