// Tests of the counting semaphore behind the lock interface.
// kw-test-labels: threaded
#include "runtime/sync/CkwSemaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Release(0) changes nothing and reports the count.
int32_t CountOf(Tessel::CkwSemaphore& s) { return s.Release(0); }

TEST(CkwSemaphore, LockTakesUnitsUntilNoneAreLeft) {
    // The maximum comes before the initial count: 2 of at most 3 units are free, and each Lock
    // takes one, giving 1 and then 0.
    Tessel::CkwSemaphore sem(L"units", 3, 2);
    EXPECT_TRUE(sem.Lock(-1));
    EXPECT_EQ(CountOf(sem), 1);
    EXPECT_TRUE(sem.Lock(0));
    EXPECT_EQ(CountOf(sem), 0);
}

// before is what Release(n) answers, after is the count that a following CountOf finds.
struct ReleaseCase {
    const char* label;
    int32_t maximum;
    int32_t initial;
    int32_t n;
    int32_t before;
    int32_t after;
};

// ctest names the cases by this print, gtest by the label.
void PrintTo(const ReleaseCase& c, std::ostream* os) { *os << c.label; }

class CkwSemaphoreRelease : public ::testing::TestWithParam<ReleaseCase> {};

TEST_P(CkwSemaphoreRelease, AddsClampsAtTheMaximumAndAnswersTheCountBefore) {
    const ReleaseCase& c = GetParam();
    Tessel::CkwSemaphore sem(nullptr, c.maximum, c.initial);
    EXPECT_EQ(sem.Release(c.n), c.before);
    EXPECT_EQ(CountOf(sem), c.after);
}

// PastTheMaximum: 4 + 3 would be 7, so the count stops at 5 and the answer is 4.
// InitialAboveTheMaximum shows that the constructor keeps 7 and the first Release, even of 0, cuts
// it to 2. In NoOverflow the plain sum would not fit in an int32_t.
INSTANTIATE_TEST_SUITE_P(Counts, CkwSemaphoreRelease,
                         ::testing::Values(ReleaseCase{"BelowTheMaximum", 5, 1, 2, 1, 3},
                                           ReleaseCase{"AtTheMaximum", 5, 5, 1, 5, 5},
                                           ReleaseCase{"PastTheMaximum", 5, 4, 3, 4, 5},
                                           ReleaseCase{"InitialAboveTheMaximum", 2, 7, 0, 7, 2},
                                           ReleaseCase{"NoOverflow", 0x7FFFFFFF, 0x7FFFFFFF,
                                                       0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(CkwSemaphore, UnlockReleasesOneUnitAndAnswersTheCountBefore) {
    Tessel::CkwSemaphore sem(L"one", 4, 2);
    Tessel::CkwSyncObject& base = sem;
    // Behaves as Release(1): it answers 2 and leaves 3.
    EXPECT_EQ(base.Unlock(), 2u);
    EXPECT_EQ(CountOf(sem), 3);
}

TEST(CkwSemaphore, TimedOutLockKeepsWaitingUntilAUnitComes) {
    Tessel::CkwSemaphore sem(L"wait", 1, 0);
    std::atomic<bool> taken{false};
    std::thread waiter([&] {
        // The 10 ms run out well within the 50 ms sleep below, yet Lock may answer only once a
        // unit has been released.
        EXPECT_TRUE(sem.Lock(10));
        taken = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(taken) << "a time-out must not end the wait";
    sem.Release(1);
    waiter.join();
    EXPECT_TRUE(taken);
    // The released unit went to the waiter, so none is left.
    EXPECT_EQ(CountOf(sem), 0);
}

TEST(CkwSemaphore, UnitsAreNeverHandedOutTwice) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 500;
    Tessel::CkwSemaphore sem(L"pool", 2, 2);
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                // Odd rounds use a 1 ms time-out and even ones no limit, so both ways of waiting
                // compete for the two units.
                Tessel::CkwLock lock(&sem, (i % 2) != 0 ? 1 : -1);
                const int now = ++inside;
                int seen = most.load();
                // Raises the recorded maximum without a lock. A failed exchange reloads seen, so
                // the loop ends once this value is stored or another thread has recorded one at
                // least as high.
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                --inside;
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_LE(most.load(), 2);
    // Each scope gave its unit back, so the count is at its start value; a lost unit would show as
    // less than 2.
    EXPECT_EQ(CountOf(sem), 2);
}

}  // namespace
