// Tests of kw::zul::AbsTime: layout, fixed-point arithmetic, double
// conversions, epoch and unit conversions, rounding and the status rules.
#include "kw/zul/AbsTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <ostream>
#include <string>

namespace {

using kw::zul::AbsTime;

// The two failure codes expected in the status checks below: kBad for a mode, year or unit that is
// not accepted, kRange for a result that overflows, leaves the bounds or changes sign.
constexpr int32_t kBad = AbsTime::kBadArgument;
constexpr int32_t kRange = AbsTime::kOutOfRange;

// Builds a time from its two 64-bit halves; its value is seconds + fraction / 2^64. The seconds
// become unsigned before the shift, so a negative number passes on its two's complement bits:
// Make(-1, 0xC000000000000000) is -0.25 s. The constructor takes the words from most to least
// significant.
AbsTime Make(int64_t seconds, uint64_t fraction = 0) {
    const auto s = static_cast<uint64_t>(seconds);
    return AbsTime(static_cast<uint32_t>(s >> 32), static_cast<uint32_t>(s),
                   static_cast<uint32_t>(fraction >> 32), static_cast<uint32_t>(fraction));
}

// Goes through the two-double constructor, so the tests that use it also depend on the conversion
// checked in ExactConversionFromDoubles.
AbsTime Seconds(double s) { return AbsTime(s, 0.0); }

// The (seconds, fraction) fields as the words give them.
struct Fields {
    // The floor of the time, not its truncation: -0.25 s is held as seconds -1 plus a fraction of
    // 0.75, because the fraction is unsigned and counts upwards.
    int64_t seconds;
    uint64_t fraction;
};

// Reads the value through GetWords instead of its memory, so tests built on it do not depend on
// how the object is laid out. The words are joined as unsigned and the sign is restored by the
// last cast.
Fields Split(const AbsTime& t) {
    uint32_t w3, w2, w1, w0;
    t.GetWords(w3, w2, w1, w0);
    return {static_cast<int64_t>((static_cast<uint64_t>(w3) << 32) | w2),
            (static_cast<uint64_t>(w1) << 32) | w0};
}

// A macro rather than a function, so that a failure is reported at the line of the test that used
// it. The time is evaluated once, and the do/while makes the expansion a single statement.
#define EXPECT_FIELDS(t, s, f)         \
    do {                               \
        const Fields got_ = Split(t);  \
        EXPECT_EQ(got_.seconds, (s));  \
        EXPECT_EQ(got_.fraction, (f)); \
    } while (0)

// Half a second as a fraction: 2^63 out of 2^64.
constexpr uint64_t kHalf = uint64_t{1} << 63;

TEST(AbsTimeLayout, SixteenBytesFractionFirst) {
    static_assert(sizeof(AbsTime) == 16);
    static_assert(AbsTime::Earliest < AbsTime::Latest);  // usable in constant expressions
    const AbsTime t(0u, 5u, 0x80000000u, 0u);
    uint64_t raw[2];
    // Copying the bytes out is the defined way to look at the representation. The low half of the
    // 128-bit value, the fraction, must come first in memory and the seconds second.
    std::memcpy(raw, &t, sizeof raw);
    EXPECT_EQ(raw[0], kHalf);
    EXPECT_EQ(raw[1], 5u);
    EXPECT_EQ(t.ToDouble(), 5.5);
    uint32_t w3, w2, w1, w0;
    t.GetWords(w3, w2, w1, w0);
    EXPECT_EQ(w3, 0u);
    EXPECT_EQ(w2, 5u);
    EXPECT_EQ(w1, 0x80000000u);
    EXPECT_EQ(w0, 0u);
}

TEST(AbsTimeLayout, ConstantsAndConstructors) {
    // The range runs from -2^63 s to 2^63 - 2^-64 s, one lowest bit short of 2^63.
    EXPECT_FIELDS(AbsTime::Earliest, std::numeric_limits<int64_t>::min(), 0u);
    EXPECT_FIELDS(AbsTime::Latest, std::numeric_limits<int64_t>::max(), ~uint64_t{0});
    EXPECT_TRUE(AbsTime().IsZero());
    EXPECT_TRUE(AbsTime::Zero().IsZero());
    EXPECT_FIELDS(AbsTime(-7), -7, 0u);
    // The unsigned constructor must not extend the sign: the seconds are 4294967295, not -1.
    EXPECT_FIELDS(AbsTime(0xFFFFFFFFu), 0xFFFFFFFF, 0u);
    AbsTime copy = AbsTime::Latest;
    EXPECT_EQ(copy, AbsTime::Latest);
    copy = AbsTime(3);
    EXPECT_EQ(copy, AbsTime(3));
}

TEST(AbsTimeCompare, SignedOrderOfTheWholeValue) {
    // Strictly ascending, so comparing two indices gives the expected answer for the two values.
    // -1.0 and -0.25 both have seconds -1 and differ just in the fraction, which must therefore be
    // compared as unsigned after the signed seconds.
    const AbsTime ordered[] = {AbsTime::Earliest, Seconds(-1.5), Seconds(-1.0),
                               Seconds(-0.25),    AbsTime(),     Make(0, 1),
                               Seconds(0.5),      Seconds(1.0),  AbsTime::Latest};
    for (size_t i = 0; i < std::size(ordered); ++i) {
        for (size_t j = 0; j < std::size(ordered); ++j) {
            EXPECT_EQ(ordered[i] < ordered[j], i < j) << i << " " << j;
            EXPECT_EQ(ordered[i] > ordered[j], i > j) << i << " " << j;
            EXPECT_EQ(ordered[i] <= ordered[j], i <= j) << i << " " << j;
            EXPECT_EQ(ordered[i] >= ordered[j], i >= j) << i << " " << j;
            EXPECT_EQ(ordered[i] == ordered[j], i == j) << i << " " << j;
            EXPECT_EQ(ordered[i] != ordered[j], i != j) << i << " " << j;
        }
    }
}

TEST(AbsTimeArithmetic, AdditionCarriesAndWraps) {
    AbsTime t = Seconds(0.75);
    // The fractions add up to 1.25 s, so the sum carries one into the seconds and leaves a
    // quarter, 2^62. The subtraction that follows has to borrow the other way.
    t += Seconds(0.5);
    EXPECT_FIELDS(t, 1, uint64_t{1} << 62);
    t -= Seconds(1.5);
    EXPECT_EQ(t, Seconds(-0.25));
    EXPECT_EQ(Seconds(2.0) - Seconds(3.5), Seconds(-1.5));

    AbsTime wrap = AbsTime::Latest;
    // Increment adds the lowest bit, 2^-64 s, not a second. From Latest that carries through all
    // the bits into the sign and gives Earliest, without any error being reported.
    ++wrap;
    EXPECT_EQ(wrap, AbsTime::Earliest);
    wrap -= Make(0, 1);
    EXPECT_EQ(wrap, AbsTime::Latest);
}

TEST(AbsTimeArithmetic, Multiplication) {
    // A full product has 128 fraction bits; the result keeps bits 64 to 191 and rounds by bit 63.
    // Rounding goes by magnitude: minus one lowest bit times 0.5 stays minus one, where adding a
    // half to the signed product would give 0. Similarly, 2^62 * 4 is 2^64 s, whose single set bit
    // lies above the kept ones, so the result is 0.
    struct Case {
        AbsTime a, b, product;
    } cases[] = {
        {Seconds(1.5), Seconds(1.5), Seconds(2.25)},
        {Seconds(-1.5), Seconds(2.0), Seconds(-3.0)},
        {Seconds(-1.5), Seconds(-2.0), Seconds(3.0)},
        // 0.1 is 0x1.999999999999Ap-4, so ten of it exceed 1 by a little.
        {Seconds(10.0), Seconds(0.1), Make(1, 0x400)},
        // Half of the lowest bit rounds up; less than half is dropped.
        {Make(0, 1), Seconds(0.5), Make(0, 1)},
        {Make(0, 1), Make(0, 1), AbsTime()},
        {-Make(0, 1), Seconds(0.5), -Make(0, 1)},
        // Bits above 191 of the product are lost without notice.
        {Seconds(0x1p62), Seconds(4.0), AbsTime()},
        {AbsTime::Earliest, AbsTime(1), AbsTime::Earliest},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a * c.b, c.product) << c.a.ToDouble() << " * " << c.b.ToDouble();
        // The compound operator works on a copy and must agree with the binary one, including in
        // the rows that round or overflow.
        AbsTime inPlace = c.a;
        inPlace *= c.b;
        EXPECT_EQ(inPlace, c.product);
    }
}

TEST(AbsTimeArithmetic, DivisionWithRemainder) {
    // The quotient truncates towards zero and the remainder takes the dividend's sign. The
    // remainder is that of the raw integers after the dividend was shifted up by 64 bits, so it is
    // not a - q * b in seconds: for 1 / 3 that difference is 2^-64 s, but the remainder reads as 1
    // s. For 1 / 0.75 the raw division is 2^128 / (3 * 2^62), which leaves 2^62, a quarter second.
    struct Case {
        AbsTime a, b, quotient, remainder;
    } cases[] = {
        {Seconds(3.0), Seconds(2.0), Seconds(1.5), AbsTime()},
        {Seconds(-3.0), Seconds(2.0), Seconds(-1.5), AbsTime()},
        {Seconds(3.0), Seconds(-2.0), Seconds(-1.5), AbsTime()},
        {Seconds(-3.0), Seconds(-2.0), Seconds(1.5), AbsTime()},
        // 2^128 / (3 * 2^64): quotient 2^64 / 3 truncated, remainder 2^64.
        {AbsTime(1), AbsTime(3), Make(0, 0x5555555555555555), AbsTime(1)},
        {AbsTime(-1), AbsTime(3), -Make(0, 0x5555555555555555), AbsTime(-1)},
        // Divisors with a fraction take the long division.
        {Seconds(5.5), Seconds(0.25), Seconds(22.0), AbsTime()},
        {Seconds(-5.5), Seconds(0.25), Seconds(-22.0), AbsTime()},
        {AbsTime(1), Seconds(0.75), Make(1, 0x5555555555555555), Make(0, uint64_t{1} << 62)},
        {AbsTime(), Seconds(0.75), AbsTime(), AbsTime()},
    };
    for (const auto& c : cases) {
        AbsTime q, r;
        AbsTime::Divide(c.a, c.b, q, r);
        EXPECT_EQ(q, c.quotient) << c.a.ToDouble() << " / " << c.b.ToDouble();
        EXPECT_EQ(r, c.remainder) << c.a.ToDouble() << " / " << c.b.ToDouble();
        AbsTime inPlace = c.a;
        inPlace /= c.b;
        EXPECT_EQ(inPlace, c.quotient);
    }
}

TEST(AbsTimeArithmetic, WholeAndFractionalDivisorsAgree) {
    // Halving an even dividend and the divisor keeps the quotient, so the
    // long division (divisor 3.5 s) must give what the whole-second
    // division (divisor 7 s) gives.
    const AbsTime evenDividends[] = {Make(123456789, 0x0123456789ABCDEE), Seconds(-98765.4321),
                                     AbsTime::Latest & ~Make(0, 1), AbsTime::Earliest, Make(-3, 6)};
    // The dividends need a clear lowest bit, or the shift by one would drop it and the two
    // quotients could differ. Hence the mask on Latest.
    for (const AbsTime& a : evenDividends) {
        AbsTime q1, r1, q2, r2;
        AbsTime::Divide(a >> 1, Seconds(3.5), q1, r1);
        AbsTime::Divide(a, AbsTime(7), q2, r2);
        // Just the quotients are compared: halving dividend and divisor also halves the remainder,
        // so r1 and r2 differ unless both are 0.
        EXPECT_EQ(q1, q2) << a.ToDouble();
    }
}

// Nothing is expected of the quotient or remainder here. The test passes by reaching its end,
// since an integer division by zero in the processor would kill the whole test program on common
// platforms.
TEST(AbsTimeArithmetic, ZeroDivisorDoesNotTrap) {
    AbsTime q, r;
    AbsTime::Divide(AbsTime(1), AbsTime(), q, r);
    AbsTime t(5);
    t /= AbsTime();
    SUCCEED();
}

TEST(AbsTimeBits, OperationsOnTheWholeInteger) {
    // The operators treat seconds and fraction as one 128-bit integer: the seconds give 1 & 1, the
    // fractions binary .11 & .01, together 1.25.
    EXPECT_EQ(Seconds(1.75) & Seconds(1.25), Seconds(1.25));
    EXPECT_FIELDS(~AbsTime(), -1, ~uint64_t{0});
    EXPECT_EQ(-Seconds(2.25), Seconds(-2.25));
    // Earliest has no positive counterpart in the range, so negation wraps back to it, as in any
    // two's complement integer.
    EXPECT_EQ(-AbsTime::Earliest, AbsTime::Earliest);
    AbsTime t;
    ++t;
    EXPECT_FIELDS(t, 0, 1u);
    EXPECT_EQ(AbsTime(1) << 1, AbsTime(2));
    // The lowest bit of the seconds has to cross into the top bit of the fraction; the left shift
    // above moves a bit within the seconds alone.
    EXPECT_EQ(AbsTime(1) >> 1, Seconds(0.5));
    EXPECT_EQ(AbsTime(-4) >> 1, AbsTime(-2));  // arithmetic
    // The sign bit fills all 128 positions, giving -1 as a raw integer, which is -2^-64 s.
    EXPECT_EQ(AbsTime::Earliest >> 127, ~AbsTime());
    EXPECT_EQ(AbsTime(3) >> 128, AbsTime(3));  // counts modulo 128
    EXPECT_EQ(AbsTime(-4) >> 129, AbsTime(-2));
    EXPECT_EQ(AbsTime(3) << 129, AbsTime(6));
    // The lowest bit ends up as the sign bit, the farthest distance a shift can move it.
    EXPECT_EQ(Make(0, 1) << 127, AbsTime::Earliest);
}

TEST(AbsTimeBits, Tests) {
    EXPECT_TRUE(AbsTime().IsZero());
    EXPECT_FALSE(Make(0, 1).IsZero());
    EXPECT_FALSE(Make(1, 0).IsZero());
    EXPECT_TRUE(Seconds(-0.25).IsNegative());
    EXPECT_FALSE(AbsTime().IsNegative());
    EXPECT_TRUE(AbsTime(3).IsOdd());
    // The half second plays no part: the seconds field is 3.
    EXPECT_TRUE(Seconds(3.5).IsOdd());
    EXPECT_FALSE(Make(2, 1).IsOdd());    // the seconds' lowest bit, not the value's
    EXPECT_TRUE(Seconds(-0.5).IsOdd());  // seconds -1
}

TEST(AbsTimeDouble, ToDouble) {
    // Latest needs 127 significant bits and a double holds 53, so it rounds up to 2^63, a value
    // just outside the range. Converting that back would saturate to Latest again.
    struct Case {
        AbsTime t;
        double d;
    } cases[] = {
        {AbsTime(0u, 5u, 0x80000000u, 0u), 5.5},
        {Seconds(-0.25), -0.25},
        {AbsTime(), 0.0},
        {Make(0, 1), 0x1p-64},
        {AbsTime::Earliest, -0x1p63},
        {AbsTime::Latest, 0x1p63},
        {Make(-1, 0), -1.0},
        {Make(3, 0x5555555555555555), 3.0 + 1.0 / 3.0},
    };
    for (const auto& c : cases) {
        // Exact equality is meant: a result one step away from the expected double fails, also for
        // 3 + 1/3, where both halves contribute bits.
        EXPECT_EQ(c.t.ToDouble(), c.d);
    }
}

TEST(AbsTimeDouble, ExactConversionFromDoubles) {
    // NaN saturates by its sign bit like an infinity, so the table holds it in both signs.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        // Two addends in seconds, each of any size and sign, despite the second one's name: 123.0
        // and -0.75 give 122.25, that is seconds 122 and fraction 2^62. The largest double below
        // 2^63 is 2^63 - 1024, which is why the rows at the upper end use offsets near 1024:
        // adding 1023.5 gives 2^63 - 0.5, still in range.
        double seconds, fraction;
        int64_t s;
        uint64_t f;
    } cases[] = {
        {1.0, 0.5, 1, kHalf},
        {-0.25, 0.0, -1, 0xC000000000000000},
        {0x1p-64, 0.0, 0, 1},
        {0x1p-65, 0.0, 0, 0},  // below the lowest bit
        {std::numeric_limits<double>::denorm_min(), 0.0, 0, 0},
        {-0.0, 0.0, 0, 0},
        {0x1p62, 0.0, int64_t{1} << 62, 0},
        {-0x1p62, -0x1p62, std::numeric_limits<int64_t>::min(), 0},
        {123.0, -0.75, 122, uint64_t{1} << 62},
        // Doubles beyond the value's range saturate by sign; -2^63 is Earliest.
        {inf, 0.0, std::numeric_limits<int64_t>::max(), ~uint64_t{0}},
        {-inf, 0.0, std::numeric_limits<int64_t>::min(), 0},
        {nan, 0.0, std::numeric_limits<int64_t>::max(), ~uint64_t{0}},
        {-nan, 0.0, std::numeric_limits<int64_t>::min(), 0},
        {0x1p63, 0.0, std::numeric_limits<int64_t>::max(), ~uint64_t{0}},
        {-0x1p63, 0.0, std::numeric_limits<int64_t>::min(), 0},
        {1e300, 0.0, std::numeric_limits<int64_t>::max(), ~uint64_t{0}},
        {-1e300, 0.0, std::numeric_limits<int64_t>::min(), 0},
        {std::nextafter(0x1p63, 0.0), 0.0, std::numeric_limits<int64_t>::max() - 1023, 0},
        // A part that does not fit decides, whatever the other part.
        {0x1p63, 0.5, std::numeric_limits<int64_t>::max(), ~uint64_t{0}},
        {inf, -1.0, std::numeric_limits<int64_t>::max(), ~uint64_t{0}},
        {-0x1p64, 0.5, std::numeric_limits<int64_t>::min(), 0},
        {-inf, 1.0, std::numeric_limits<int64_t>::min(), 0},
        {0.25, nan, std::numeric_limits<int64_t>::max(), ~uint64_t{0}},
        {0.25, -0x1p64, std::numeric_limits<int64_t>::min(), 0},
        // A sum that passes either end stays there; one that comes back in is exact.
        {std::nextafter(0x1p63, 0.0), 2048.0, std::numeric_limits<int64_t>::max(), ~uint64_t{0}},
        {std::nextafter(0x1p63, 0.0), 1023.5, std::numeric_limits<int64_t>::max(), kHalf},
        {-std::nextafter(0x1p63, 0.0), -1024.0, std::numeric_limits<int64_t>::min(), 0},
        {-std::nextafter(0x1p63, 0.0), -1025.0, std::numeric_limits<int64_t>::min(), 0},
        {-0x1p63, 0.5, std::numeric_limits<int64_t>::min(), kHalf},
        {-0x1p63, -0.5, std::numeric_limits<int64_t>::min(), 0},
        {0x1p62, 0x1p62, std::numeric_limits<int64_t>::max(), ~uint64_t{0}},
        {1e300, -1e300, std::numeric_limits<int64_t>::max(), ~uint64_t{0}},
    };
    for (const auto& c : cases) {
        // Names the row in failure messages, since the macro's own message shows just the fields
        // that differ.
        SCOPED_TRACE(testing::Message() << c.seconds << " + " << c.fraction);
        EXPECT_FIELDS(AbsTime(c.seconds, c.fraction), c.s, c.f);
    }
    // 0.1 is converted exactly, bits below 2^-64 dropped.
    EXPECT_FIELDS(AbsTime(0.1, 0.0), 0, 0x1999999999999A00);
}

TEST(AbsTimeDouble, StoredSecondsAndFractionRoundTrip) {
    // The form a stored time takes: whole seconds as a double, then the fraction.
    const AbsTime times[] = {AbsTime::Earliest, AbsTime(), Seconds(3.5e9 + 0.125), Seconds(-12.5),
                             AbsTime(2082844800)};
    for (const AbsTime& t : times) {
        // The two getters split the time and the constructor adds the parts again; -12.5 goes
        // through -13.0 and 0.5. The samples are chosen so that both parts are exact as doubles.
        // Seconds needing more than 53 bits, or a finer fraction, would not come back unchanged.
        const AbsTime back(static_cast<double>(t.GetRoundedSeconds()), t.GetFractionalSeconds());
        EXPECT_EQ(back, t) << t.ToDouble();
    }
}

// One row of an epoch or unit conversion: direction, epoch year or unit code,
// the value before and after, and the status after a start of 0.
struct ConversionCase {
    int32_t direction, argument;
    AbsTime in, out;
    int32_t status;
};

using Conversion = void (*)(int32_t, int32_t, AbsTime&, int32_t&);

// Runs a conversion over its rows. The status starts from 0 for each row, because a failure left
// over from the previous one would be kept and hide this row's result.
void ExpectConversions(Conversion convert, std::initializer_list<ConversionCase> cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.direction << " " << c.argument);
        AbsTime t = c.in;
        int32_t status = 0;
        convert(c.direction, c.argument, t, status);
        // The value is checked on failure too: a rejected argument leaves it as it was, while an
        // overflow stores the wrapped result and reports kRange.
        EXPECT_EQ(t, c.out);
        EXPECT_EQ(status, c.status);
    }
}

// Direction 1 adds the distance from 1904 to the start of the given year, other directions
// subtract it. For 1970 that is 66 * 365 + 17 leap days = 24107 days, or 2082844800 s; for years
// before 1904 it is negative. Adding it to Latest wraps the seconds to INT64_MIN + 2082844799 with
// the fraction untouched.
TEST(AbsTimeEpoch, ShiftEpoch) {
    ExpectConversions(
        &AbsTime::ShiftEpoch,
        {
            {2, 1970, AbsTime(2082844800), AbsTime(), 0},
            {1, 1970, AbsTime(), AbsTime(2082844800), 0},
            {1, 1601, AbsTime(), Make(-9561628800), 0},
            {2, 1601, AbsTime(), Make(9561628800), 0},
            {1, 1, AbsTime(), Make(-60052752000), 0},
            {3, 1, Make(-60052752000), AbsTime(), 0},  // any direction but 1 goes back
            {1, 2000, AbsTime(5), AbsTime(5), kBad},
            {1, 0, AbsTime(5), AbsTime(5), kBad},
            // Overflow: the sign changes although the offset had the value's sign.
            {1, 1970, AbsTime::Latest, Make(INT64_MIN + 2082844799, ~uint64_t{0}), kRange},
            {1, 1601, AbsTime::Earliest, Make(INT64_MAX - 9561628799), kRange},
            // Offsets of the other sign never overflow.
            {2, 1970, Make(INT64_MIN + 2082844800), AbsTime::Earliest, 0},
        });
}

// Direction 2 turns seconds into a count of the unit, direction 1 turns a count into seconds.
// Whether that multiplies or divides depends on the unit: direction 2 divides for days (86400 to
// 1) but multiplies for milliseconds (-0.25 to -250). Overflow arises when multiplying: 60 * 2^58
// is 15 * 2^60, which read as signed seconds is -2^60.
TEST(AbsTimeUnits, ScaleUnits) {
    ExpectConversions(
        &AbsTime::ScaleUnits,
        {
            {2, AbsTime::kUnit100Nanoseconds, AbsTime(1), AbsTime(10000000), 0},
            {1, AbsTime::kUnitMicroseconds, AbsTime(1500000), Seconds(1.5), 0},
            {2, AbsTime::kUnitDays, AbsTime(86400), AbsTime(1), 0},
            {1, AbsTime::kUnitDays, AbsTime(2), AbsTime(172800), 0},
            {2, AbsTime::kUnitHours, AbsTime(5400), Seconds(1.5), 0},
            {1, AbsTime::kUnitMinutes, AbsTime(-3), AbsTime(-180), 0},
            {2, AbsTime::kUnitMilliseconds, Seconds(-0.25), AbsTime(-250), 0},
            {2, AbsTime::kUnitNanoseconds, AbsTime(3), AbsTime(3000000000u), 0},
            {2, AbsTime::kUnitPicoseconds, AbsTime(1), Make(1000000000000), 0},
            {2, AbsTime::kUnitFemtoseconds, AbsTime(1), Make(1000000000000000), 0},
            {2, AbsTime::kUnitAttoseconds, AbsTime(1), Make(1000000000000000000), 0},
            {1, AbsTime::kUnitAttoseconds, Make(1000000000000000000), AbsTime(1), 0},
            {2, AbsTime::kUnitSeconds, Seconds(1.25), Seconds(1.25), 0},
            {1, AbsTime::kUnitSeconds, Seconds(1.25), Seconds(1.25), 0},
            {2, 0, AbsTime(1), AbsTime(1), kBad},
            {2, 919263160, AbsTime(1), AbsTime(1), kBad},
            // 60 * 2^58 s changes the sign.
            {1, AbsTime::kUnitMinutes, Make(int64_t{1} << 58), Make(int64_t{15} << 60), kRange},
            // 10^19 s does not fit the seconds.
            {2, AbsTime::kUnitAttoseconds, AbsTime(10),
             Make(static_cast<int64_t>(10000000000000000000ull)), kRange},
        });
}

TEST(AbsTimeUnits, DivisionTruncatesBelowTheLowestBit) {
    AbsTime t(1);
    int32_t status = 0;
    AbsTime::ScaleUnits(1, AbsTime::kUnitMicroseconds, t, status);
    // The exact quotient is 18446744073709.55, so rounding to nearest would give a last digit of
    // 10 rather than 09 and fail here.
    EXPECT_FIELDS(t, 0, 18446744073709u);  // 2^64 / 10^6 truncated
    EXPECT_EQ(status, 0);
}

struct RoundCase {
    int32_t mode;
    double in;
    double out;
    int32_t status;
};

// A stable name from the mode and the input: Nearest_minus2p5 for mode 1 of
// -2.5 seconds. gtest names the cases by it and ctest by its print.
std::string RoundCaseName(const RoundCase& c) {
    // Indexed by mode. A mode outside the table gets its number instead, so the case for mode 5 is
    // called Mode5.
    static const char* const kModes[] = {"Mode0", "Nearest", "Truncate", "Ceiling", "Floor"};
    std::string name = c.mode >= 0 && c.mode < 5 ? kModes[c.mode] : "Mode" + std::to_string(c.mode);
    char number[32];
    // Seven digits keep 2.500001 and 2.499999 apart from 2.5. With the default six, all three
    // would print as 2.5, and gtest refuses two cases of one suite with the same name.
    std::snprintf(number, sizeof number, "%.7g", c.in);
    name += '_';
    for (const char* p = number; *p != '\0'; ++p) {
        // gtest accepts just letters, digits and underscores in a case name, so the sign and the
        // point are spelled out.
        if (*p == '-') {
            name += "minus";
        } else if (*p == '.') {
            name += 'p';
        } else {
            // Copied as it stands, so inputs must print without an exponent: the plus sign of
            // 1e+10 would make the name invalid.
            name += *p;
        }
    }
    return name;
}

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of RoundCase.
// Without it the case would be printed as raw bytes, including padding whose content is not fixed.
void PrintTo(const RoundCase& c, std::ostream* os) { *os << RoundCaseName(c); }

class AbsTimeRound : public testing::TestWithParam<RoundCase> {};

TEST_P(AbsTimeRound, ModesAndStatus) {
    const RoundCase& c = GetParam();
    AbsTime t = Seconds(c.in);
    int32_t status = 0;
    // The bounds are the whole range, upper one first, so kRange can come here just from the rule
    // on changed signs.
    AbsTime::Round(c.mode, AbsTime::Latest, AbsTime::Earliest, t, status);
    EXPECT_EQ(t, Seconds(c.out));
    EXPECT_EQ(status, c.status);
}

// The sign rule does not apply to truncation: -0.7 becomes 0 with status 0 in mode 2, but with
// kRange in mode 3. Ties go to the even second on both sides of zero, so 2.5 gives 2, 3.5 gives 4
// and -2.5 gives -2.
INSTANTIATE_TEST_SUITE_P(
    Cases, AbsTimeRound,
    testing::Values(
        // Nearest, ties to the even second.
        RoundCase{1, 2.5, 2, 0}, RoundCase{1, 3.5, 4, 0}, RoundCase{1, -2.5, -2, 0},
        RoundCase{1, -3.5, -4, 0}, RoundCase{1, 2.500001, 3, 0}, RoundCase{1, 2.499999, 2, 0},
        RoundCase{1, -2.7, -3, 0}, RoundCase{1, 7.0, 7, 0}, RoundCase{1, 0.5, 0, 0},
        // A negative input that rounds to 0 has changed its sign.
        RoundCase{1, -0.3, 0, kRange}, RoundCase{1, -0.5, 0, kRange}, RoundCase{1, -0.7, -1, 0},
        // Ceiling, floor, truncation.
        RoundCase{3, -0.7, 0, kRange}, RoundCase{4, -0.7, -1, 0}, RoundCase{2, -0.7, 0, 0},
        RoundCase{3, 2.1, 3, 0}, RoundCase{3, 2.0, 2, 0}, RoundCase{3, -2.1, -2, 0},
        RoundCase{4, 2.9, 2, 0}, RoundCase{4, -2.1, -3, 0}, RoundCase{4, -2.0, -2, 0},
        RoundCase{2, 2.9, 2, 0}, RoundCase{2, -2.9, -2, 0},
        // Unknown modes leave the value truncated.
        RoundCase{5, -2.9, -2, kBad}, RoundCase{0, 2.9, 2, kBad}),
    [](const testing::TestParamInfo<RoundCase>& info) { return RoundCaseName(info.param); });

TEST(AbsTimeRoundRange, ResultMustLieWithinTheBounds) {
    // The rounded result is tested, not the input, and the bounds themselves are allowed: 10.5
    // with an upper bound of 10 passes when truncated to 10 and fails when raised to 11. A result
    // outside the bounds is still stored, not clamped.
    struct Case {
        int32_t mode;
        AbsTime in, upper, lower, out;
        int32_t status;
    } cases[] = {
        {2, Seconds(10.5), AbsTime(10), AbsTime(0), AbsTime(10), 0},
        {1, Seconds(10.5), AbsTime(10), AbsTime(0), AbsTime(10), 0},
        {3, Seconds(10.5), AbsTime(10), AbsTime(0), AbsTime(11), kRange},
        {4, Seconds(-0.5), AbsTime(10), AbsTime(0), AbsTime(-1), kRange},
        // The upper bound comes first among the arguments.
        {2, Seconds(5.0), AbsTime(0), AbsTime(10), AbsTime(5), kRange},
        // Past the largest value the ceiling wraps, which the sign rule sees.
        {3, AbsTime::Latest, AbsTime::Latest, AbsTime::Earliest, AbsTime::Earliest, kRange},
        {2, AbsTime::Latest, AbsTime::Latest, AbsTime::Earliest, Make(INT64_MAX), 0},
        {4, AbsTime::Earliest, AbsTime::Latest, AbsTime::Earliest, AbsTime::Earliest, 0},
    };
    for (const auto& c : cases) {
        AbsTime t = c.in;
        int32_t status = 0;
        AbsTime::Round(c.mode, c.upper, c.lower, t, status);
        EXPECT_EQ(t, c.out) << c.mode << " " << c.in.ToDouble();
        EXPECT_EQ(status, c.status) << c.mode << " " << c.in.ToDouble();
    }
}

TEST(AbsTimeStatus, FirstFailureIsKept) {
    int32_t status = 0;
    AbsTime t = Seconds(-0.7);
    // Mode 5 is unknown, so the value is truncated to 0 and the status becomes kBad.
    AbsTime::Round(5, AbsTime::Latest, AbsTime::Earliest, t, status);
    EXPECT_EQ(status, kBad);
    EXPECT_EQ(t, AbsTime());
    // The next call still runs, but its failure does not replace the first.
    t = Seconds(-0.7);
    // On its own this call would report kRange, as a negative input becomes 0. The value is still
    // written, so an earlier failure does not stop later calls from changing their argument.
    AbsTime::Round(3, AbsTime::Latest, AbsTime::Earliest, t, status);
    EXPECT_EQ(t, AbsTime());
    EXPECT_EQ(status, kBad);
    t = AbsTime(1);
    // A call that succeeds does not clear the earlier failure either, so a caller can run several
    // steps and check the status once at the end.
    AbsTime::ScaleUnits(2, AbsTime::kUnitMilliseconds, t, status);
    EXPECT_EQ(t, AbsTime(1000));
    EXPECT_EQ(status, kBad);

    // A positive status means success and is left alone until a failure.
    status = 7;
    AbsTime::ShiftEpoch(1, 1970, t, status);
    EXPECT_EQ(status, 7);
    // 1971 is not an accepted epoch year; the failure replaces the positive status, which counts
    // as success.
    AbsTime::ShiftEpoch(1, 1971, t, status);
    EXPECT_EQ(status, kBad);
}

TEST(AbsTimeSplit, FractionalAndRoundedSeconds) {
    // A fraction within 2^-52 of 1 is given as 0.0 and the seconds go up by one. For ~0 - 4096 the
    // fraction is 1 - 4097 / 2^64, which as a double is 1 - 2^-52 and so counts as whole; ~0 -
    // 8191 is exactly 1 - 2^-51 and stays. Latest cannot go up: its seconds stop at the maximum
    // instead of wrapping to the minimum.
    struct Case {
        AbsTime t;
        double fraction;
        int64_t seconds;
    } cases[] = {
        {Make(5, ~uint64_t{0}), 0.0, 6},  // the fraction rounds to a whole second
        {Make(5, kHalf), 0.5, 5},
        {Make(5, 0), 0.0, 5},
        {Seconds(1234.125), 0.125, 1234},
        {Make(5, ~uint64_t{0} - 2047), 0.0, 6},  // rounds to 1.0 as a double
        // 1 - 2^-52 is within the tolerance of 1; 1 - 2^-51 is kept.
        {Make(5, ~uint64_t{0} - 4096), 0.0, 6},
        {Make(5, ~uint64_t{0} - 8191), 1.0 - 0x1p-51, 5},
        {AbsTime::Earliest, 0.0, std::numeric_limits<int64_t>::min()},
        {AbsTime::Latest, 0.0, std::numeric_limits<int64_t>::max()},
        // Before 1904 the pair splits at the floor of the time.
        {Seconds(-0.25), 0.75, -1},
        {Make(-5, ~uint64_t{0}), 0.0, -4},
    };
    for (const auto& c : cases) {
        // Both getters must take the same decision about rounding up. If one did and the other did
        // not, the pair would be off by a whole second when added together again.
        EXPECT_EQ(c.t.GetFractionalSeconds(), c.fraction) << c.t.ToDouble();
        EXPECT_EQ(c.t.GetRoundedSeconds(), c.seconds) << c.t.ToDouble();
    }
}

}  // namespace
