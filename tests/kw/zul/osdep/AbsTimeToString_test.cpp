// Tests of time text: formats and their composition, fractional seconds and
// their carry, rounding, zones, times past 2038 and before 1970, failures.
#include "kw/zul/osdep/AbsTimeToString.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <ostream>
#include <string>

#include "ThrowSite.h"
#include "kw/zul/Exception.h"

namespace {

using kw::zul::AbsTime;
using kw::zul::String;
using kw::zul::osdep::AbsTimeToString;

// Checks how a time turns into text from a date format, a time format, a number of fraction digits
// and an optional suffix. Most cases are rows of one table: Unix builds the time from seconds
// since 1970, Utc formats it with zone 0, and the parameterised test compares the result with the
// expected text. Single tests cover the earliest time, refused digit counts, default formats, long
// results and times out of range. The local-time test has a fixture that changes the TZ variable,
// which the whole process shares and which must therefore be put back.
constexpr int64_t k1970 = 2082844800;
constexpr const char* kUnit =
    "kw/zul/osdep/AbsTimeToString";  // 1 January 1970 in seconds since 1904

// s seconds (and a fraction) after 1 January 1970, 00:00 UTC.
AbsTime Unix(double s) { return AbsTime(static_cast<double>(k1970) + s, 0.0); }
// Takes the fraction apart from the whole seconds, so that 0.9996 is not first added to a number
// near two thousand million and rounded to what a double has left there. k1970 is 24107 days of
// 86400 seconds: 66 years with 17 leap days.
AbsTime Unix(int64_t s, double fraction) {
    return AbsTime(static_cast<double>(k1970 + s), fraction);
}

std::wstring Utc(AbsTime t, const wchar_t* date, const wchar_t* time, uint32_t digits,
                 bool timeFirst = false, const wchar_t* suffix = nullptr) {
    const String s = AbsTimeToString(t, date, time, digits, 0, timeFirst, suffix);
    // Built from pointer and length, so a wrong length or a stray null in the result makes the
    // comparison fail.
    return std::wstring(s.c_str(), s.length());
}

// Gives the C library's own text for a format, so the tests of the default formats need not spell
// out what the locale prints for %x and %X.
std::wstring Strftime(const char* format, time_t seconds) {
    tm parts{};
    gmtime_r(&seconds, &parts);
    // gmtime_r sets the flag to 0; a negative value marks daylight saving as unknown, and glibc
    // then prints nothing for %z.
    parts.tm_isdst = -1;
    char buffer[256];
    // strftime returns 0 when the text does not fit, which would give an empty string here.
    const size_t n = strftime(buffer, sizeof buffer, format, &parts);
    // Widens char by char, which is right for ASCII text only.
    return std::wstring(buffer, buffer + n);
}

struct TextCase {
    // Also becomes the name of the test, so it must be unique in the table and made of letters and
    // digits.
    const char* name;
    AbsTime t;
    const wchar_t* date;
    const wchar_t* time;
    uint32_t digits;
    bool timeFirst;
    const wchar_t* suffix;
    const wchar_t* expected;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class AbsTimeToStringText : public testing::TestWithParam<TextCase> {};

TEST_P(AbsTimeToStringText, InUtc) {
    const TextCase& c = GetParam();
    EXPECT_EQ(Utc(c.t, c.date, c.time, c.digits, c.timeFirst, c.suffix), c.expected);
}

// Without separators, 70 seconds after the start of 1970 reads "19700101 000110".
const wchar_t* const kDate = L"%Y%m%d";
const wchar_t* const kTime = L"%H%M%S";

// In carry3, 0.9996 to three digits is 1.000, so second 10 becomes 11 and the digits read 000. In
// halfUp, 0.125 is exact in binary and truly a tie. Without digits, 70.5 goes to 70 but 71.5 to
// 72. Before 1970, -0.5 is the whole second -1 plus 0.5, hence 23:59:59.500, and -1.5 goes to the
// even -2, hence second 58. The y2038 and y1901 rows lie one second outside the signed 32-bit
// range at either end.
INSTANTIATE_TEST_SUITE_P(
    Cases, AbsTimeToStringText,
    testing::Values(
        // Fractions round half up; one that rounds to a whole second moves the seconds.
        TextCase{"carry3", Unix(70, 0.9996), kDate, kTime, 3, false, nullptr,
                 L"19700101 000111.000"},
        TextCase{"carry1", Unix(70, 0.96), kDate, kTime, 1, false, nullptr, L"19700101 000111.0"},
        TextCase{"halfUp", Unix(70, 0.125), kDate, kTime, 2, false, nullptr, L"19700101 000110.13"},
        TextCase{"nearest", Unix(70, 0.9996), kDate, kTime, 0, false, nullptr, L"19700101 000111"},
        // Without digits the seconds round to the nearest, ties to even.
        TextCase{"tieEven", Unix(70.5), kDate, kTime, 0, false, nullptr, L"19700101 000110"},
        TextCase{"tieOdd", Unix(71.5), kDate, kTime, 0, false, nullptr, L"19700101 000112"},
        TextCase{"below", Unix(70.4), kDate, kTime, 0, false, nullptr, L"19700101 000110"},
        // The fraction follows every seconds field of the time format.
        TextCase{"colons", Unix(70.5), kDate, L"%H:%M:%S", 2, false, nullptr,
                 L"19700101 00:01:10.50"},
        TextCase{"twice", Unix(70.25), L"", L"%S-%S", 1, false, nullptr, L"10.3-10.3"},
        TextCase{"noSeconds", Unix(70.5), L"", L"%H%M", 3, false, nullptr, L"0001"},
        TextCase{"leadingS", Unix(70.5), L"", L"S%S", 3, false, nullptr, L"S10.500"},
        TextCase{"hashS", Unix(70.5), L"", L"%#S", 3, false, nullptr, L"10.500"},
        TextCase{"percentS", Unix(70.5), L"", L"%%S", 3, false, nullptr, L"%S.500"},
        TextCase{"notInDate", Unix(70.5), L"%S", L"%M", 3, false, nullptr, L"10 01"},
        // Composition.
        TextCase{"timeFirst", Unix(70.5), kDate, kTime, 0, true, nullptr, L"000110 19700101"},
        TextCase{"emptyDate", Unix(70.5), L"", L"%H", 0, false, nullptr, L"00"},
        TextCase{"emptyTime", Unix(70.5), kDate, L"", 3, false, L"UTC", L"19700101"},
        TextCase{"emptyBoth", Unix(70.5), L"", L"", 0, false, nullptr, L""},
        TextCase{"suffix", Unix(70.5), kDate, kTime, 3, false, L"UTC", L"19700101 000110.500 UTC"},
        TextCase{"emptySuffix", Unix(70.5), kDate, kTime, 0, false, L"", L"19700101 000110"},
        TextCase{"suffixFirst", Unix(70.5), kDate, kTime, 0, true, L"UTC", L"000110 UTC 19700101"},
        TextCase{"dateSuffix", Unix(0.0), L"_%m%d%Y", L"", 0, false, nullptr, L"_01011970"},
        // UTC carries no daylight-saving flag, so %z prints nothing.
        TextCase{"noOffset", Unix(70.5), L"", L"%H%z", 0, false, nullptr, L"00"},
        TextCase{"unicode", Unix(70.5), L"%Y\u5E74", L"", 0, false, nullptr, L"1970\u5E74"},
        // The full seconds reach the system library: no wrap in 2038.
        TextCase{"y2038", Unix(2147483648.0), kDate, kTime, 0, false, nullptr, L"20380119 031408"},
        TextCase{"y2040", Unix(2208988800.0), kDate, kTime, 3, false, nullptr,
                 L"20400101 000000.000"},
        TextCase{"y1901", Unix(-2147483649.0), kDate, kTime, 0, false, nullptr, L"19011213 204551"},
        // Before 1970 the digits show the fraction above the whole second.
        TextCase{"beforeFraction", Unix(-0.5), kDate, kTime, 3, false, nullptr,
                 L"19691231 235959.500"},
        TextCase{"beforeCarry", Unix(-0.0001), kDate, kTime, 3, false, nullptr,
                 L"19700101 000000.000"},
        TextCase{"beforeNearest", Unix(-1.5), kDate, kTime, 0, false, nullptr, L"19691231 235958"},
        TextCase{"before1904", AbsTime(-86400), kDate, kTime, 0, false, nullptr,
                 L"19031231 000000"}),
    [](const testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

TEST(AbsTimeToString, EarliestGivesEmptyText) {
    EXPECT_EQ(Utc(AbsTime::Earliest, kDate, kTime, 3), L"");
    EXPECT_EQ(Utc(AbsTime::Earliest, nullptr, nullptr, 0), L"");
    // Not even the suffix is added: the earliest time gives empty text whatever the formats and
    // the order.
    EXPECT_EQ(Utc(AbsTime::Earliest, L"", L"", 0, true, L"x"), L"");
}

TEST(AbsTimeToString, TooManyDigitsFailFirst) {
    // The earliest time would otherwise give empty text, so the exception for it shows that the
    // digits are checked before that case is taken.
    for (const AbsTime& t : {Unix(70.5), AbsTime::Earliest}) {
        kwtest::ExpectThrowAt<kw::zul::exception::InvalidArgument>(
            [&] { AbsTimeToString(t, kDate, kTime, 4, 0, false, nullptr); }, kUnit, 574,
            "Invalid argument(s)");
    }
}

TEST(AbsTimeToString, DefaultFormats) {
    // This is 13 February 2009, 23:31:30 UTC. A null format stands for the default one, while an
    // empty format drops its part together with the space between the two.
    const AbsTime t = Unix(1234567890.0);
    EXPECT_EQ(Utc(t, kDate, nullptr, 0), L"20090213 " + Strftime("%X", 1234567890));
    EXPECT_EQ(Utc(t, nullptr, L"", 0), Strftime("%x", 1234567890));
    EXPECT_EQ(Utc(t, nullptr, nullptr, 0, true),
              Strftime("%X", 1234567890) + L" " + Strftime("%x", 1234567890));
    EXPECT_EQ(std::wstring(kw::zul::osdep::GetDefaultDateFormat().c_str()), L"%x");
    EXPECT_EQ(std::wstring(kw::zul::osdep::GetDefaultTimeFormat().c_str()), L"%X");
    EXPECT_EQ(std::wstring(kw::zul::osdep::GetDecimalPoint().c_str()), L".");
}

TEST(AbsTimeToString, LongResultIsComplete) {
    std::wstring format;
    std::wstring expected;
    // Three hundred years of four digits make 1200 characters, so a result cut off at a smaller
    // fixed buffer would differ.
    for (int i = 0; i < 300; ++i) {
        format += L"%Y";
        expected += L"1970";
    }
    EXPECT_EQ(Utc(Unix(5.0), format.c_str(), L"", 0), expected);
}

TEST(AbsTimeToString, UnrepresentableTimesThrow) {
    struct Case {
        int32_t zone;
        // UTC and local time fail at different lines, so the line also shows which of the two
        // conversions was taken.
        int32_t line;
    } cases[] = {{0, 143}, {1, 104}};
    for (const auto& c : cases) {
        for (const AbsTime& t : {AbsTime::Latest, AbsTime(0x80000000u, 1u, 0u, 0u)}) {
            kwtest::ExpectThrowAt<kw::zul::exception::OutOfRange>(
                [&] { AbsTimeToString(t, kDate, kTime, 0, c.zone, false, nullptr); }, kUnit, c.line,
                "Out of range");
        }
    }
}

// Runs with the time zone set to three hours east of UTC, restored afterwards.
class AbsTimeToStringLocal : public testing::Test {
protected:
    void SetUp() override {
        const char* old = getenv("TZ");
        // Kept apart from the value, because an unset TZ and an empty one mean different things to
        // the C library.
        hadZone_ = old != nullptr;
        if (hadZone_) {
            // Copied now, since the setenv call below may invalidate the pointer that getenv
            // returned.
            oldZone_ = old;
        }
        // POSIX counts the offset westward, so -3 lies three hours east of UTC; KWT is the name
        // that %Z prints.
        setenv("TZ", "KWT-3", 1);
        // Makes the C library take over the new value; localtime_r is not required to look at TZ
        // by itself.
        tzset();
    }
    void TearDown() override {
        if (hadZone_) {
            setenv("TZ", oldZone_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    bool hadZone_ = false;
    std::string oldZone_;
};

TEST_F(AbsTimeToStringLocal, NonZeroZoneIsLocalTime) {
    const String local = AbsTimeToString(Unix(70.5), kDate, L"%H%M%S %Z", 3, 1, false, nullptr);
    EXPECT_EQ(std::wstring(local.c_str()), L"19700101 030110.500 KWT");
    // The zone is not an offset: -5 gives the same three hours east as 1 does, and without digits
    // 70.5 rounds to the even second 10.
    const String alsoLocal = AbsTimeToString(Unix(70.5), kDate, kTime, 0, -5, false, nullptr);
    EXPECT_EQ(std::wstring(alsoLocal.c_str()), L"19700101 030110");
    // Zero still means UTC while TZ names another zone.
    const String utc = AbsTimeToString(Unix(70.5), kDate, kTime, 0, 0, false, nullptr);
    EXPECT_EQ(std::wstring(utc.c_str()), L"19700101 000110");
}

}  // namespace
