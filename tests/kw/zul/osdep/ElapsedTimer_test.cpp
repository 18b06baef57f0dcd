// Tests of the elapsed-time clock's units.
#include "kw/zul/osdep/ElapsedTimer.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <cstdint>

namespace osdep = kw::zul::osdep;

namespace {

uint64_t MicrosecondsNow() {
    timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<uint64_t>(tv.tv_sec) * 1000000u + static_cast<uint64_t>(tv.tv_usec);
}

TEST(ElapsedTimerTest, ConstructorSetsTheFrequency) {
    osdep::ElapsedTimer timer;
    EXPECT_EQ(timer.frequency, 1000000u);
}

// The reading is ticks * (10^9 / unit, an integer) / 10^6: a unit that does
// not divide 10^9 gets a truncated factor.
uint64_t Expected(uint64_t micros, uint32_t unit) {
    const unsigned __int128 product = static_cast<unsigned __int128>(micros) * (1000000000u / unit);
    return static_cast<uint64_t>(product / 1000000u);
}

class ElapsedTimerUnitTest : public ::testing::TestWithParam<uint32_t> {};

// Each unit's reading lies between the clock read just before and just after.
TEST_P(ElapsedTimerUnitTest, ReadsTheTimeSince1970InTheUnit) {
    const uint32_t unit = GetParam();
    osdep::ElapsedTimer timer;
    const uint64_t before = MicrosecondsNow();
    const uint64_t reading = timer.GetTime(unit);
    const uint64_t after = MicrosecondsNow();
    EXPECT_GE(reading, Expected(before, unit));
    EXPECT_LE(reading, Expected(after, unit));
}

INSTANTIATE_TEST_SUITE_P(Units, ElapsedTimerUnitTest,
                         ::testing::Values(1u, 100u, 1000u, 7000u, 1000000u, 1000000000u));

TEST(ElapsedTimerTest, CommonUnits) {
    osdep::ElapsedTimer timer;
    const uint64_t micros = MicrosecondsNow();
    EXPECT_NEAR(static_cast<double>(timer.GetTime(1000000)), static_cast<double>(micros / 1000),
                1000.0);
    EXPECT_NEAR(static_cast<double>(timer.GetTime(1000000000)),
                static_cast<double>(micros / 1000000), 1.0);
    // 100 ns units: ten per microsecond.
    EXPECT_NEAR(static_cast<double>(timer.GetTime(100)), static_cast<double>(micros) * 10, 1e7);
}

TEST(ElapsedTimerTest, MicrosecondsDoNotOverflow) {
    // Microseconds times 10^6 already passes 64 bits; the reading must still
    // be near the clock, not a wrapped value.
    osdep::ElapsedTimer timer;
    const uint64_t now = MicrosecondsNow();
    const uint64_t reading = timer.GetTime(1000);
    EXPECT_GE(reading, now);
    EXPECT_LT(reading - now, 10000000u);
    EXPECT_GT(reading, 1600000000ull * 1000000u);  // after September 2020
}

TEST(ElapsedTimerTest, FrequencyScalesTheReading) {
    osdep::ElapsedTimer timer;
    timer.frequency = 2000000;  // the clock counts half as fast as a tick claims
    const uint64_t seconds = MicrosecondsNow() / 1000000;
    const uint64_t reading = timer.GetTime(1000000000);
    EXPECT_NEAR(static_cast<double>(reading), static_cast<double>(seconds / 2), 2.0);
}

}  // namespace
