// Overflow-checked 32-bit size arithmetic. Every length, count and byte size
// computed from outside values goes through these checks, which throw
// OutOfRange instead of wrapping. Each kind of check reports its own line of
// "kw/zul/SafeInteger", so a caught failure tells which arithmetic failed:
//   SafeAdd       a + b                  line 122
//   SafeMultiply  count * element size   line 160
//   SafeDouble    2 * capacity           line 191
// The operands are the library's 32-bit size type; a caller holding a wider
// value narrows it first with kw::zul::NumericCast.
#pragma once

#include <cstdint>

#include "kw/zul/Exception.h"

namespace kw::zul {

inline constexpr const char* kSafeIntegerSource = "kw/zul/SafeInteger";
inline constexpr int32_t kSafeAddLine = 122;
inline constexpr int32_t kSafeMultiplyLine = 160;
inline constexpr int32_t kSafeDoubleLine = 191;

// a + b; throws when the sum does not fit in 32 bits (this includes adding 1
// for a terminating element to a count of 0xFFFFFFFF).
inline uint32_t SafeAdd(uint32_t a, uint32_t b) {
    if (b > 0xFFFFFFFFu - a) {
        exception::Throw<exception::OutOfRange>(kSafeIntegerSource, kSafeAddLine);
    }
    return a + b;
}

// count * elementSize; throws when the product does not fit in 32 bits.
inline uint32_t SafeMultiply(uint32_t count, uint32_t elementSize) {
    const uint64_t product = static_cast<uint64_t>(count) * elementSize;
    if (product > 0xFFFFFFFFu) {
        exception::Throw<exception::OutOfRange>(kSafeIntegerSource, kSafeMultiplyLine);
    }
    return static_cast<uint32_t>(product);
}

// 2 * value, for growing a capacity; throws when value is 2^31 or more.
inline uint32_t SafeDouble(uint32_t value) {
    if (value >= 0x80000000u) {
        exception::Throw<exception::OutOfRange>(kSafeIntegerSource, kSafeDoubleLine);
    }
    return value * 2;
}

}  // namespace kw::zul
