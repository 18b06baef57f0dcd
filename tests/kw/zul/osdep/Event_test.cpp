// Tests of the event: manual and automatic reset, polling and timed waits.
// kw-test-labels: threaded
#include "kw/zul/osdep/Event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace osdep = kw::zul::osdep;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// Two threads waiting without limit on one event; counts who got through.
class TwoWaiters {
public:
    explicit TwoWaiters(osdep::Event& e) {
        for (int i = 0; i < 2; ++i) {
            threads_.emplace_back([this, &e] {
                ++started_;
                e.Wait();
                ++released_;
            });
        }
        while (started_.load() < 2) std::this_thread::yield();
        std::this_thread::sleep_for(50ms);  // let both block in Wait
    }
    ~TwoWaiters() {
        for (auto& t : threads_) t.join();
    }
    TwoWaiters(const TwoWaiters&) = delete;
    TwoWaiters& operator=(const TwoWaiters&) = delete;

    int Released() const { return released_.load(); }
    // Waits up to a second for the released count to reach n.
    bool ReachesReleased(int n) const {
        const auto until = Clock::now() + 1s;
        while (released_.load() < n && Clock::now() < until) std::this_thread::sleep_for(1ms);
        return released_.load() >= n;
    }

private:
    std::atomic<int> started_{0};
    std::atomic<int> released_{0};
    std::vector<std::thread> threads_;
};

TEST(EventTest, AutomaticResetReleasesOneWaiterPerSet) {
    osdep::Event e(false, false);
    TwoWaiters waiters(e);
    EXPECT_EQ(waiters.Released(), 0);
    e.Set();
    EXPECT_TRUE(waiters.ReachesReleased(1));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(waiters.Released(), 1);
    EXPECT_FALSE(e.IsSignaled());
    e.Set();
    EXPECT_TRUE(waiters.ReachesReleased(2));
    EXPECT_FALSE(e.IsSignaled());
}

TEST(EventTest, ManualResetReleasesEveryWaiterAndStaysSet) {
    osdep::Event e(true, false);
    {
        TwoWaiters waiters(e);
        e.Set();
        EXPECT_TRUE(waiters.ReachesReleased(2));
    }
    EXPECT_TRUE(e.IsSignaled());
    EXPECT_TRUE(e.Wait(0));
    EXPECT_TRUE(e.TryWait());
    EXPECT_TRUE(e.IsSignaled());
    e.ResetIfAutomatic();
    EXPECT_TRUE(e.IsSignaled());
    e.Reset();
    EXPECT_FALSE(e.IsSignaled());
}

TEST(EventTest, PollingWaits) {
    osdep::Event clear(false, false);
    EXPECT_FALSE(clear.Wait(0));
    EXPECT_FALSE(clear.TryWait());

    osdep::Event set(false, true);
    EXPECT_TRUE(set.IsSignaled());
    EXPECT_TRUE(set.Wait(0));
    EXPECT_FALSE(set.IsSignaled());
    set.Set();
    EXPECT_TRUE(set.TryWait());
    EXPECT_FALSE(set.TryWait());
    set.Set();
    set.ResetIfAutomatic();
    EXPECT_FALSE(set.IsSignaled());
}

TEST(EventTest, SetBeforeWaitPersists) {
    osdep::Event e(false, false);
    e.Set();
    e.Wait();  // returns at once
    EXPECT_FALSE(e.IsSignaled());
}

struct TimedCase {
    const char* name;
    bool manualReset;
    uint32_t limitMs;
};

// Names the case in test names and failure messages.
void PrintTo(const TimedCase& c, std::ostream* os) { *os << c.name; }

class EventTimedWaitTest : public ::testing::TestWithParam<TimedCase> {};

// A limit with a part below a second of 999 ms carries into the deadline's
// seconds for almost every starting time.
TEST_P(EventTimedWaitTest, RunsOutWhenNobodySets) {
    const TimedCase c = GetParam();
    osdep::Event e(c.manualReset, false);
    const auto began = Clock::now();
    EXPECT_FALSE(e.Wait(c.limitMs));
    const auto waited = Clock::now() - began;
    EXPECT_GE(waited, std::chrono::milliseconds(c.limitMs));
    EXPECT_LT(waited, std::chrono::milliseconds(c.limitMs) + 1s);
    EXPECT_FALSE(e.IsSignaled());
}

TEST_P(EventTimedWaitTest, SeesASetFromAnotherThread) {
    const TimedCase c = GetParam();
    osdep::Event e(c.manualReset, false);
    std::thread setter([&] {
        std::this_thread::sleep_for(10ms);
        e.Set();
    });
    // The limit leaves room for a slow start of the setter under sanitizers.
    EXPECT_TRUE(e.Wait(c.limitMs + 5000));
    setter.join();
    EXPECT_EQ(e.IsSignaled(), c.manualReset);  // only an automatic event is cleared
}

INSTANTIATE_TEST_SUITE_P(Limits, EventTimedWaitTest,
                         ::testing::Values(TimedCase{"Automatic50", false, 50},
                                           TimedCase{"Manual50", true, 50},
                                           TimedCase{"Automatic999", false, 999}),
                         [](const ::testing::TestParamInfo<TimedCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(EventTest, FlagIsKeptBesideTheEvent) {
    osdep::Event e(true, false, 0x5A);
    EXPECT_EQ(e.GetFlag(), 0x5A);
    EXPECT_FALSE(e.IsSignaled());
    osdep::Event plain(true, true);
    EXPECT_EQ(plain.GetFlag(), 0);
}

}  // namespace
