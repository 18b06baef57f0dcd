// Tests of the elapsed-time clock's units, against the standard library's
// system clock.
#include "kw/zul/osdep/ElapsedTimer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

namespace osdep = kw::zul::osdep;

namespace {

// The clocks the readings are checked against: the system clock of the
// standard library, not the call the timer makes.
uint64_t NanosecondsNow() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count());
}

uint64_t MicrosecondsNow() { return NanosecondsNow() / 1000; }

TEST(ElapsedTimerTest, ConstructorSetsTheFrequency) {
    osdep::ElapsedTimer timer;
    EXPECT_EQ(timer.frequency, 1000000u);
}

struct UnitCase {
    const char* name;
    uint32_t unit;
};

void PrintTo(const UnitCase& c, std::ostream* os) { *os << c.name; }

class ElapsedTimerUnitTest : public ::testing::TestWithParam<UnitCase> {};

// Each unit's reading lies between the clock read just before and just
// after, in that unit. The timer's clock counts whole microseconds, so its
// reading may trail the nanosecond clock by up to one microsecond.
TEST_P(ElapsedTimerUnitTest, ReadsTheTimeSince1970InTheUnit) {
    const uint32_t unit = GetParam().unit;
    osdep::ElapsedTimer timer;
    const uint64_t before = NanosecondsNow();
    const uint64_t reading = timer.GetTime(unit);
    const uint64_t after = NanosecondsNow();
    EXPECT_GE(reading, (before - 999) / unit);
    EXPECT_LE(reading, after / unit);
}

INSTANTIATE_TEST_SUITE_P(
    Units, ElapsedTimerUnitTest,
    ::testing::Values(UnitCase{"Nanoseconds", 1u}, UnitCase{"HundredNanoseconds", 100u},
                      UnitCase{"Microseconds", 1000u}, UnitCase{"Milliseconds", 1000000u},
                      UnitCase{"Seconds", 1000000000u}),
    [](const ::testing::TestParamInfo<UnitCase>& info) { return std::string(info.param.name); });

TEST(ElapsedTimerTest, AUnitThatDoesNotDivideASecondCountsWholeUnitsPerSecond) {
    // 7000 ns: 10^9 / 7000 = 142857.14 units a second, counted as 142857, so
    // the reading runs behind seconds * 10^9 / 7000 by about one part in a
    // million.
    osdep::ElapsedTimer timer;
    const long double before = static_cast<long double>(NanosecondsNow() - 999) / 1e9L;
    const uint64_t reading = timer.GetTime(7000);
    const long double after = static_cast<long double>(NanosecondsNow()) / 1e9L;
    EXPECT_GE(static_cast<long double>(reading), before * 142857 - 1);
    EXPECT_LE(static_cast<long double>(reading), after * 142857 + 1);
    EXPECT_LT(static_cast<long double>(reading), before * 1e9L / 7000 - 1000);
}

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
