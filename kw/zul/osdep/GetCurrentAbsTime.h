// The current time as a kw::zul::AbsTime, read from the system clock.
#pragma once

#include "kw/zul/AbsTime.h"

namespace kw::zul::osdep {

// The wall-clock time with the clock's microsecond resolution. It follows
// adjustments of the system time, so two readings may go backwards.
AbsTime GetCurrentAbsTime() noexcept;

}  // namespace kw::zul::osdep
