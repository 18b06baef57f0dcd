// Tests of reading the current time as a kw::zul::AbsTime.
#include "kw/zul/osdep/GetCurrentAbsTime.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

using kw::zul::AbsTime;

TEST(GetCurrentAbsTime, AgreesWithTheSystemClock) {
    const time_t before = time(nullptr);
    const AbsTime now = kw::zul::osdep::GetCurrentAbsTime();
    const time_t after = time(nullptr);
    // Seconds since 1904 are seconds since 1970 plus 2,082,844,800.
    const int64_t seconds = now.GetRoundedSeconds() - 2082844800;
    EXPECT_GE(seconds, static_cast<int64_t>(before) - 1);
    EXPECT_LE(seconds, static_cast<int64_t>(after) + 1);
}

TEST(GetCurrentAbsTime, MicrosecondsAreKept) {
    // The reading is a whole number of microseconds, divided with truncation:
    // scaled back it lies within one microsecond below a whole count.
    AbsTime t = kw::zul::osdep::GetCurrentAbsTime();
    int32_t status = 0;
    AbsTime::ShiftEpoch(AbsTime::kFromAbsTime, AbsTime::kEpoch1970, t, status);
    AbsTime::ScaleUnits(AbsTime::kFromAbsTime, AbsTime::kUnitMicroseconds, t, status);
    EXPECT_EQ(status, 0);
    const double fraction = t.GetFractionalSeconds();
    EXPECT_TRUE(fraction == 0.0 || fraction > 0.999) << fraction;
}

}  // namespace
