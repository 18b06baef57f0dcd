// Tests of CKWMutex: mutual exclusion, a holder that locks again, and a
// thread that locks again after unlocking.
// kw-test-labels: threaded
#include "runtime/com/CKWMutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(CKWMutexTest, AnotherThreadWaitsUntilTheHolderUnlocks) {
    CKWMutex lock;
    std::atomic<bool> entered{false};
    lock.Lock();
    std::thread other([&] {
        lock.Lock();
        entered = true;
        lock.Unlock();
    });
    // Order, not time: the other thread cannot have entered while we hold it.
    std::this_thread::yield();
    EXPECT_FALSE(entered.load());
    lock.Unlock();
    other.join();
    EXPECT_TRUE(entered.load());
}

TEST(CKWMutexTest, TheFormerHolderMayLockAgainAfterUnlocking) {
    CKWMutex lock;
    for (int i = 0; i < 3; ++i) {
        lock.Lock();
        lock.Unlock();
    }
    SUCCEED();
}

TEST(CKWMutexDeathTest, TheHolderLockingAgainStopsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            CKWMutex lock;
            lock.Lock();
            lock.Lock();
        },
        "");
}
