// kw::zul::AbsTime, the library's time value: a signed 64.64 fixed-point count
// of seconds since 1 January 1904 UTC, with its arithmetic, rounding and the
// conversions between epochs and units.
#pragma once

#include <cstdint>

namespace kw::zul {

// The pair (fraction, seconds) is one two's-complement 128-bit integer v and
// the time is v / 2^64 seconds, so seconds is the floor of the time and the
// fraction is never negative. The layout (u64 fraction, then i64 seconds,
// 16 bytes) is relied on where times are stored.
//
// Arithmetic wraps silently. The conversion functions (ShiftEpoch,
// ScaleUnits, Round) report failures through a status argument instead of
// throwing: a status of 0 or more means success so far, and a status that is
// already negative is never overwritten, so a chain of calls reports its
// first failure. Nothing here throws.
class AbsTime {
public:
    // Status values written by the conversion functions.
    static constexpr int32_t kBadArgument = -50003;
    static constexpr int32_t kOutOfRange = -50175;

    // Directions: into the 1904-based seconds of this class, and out of them.
    static constexpr int32_t kToAbsTime = 1;
    static constexpr int32_t kFromAbsTime = 2;

    // Epoch years understood by ShiftEpoch.
    static constexpr int32_t kEpoch1601 = 1601;
    static constexpr int32_t kEpoch1970 = 1970;
    static constexpr int32_t kEpochYear1 = 1;

    // Unit codes understood by ScaleUnits.
    static constexpr int32_t kUnitAttoseconds = 919263159;
    static constexpr int32_t kUnitFemtoseconds = 919263162;
    static constexpr int32_t kUnitPicoseconds = 919263165;
    static constexpr int32_t kUnitNanoseconds = 919263168;
    static constexpr int32_t kUnit100Nanoseconds = 919263170;
    static constexpr int32_t kUnitMicroseconds = 919263171;
    static constexpr int32_t kUnitMilliseconds = 919263174;
    static constexpr int32_t kUnitSeconds = 919263177;
    static constexpr int32_t kUnitMinutes = 919263179;
    static constexpr int32_t kUnitHours = 919263181;
    static constexpr int32_t kUnitDays = 919263183;

    // Rounding modes understood by Round.
    static constexpr int32_t kRoundNearest = 1;  // ties to the even second
    static constexpr int32_t kRoundTruncate = 2;
    static constexpr int32_t kRoundCeiling = 3;
    static constexpr int32_t kRoundFloor = 4;

    static const AbsTime Earliest;  // -2^63 s
    static const AbsTime Latest;    // 2^63 s - 2^-64 s

    constexpr AbsTime() noexcept = default;
    // The four 32-bit words, most significant first: seconds high, seconds
    // low, fraction high, fraction low.
    constexpr AbsTime(uint32_t w3, uint32_t w2, uint32_t w1, uint32_t w0) noexcept
        : fraction_((static_cast<uint64_t>(w1) << 32) | w0),
          seconds_(static_cast<int64_t>((static_cast<uint64_t>(w3) << 32) | w2)) {}
    constexpr explicit AbsTime(int32_t seconds) noexcept : seconds_(seconds) {}
    constexpr explicit AbsTime(uint32_t seconds) noexcept : seconds_(seconds) {}
    // The exact sum of the two doubles, each converted exactly. Zero and
    // denormal doubles give 0; bits below 2^-64 s are dropped. Infinities,
    // not-a-numbers and magnitudes of 2^63 or more give Latest or Earliest by
    // sign (so -2^63 gives Earliest exactly) whatever the other double, and a
    // sum that passes either end stays at that end.
    AbsTime(double seconds, double fraction) noexcept;

    static constexpr AbsTime Zero() noexcept { return AbsTime(); }

    friend constexpr bool operator==(const AbsTime&, const AbsTime&) noexcept = default;
    friend constexpr bool operator<(const AbsTime& a, const AbsTime& b) noexcept {
        return a.seconds_ < b.seconds_ || (a.seconds_ == b.seconds_ && a.fraction_ < b.fraction_);
    }
    friend constexpr bool operator>(const AbsTime& a, const AbsTime& b) noexcept { return b < a; }
    friend constexpr bool operator<=(const AbsTime& a, const AbsTime& b) noexcept {
        return !(b < a);
    }
    friend constexpr bool operator>=(const AbsTime& a, const AbsTime& b) noexcept {
        return !(a < b);
    }

    constexpr AbsTime& operator+=(const AbsTime& b) noexcept { return Set(Raw() + b.Raw()); }
    constexpr AbsTime& operator-=(const AbsTime& b) noexcept { return Set(Raw() - b.Raw()); }
    friend constexpr AbsTime operator-(AbsTime a, const AbsTime& b) noexcept { return a -= b; }

    // Fixed-point product: the 256-bit product of the magnitudes, its bits
    // 64 to 191, rounded half up on bit 63, then the sign. Bits above 191 are
    // lost; callers detect overflow by the sign.
    AbsTime& operator*=(const AbsTime& b) noexcept;
    friend AbsTime operator*(AbsTime a, const AbsTime& b) noexcept { return a *= b; }

    // Fixed-point quotient, truncated: |dividend| * 2^64 divided by
    // |divisor|, negated when exactly one operand is negative. The remainder
    // is the raw 128-bit remainder of that division and takes the dividend's
    // sign. A zero divisor is outside the contract (it gives a meaningless
    // quotient, without trapping).
    AbsTime& operator/=(const AbsTime& divisor) noexcept;
    static void Divide(const AbsTime& dividend, const AbsTime& divisor, AbsTime& quotient,
                       AbsTime& remainder) noexcept;

    // Operations on the 128-bit integer. Shift counts are taken modulo 128;
    // the right shift is arithmetic.
    friend constexpr AbsTime operator&(const AbsTime& a, const AbsTime& b) noexcept {
        return FromRaw(a.Raw() & b.Raw());
    }
    constexpr AbsTime operator~() const noexcept { return FromRaw(~Raw()); }
    constexpr AbsTime operator-() const noexcept { return FromRaw(0 - Raw()); }
    // Adds one in the lowest bit (2^-64 s).
    constexpr AbsTime& operator++() noexcept { return Set(Raw() + 1); }
    constexpr AbsTime operator<<(uint32_t count) const noexcept {
        return FromRaw(Raw() << (count % 128));
    }
    constexpr AbsTime operator>>(uint32_t count) const noexcept {
        return FromRaw(static_cast<Uint128>(static_cast<Int128>(Raw()) >> (count % 128)));
    }

    constexpr bool IsZero() const noexcept { return seconds_ == 0 && fraction_ == 0; }
    constexpr bool IsNegative() const noexcept { return seconds_ < 0; }
    // The lowest bit of the whole seconds.
    constexpr bool IsOdd() const noexcept { return (seconds_ & 1) != 0; }

    constexpr void GetWords(uint32_t& w3, uint32_t& w2, uint32_t& w1, uint32_t& w0) const noexcept {
        const auto s = static_cast<uint64_t>(seconds_);
        w3 = static_cast<uint32_t>(s >> 32);
        w2 = static_cast<uint32_t>(s);
        w1 = static_cast<uint32_t>(fraction_ >> 32);
        w0 = static_cast<uint32_t>(fraction_);
    }

    // The value as a double: the magnitude's four words summed from the
    // highest down in extended precision, rounded to a double once, signed.
    double ToDouble() const noexcept;

    // Moves a time between the 1904 base and the epoch of year 1601, 1970 or
    // 1 (kToAbsTime: from that epoch to 1904; any other direction: back).
    // Another year sets kBadArgument and leaves the value; a sum that
    // overflows sets kOutOfRange and leaves the wrapped sum.
    static void ShiftEpoch(int32_t direction, int32_t epochYear, AbsTime& value,
                           int32_t& status) noexcept;
    // Converts a count of seconds into a count of the unit (kFromAbsTime) or
    // a count of the unit into seconds (any other direction). An unknown unit
    // sets kBadArgument and leaves the value; a multiplication that changes
    // the sign sets kOutOfRange.
    static void ScaleUnits(int32_t direction, int32_t unit, AbsTime& value,
                           int32_t& status) noexcept;
    // Rounds value to whole seconds in the given mode and checks that the
    // result lies in [lower, upper]. An unknown mode sets kBadArgument and
    // leaves the value truncated toward zero; a result out of the range, or
    // (in modes other than truncation) of another sign than the input, sets
    // kOutOfRange.
    static void Round(int32_t mode, const AbsTime& upper, const AbsTime& lower, AbsTime& value,
                      int32_t& status) noexcept;

    // The fraction as a double, or 0.0 when it rounds to a whole second.
    double GetFractionalSeconds() const noexcept;
    // The whole seconds (the floor of the time), one more when
    // GetFractionalSeconds gave 0.0 for a non-zero fraction, so that the pair
    // adds up to the time; Latest keeps the largest seconds value.
    int64_t GetRoundedSeconds() const noexcept;

private:
    using Uint128 = unsigned __int128;
    using Int128 = __int128;

    constexpr Uint128 Raw() const noexcept {
        return (static_cast<Uint128>(static_cast<uint64_t>(seconds_)) << 64) | fraction_;
    }
    static constexpr AbsTime FromRaw(Uint128 v) noexcept {
        AbsTime t;
        t.Set(v);
        return t;
    }
    constexpr AbsTime& Set(Uint128 v) noexcept {
        fraction_ = static_cast<uint64_t>(v);
        seconds_ = static_cast<int64_t>(static_cast<uint64_t>(v >> 64));
        return *this;
    }

    uint64_t fraction_ = 0;  // units of 2^-64 s
    int64_t seconds_ = 0;    // whole seconds since the epoch, the floor of the time
};

inline constexpr AbsTime AbsTime::Earliest{0x80000000u, 0u, 0u, 0u};
inline constexpr AbsTime AbsTime::Latest{0x7FFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};

static_assert(sizeof(AbsTime) == 16, "AbsTime is stored as 16 bytes");

}  // namespace kw::zul
