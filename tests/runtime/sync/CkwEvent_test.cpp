// Tests of the event behind the lock interface: Lock waits for it, Unlock
// signals it.
// kw-test-labels: threaded
#include "runtime/sync/CkwEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(CkwEvent, TimedLockOnAnUnsignalledEventAnswersFalse) {
    Tessel::CkwEvent event("unsignalled", false, false);
    EXPECT_FALSE(event.Lock(0));
    const auto start = Clock::now();
    EXPECT_FALSE(event.Lock(10));
    // One millisecond below the requested 10, which leaves room for rounding in the timer.
    EXPECT_GE(Clock::now() - start, 9ms);
}

TEST(CkwEvent, ScopedLockThatTimedOutDoesNotSignal) {
    Tessel::CkwEvent event(nullptr, false, true);
    {
        // The event is manual-reset, so an Unlock from this scope's destructor would leave it
        // signalled and the Lock(0) after the block would answer true.
        Tessel::CkwLock lock(&event, 5);
        EXPECT_FALSE(lock.IsLocked());
    }
    EXPECT_FALSE(event.Lock(0));
}

struct ResetCase {
    const char* label;
    bool manualReset;
    // What a second Lock(0) answers: a manual event stays signalled after a successful Lock, an
    // automatic one is used up by it.
    bool signalledAfterLock;
};

// ctest names the cases by this print, gtest by the label.
void PrintTo(const ResetCase& c, std::ostream* os) { *os << c.label; }

class CkwEventReset : public ::testing::TestWithParam<ResetCase> {};

TEST_P(CkwEventReset, InitiallySignalledEventIsTakenAtOnce) {
    const ResetCase& c = GetParam();
    Tessel::CkwEvent event(c.label, true, c.manualReset);
    EXPECT_TRUE(event.Lock(-1));
    EXPECT_EQ(event.Lock(0), c.signalledAfterLock);
}

TEST_P(CkwEventReset, UnlockSignalsTheEvent) {
    const ResetCase& c = GetParam();
    // Uses the constructor with a leading bool, where the initial state and the reset mode come
    // after the name.
    Tessel::CkwEvent event(true, c.label, false, c.manualReset);
    EXPECT_EQ(event.Unlock(), 0u);
    EXPECT_TRUE(event.Lock(0));
    EXPECT_EQ(event.Lock(0), c.signalledAfterLock);
}

INSTANTIATE_TEST_SUITE_P(Modes, CkwEventReset,
                         ::testing::Values(ResetCase{"manual", true, true},
                                           ResetCase{"automatic", false, false}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(CkwEvent, UnlockFromAnotherThreadReleasesAWaiter) {
    Tessel::CkwEvent event("waiter", false, false);
    std::atomic<bool> released{false};
    std::thread waiter([&] {
        EXPECT_TRUE(event.Lock(-1));
        released = true;
    });
    std::this_thread::sleep_for(20ms);
    // The event starts unsignalled, so only the Unlock below can let the waiter through.
    EXPECT_FALSE(released);
    event.Unlock();
    waiter.join();
    EXPECT_TRUE(released);
}

TEST(CkwEvent, AutomaticEventReleasesOneWaiterPerUnlock) {
    Tessel::CkwEvent event("one", false, false);
    std::atomic<int> released{0};
    auto wait = [&] {
        event.Lock(-1);
        ++released;
    };
    std::thread a(wait);
    std::thread b(wait);
    std::this_thread::sleep_for(20ms);
    event.Unlock();
    // Waits for the first release however long it takes; the sleep after it then gives a wrongly
    // released second thread time to show up in the count.
    while (released.load() == 0) {
        std::this_thread::sleep_for(1ms);
    }
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(released.load(), 1);
    // The second waiter is still blocked, and the joins would hang without this signal.
    event.Unlock();
    a.join();
    b.join();
    EXPECT_EQ(released.load(), 2);
}

TEST(CkwEvent, NonAsciiNameIsAccepted) {
    // UTF-8 bytes for an accented word. A hex escape runs until the first character that is not a
    // hex digit, and v and n both end it.
    Tessel::CkwEvent event("\xC3\xA9v\xC3\xA9nement", false, true);
    event.Unlock();
    EXPECT_TRUE(event.Lock(-1));
}

}  // namespace
