// Fixed-point arithmetic, rounding and epoch and unit conversions of
// kw::zul::AbsTime.
#include "kw/zul/AbsTime.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>

namespace kw::zul {

namespace {

using Uint128 = unsigned __int128;

constexpr Uint128 kOneSecond = static_cast<Uint128>(1) << 64;

// Keeps the first failure of a chain of calls.
void SetStatus(int32_t& status, int32_t code) noexcept {
    if (status >= 0) {
        status = code;
    }
}

AbsTime WholeSeconds(int64_t seconds) noexcept {
    const auto s = static_cast<uint64_t>(seconds);
    return AbsTime(static_cast<uint32_t>(s >> 32), static_cast<uint32_t>(s), 0u, 0u);
}

// Binary long division of n * 2^64 by d, keeping the low 128 quotient bits.
// d is at most 2^127 (a magnitude), so the running remainder fits.
void LongDivide(Uint128 n, Uint128 d, Uint128& quotient, Uint128& remainder) noexcept {
    Uint128 q = 0;
    Uint128 r = 0;
    if (n != 0) {
        const uint64_t hi = static_cast<uint64_t>(n >> 64);
        const int top =
            hi != 0 ? 191 - std::countl_zero(hi) : 127 - std::countl_zero(static_cast<uint64_t>(n));
        for (int i = top; i >= 0; --i) {
            const auto bit = i >= 64 ? static_cast<unsigned>((n >> (i - 64)) & 1) : 0u;
            r = (r << 1) | bit;
            q <<= 1;
            if (r >= d) {
                r -= d;
                q |= 1;
            }
        }
    }
    quotient = q;
    remainder = r;
}

struct UnitFactor {
    int32_t code;
    uint64_t factor;
    bool subSecond;  // factor counts units per second, else seconds per unit
};

constexpr UnitFactor kUnits[] = {
    {AbsTime::kUnitAttoseconds, 1000000000000000000ull, true},
    {AbsTime::kUnitFemtoseconds, 1000000000000000ull, true},
    {AbsTime::kUnitPicoseconds, 1000000000000ull, true},
    {AbsTime::kUnitNanoseconds, 1000000000ull, true},
    {AbsTime::kUnit100Nanoseconds, 10000000ull, true},
    {AbsTime::kUnitMicroseconds, 1000000ull, true},
    {AbsTime::kUnitMilliseconds, 1000ull, true},
    {AbsTime::kUnitMinutes, 60ull, false},
    {AbsTime::kUnitHours, 3600ull, false},
    {AbsTime::kUnitDays, 86400ull, false},
};

}  // namespace

namespace {

// The exact value of d; false, with value set to Latest or Earliest by sign,
// when d does not fit (infinities, not-a-numbers and magnitudes above 2^63 s,
// or of 2^63 s but for -2^63 s itself, which is Earliest).
bool FromDouble(double d, AbsTime& value) noexcept {
    const auto bits = std::bit_cast<uint64_t>(d);
    const bool negative = (bits >> 63) != 0;
    const auto exponent = static_cast<int32_t>((bits >> 52) & 0x7FF);
    if (exponent == 0) {
        value = AbsTime();
        return true;
    }
    // Shifting the mantissa left by 75 or more reaches 2^127.
    const int32_t shift = 1011 - exponent;
    if (exponent == 0x7FF || shift <= -75) {
        value = negative ? AbsTime::Earliest : AbsTime::Latest;
        return d == -0x1p63;
    }
    const Uint128 mantissa = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
    Uint128 magnitude = 0;
    if (shift >= 0) {
        magnitude = shift < 128 ? mantissa >> shift : 0;
    } else {
        magnitude = mantissa << -shift;
    }
    const Uint128 raw = negative ? 0 - magnitude : magnitude;
    value = AbsTime(static_cast<uint32_t>(raw >> 96), static_cast<uint32_t>(raw >> 64),
                    static_cast<uint32_t>(raw >> 32), static_cast<uint32_t>(raw));
    return true;
}

}  // namespace

// A part that does not fit decides the result, and so does a sum that passes
// either end: stored times read back from damaged data stay at the limits
// instead of wrapping to the other end.
AbsTime::AbsTime(double seconds, double fraction) noexcept {
    AbsTime whole;
    AbsTime part;
    if (!FromDouble(seconds, whole)) {
        *this = whole;
        return;
    }
    if (!FromDouble(fraction, part)) {
        *this = part;
        return;
    }
    *this = whole;
    *this += part;
    if (whole.IsNegative() == part.IsNegative() && IsNegative() != whole.IsNegative()) {
        *this = whole.IsNegative() ? Earliest : Latest;
    }
}

AbsTime& AbsTime::operator*=(const AbsTime& b) noexcept {
    const bool negA = IsNegative();
    const bool negB = b.IsNegative();
    const Uint128 a = negA ? 0 - Raw() : Raw();
    const Uint128 m = negB ? 0 - b.Raw() : b.Raw();
    const auto a0 = static_cast<uint64_t>(a);
    const auto a1 = static_cast<uint64_t>(a >> 64);
    const auto b0 = static_cast<uint64_t>(m);
    const auto b1 = static_cast<uint64_t>(m >> 64);
    const Uint128 p00 = static_cast<Uint128>(a0) * b0;
    // Bits 64 to 191 of the product; every carry out of bit 191 is dropped.
    Uint128 result = (static_cast<Uint128>(a1) * b1 << 64) + static_cast<Uint128>(a0) * b1 +
                     static_cast<Uint128>(a1) * b0 + (p00 >> 64);
    if ((static_cast<uint64_t>(p00) >> 63) != 0) {
        ++result;
    }
    return Set(negA != negB ? 0 - result : result);
}

void AbsTime::Divide(const AbsTime& dividend, const AbsTime& divisor, AbsTime& quotient,
                     AbsTime& remainder) noexcept {
    const bool negA = dividend.IsNegative();
    const bool negB = divisor.IsNegative();
    const Uint128 a = negA ? 0 - dividend.Raw() : dividend.Raw();
    const Uint128 b = negB ? 0 - divisor.Raw() : divisor.Raw();
    Uint128 q = 0;
    Uint128 r = 0;
    const auto wholeDivisor = static_cast<uint64_t>(b >> 64);
    if (static_cast<uint64_t>(b) == 0 && wholeDivisor != 0) {
        // A whole number of seconds d: (a * 2^64) / (d * 2^64) is a / d, with
        // the same bits that the long division gives.
        q = a / wholeDivisor;
        r = (a % wholeDivisor) << 64;
    } else {
        LongDivide(a, b, q, r);
    }
    quotient.Set(negA != negB ? 0 - q : q);
    remainder.Set(negA ? 0 - r : r);
}

AbsTime& AbsTime::operator/=(const AbsTime& divisor) noexcept {
    AbsTime remainder;
    Divide(*this, divisor, *this, remainder);
    return *this;
}

double AbsTime::ToDouble() const noexcept {
    const Uint128 m = IsNegative() ? 0 - Raw() : Raw();
    long double sum = static_cast<long double>(static_cast<uint32_t>(m >> 96)) * 0x1p32L;
    sum += static_cast<long double>(static_cast<uint32_t>(m >> 64));
    sum += static_cast<long double>(static_cast<uint32_t>(m >> 32)) * 0x1p-32L;
    sum += static_cast<long double>(static_cast<uint32_t>(m)) * 0x1p-64L;
    const auto d = static_cast<double>(sum);
    return IsNegative() ? -d : d;
}

void AbsTime::ShiftEpoch(int32_t direction, int32_t epochYear, AbsTime& value,
                         int32_t& status) noexcept {
    int64_t offset = 0;
    switch (epochYear) {
        case kEpoch1601:
            offset = -9561628800;
            break;
        case kEpoch1970:
            offset = 2082844800;
            break;
        case kEpochYear1:
            offset = -60052752000;
            break;
        default:
            SetStatus(status, kBadArgument);
            return;
    }
    const AbsTime shift = WholeSeconds(direction == kToAbsTime ? offset : -offset);
    const bool wasNegative = value.IsNegative();
    value += shift;
    if (shift.IsNegative() == wasNegative && value.IsNegative() != wasNegative) {
        SetStatus(status, kOutOfRange);
    }
}

void AbsTime::ScaleUnits(int32_t direction, int32_t unit, AbsTime& value,
                         int32_t& status) noexcept {
    if (unit == kUnitSeconds) {
        return;
    }
    const auto* entry = std::find_if(std::begin(kUnits), std::end(kUnits),
                                     [unit](const UnitFactor& u) { return u.code == unit; });
    if (entry == std::end(kUnits)) {
        SetStatus(status, kBadArgument);
        return;
    }
    const AbsTime factor = WholeSeconds(static_cast<int64_t>(entry->factor));
    if (entry->subSecond == (direction == kFromAbsTime)) {
        const bool wasNegative = value.IsNegative();
        value *= factor;
        if (value.IsNegative() != wasNegative) {
            SetStatus(status, kOutOfRange);
        }
    } else {
        value /= factor;
    }
}

void AbsTime::Round(int32_t mode, const AbsTime& upper, const AbsTime& lower, AbsTime& value,
                    int32_t& status) noexcept {
    const bool negative = value.IsNegative();
    // Truncate toward zero, keeping the magnitude of the dropped part.
    uint64_t dropped = value.fraction_;
    if (negative && dropped != 0) {
        dropped = 0 - dropped;
        value.Set(value.Raw() + kOneSecond);
    }
    value.fraction_ = 0;

    const auto awayFromZero = [&] {
        value.Set(negative ? value.Raw() - kOneSecond : value.Raw() + kOneSecond);
    };
    constexpr uint64_t kHalf = uint64_t{1} << 63;
    switch (mode) {
        case kRoundTruncate:
            break;
        case kRoundCeiling:
            if (!negative && dropped != 0) {
                awayFromZero();
            }
            break;
        case kRoundFloor:
            if (negative && dropped != 0) {
                awayFromZero();
            }
            break;
        case kRoundNearest:
            if (dropped > kHalf || (dropped == kHalf && value.IsOdd())) {
                awayFromZero();
            }
            break;
        default:
            SetStatus(status, kBadArgument);
            break;
    }
    if (value > upper || value < lower) {
        SetStatus(status, kOutOfRange);
    }
    if (mode != kRoundTruncate && value.IsNegative() != negative) {
        SetStatus(status, kOutOfRange);
    }
}

double AbsTime::GetFractionalSeconds() const noexcept {
    const double f = static_cast<double>(fraction_) * 0x1p-64;
    constexpr double kEpsilon = 2.220446049250313e-16;
    if (f < 1.0 && std::fabs(f - 1.0) > kEpsilon * std::max(std::fabs(f), 1.0)) {
        return f;
    }
    return 0.0;
}

int64_t AbsTime::GetRoundedSeconds() const noexcept {
    const bool carry = fraction_ != 0 && GetFractionalSeconds() == 0.0;
    if (carry && seconds_ != INT64_MAX) {
        return seconds_ + 1;
    }
    return seconds_;
}

}  // namespace kw::zul
