// Reads the system clock into a kw::zul::AbsTime.
#include "kw/zul/osdep/GetCurrentAbsTime.h"

#include <sys/time.h>

namespace kw::zul::osdep {

AbsTime GetCurrentAbsTime() noexcept {
    timeval now{};
    gettimeofday(&now, nullptr);
    const auto micros = static_cast<uint64_t>(static_cast<int64_t>(now.tv_sec) * 1000000 +
                                              static_cast<int64_t>(now.tv_usec));
    AbsTime t(static_cast<uint32_t>(micros >> 32), static_cast<uint32_t>(micros), 0u, 0u);
    // Neither step can fail for a clock reading, so the status is not examined.
    int32_t status = 0;
    AbsTime::ScaleUnits(AbsTime::kToAbsTime, AbsTime::kUnitMicroseconds, t, status);
    AbsTime::ShiftEpoch(AbsTime::kToAbsTime, AbsTime::kEpoch1970, t, status);
    return t;
}

}  // namespace kw::zul::osdep
