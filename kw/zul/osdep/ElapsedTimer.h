// The elapsed-time clock of the profiling code.
#pragma once

#include <cstdint>

namespace kw::zul::osdep {

// A clock of microsecond ticks with the counters of one timed scope. The
// timing scope owns start, total, count and label; this class only reads
// the clock. start holds the low 32 bits of a reading, so differences of
// it are taken modulo 2^32.
class ElapsedTimer {
public:
    ElapsedTimer() = default;

    // The current time since 1970 in units of unit nanoseconds (1000 gives
    // microseconds, 1,000,000,000 whole seconds). unit must not be 0.
    uint64_t GetTime(uint32_t unit) const;

    uint64_t frequency = 1000000;  // the clock's ticks per second
    uint32_t start = 0;
    uint32_t total = 0;
    uint32_t count = 0;
    const char* label = nullptr;
};

}  // namespace kw::zul::osdep
