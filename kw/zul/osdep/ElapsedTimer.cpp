// The elapsed-time clock on the time of day.
#include "kw/zul/osdep/ElapsedTimer.h"

#include <sys/time.h>

namespace kw::zul::osdep {

namespace {

// Units per second (10^9 / unit, unit in nanoseconds), without a division
// for the units the profiling and identifier code use.
uint64_t FactorFor(uint32_t unit) {
    switch (unit) {
        case 100:
            return 10000000;
        case 1000:
            return 1000000;
        case 1000000:
            return 1000;
        case 1000000000:
            return 1;
        default:
            return 1000000000u / unit;
    }
}

}  // namespace

// ticks * factor needs more than 64 bits (microseconds since 1970 times 10^6
// already do), so the product is formed in 128 bits and the quotient cut to
// 64.
uint64_t ElapsedTimer::GetTime(uint32_t unit) const {
    timeval now;
    gettimeofday(&now, nullptr);
    const int64_t ticks =
        static_cast<int64_t>(now.tv_sec) * 1000000 + static_cast<int64_t>(now.tv_usec);
    const unsigned __int128 product =
        static_cast<unsigned __int128>(static_cast<uint64_t>(ticks)) * FactorFor(unit);
    return static_cast<uint64_t>(product / frequency);
}

}  // namespace kw::zul::osdep
