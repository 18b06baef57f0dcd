// Checked narrowing between integer types: a value that does not fit the
// target type throws OutOfRange from "kw/zul/NumericCast", line 92, instead
// of being cut.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

#include "kw/zul/Exception.h"

namespace kw::zul {

inline constexpr const char* kNumericCastSource = "kw/zul/NumericCast";
inline constexpr int32_t kNumericCastLine = 92;

// value as a To; throws when To cannot hold it exactly (signed and unsigned
// values are compared by their mathematical value).
template <class To, class From>
requires std::is_integral_v<To> && std::is_integral_v<From> To NumericCast(From value) {
    if (!std::in_range<To>(value)) {
        exception::Throw<exception::OutOfRange>(kNumericCastSource, kNumericCastLine);
    }
    return static_cast<To>(value);
}

}  // namespace kw::zul
