// Tests of the plain lock word: exclusion, waking the threads asleep on it,
// the non-waiting attempt, and a lock taken while the process had one thread
// and given back after it got more.
// kw-test-labels: threaded
#include "kw/zul/osdep/LockWord.h"

#include <gtest/gtest.h>
#include <sys/single_threaded.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "kw/zul/osdep/CriticalSection.h"

namespace osdep = kw::zul::osdep;

namespace {

using namespace std::chrono_literals;

// Long enough for a thread that blocks on the lock to fall asleep on it.
constexpr auto kSettle = 50ms;
// A wake that never comes shows as a time-out, not as a hung test.
constexpr auto kNoWake = 10s;

bool TryOnOtherThread(osdep::LockWord& lock) {
    bool got = false;
    std::thread t([&] {
        got = lock.TryLock();
        if (got) {
            lock.Unlock();
        }
    });
    t.join();
    return got;
}

TEST(LockWordTest, TryLockAnswersWhetherItIsFree) {
    osdep::LockWord lock;
    EXPECT_TRUE(TryOnOtherThread(lock));
    lock.Lock();
    EXPECT_FALSE(TryOnOtherThread(lock));
    EXPECT_FALSE(lock.TryLock());  // not recursive
    lock.Unlock();
    EXPECT_TRUE(lock.TryLock());
    lock.Unlock();
}

// Many threads, a short hold and a plain counter: every increment counts and
// no two holders overlap (the ThreadSanitizer build also checks the counter
// for races).
TEST(LockWordTest, ExcludesUnderContention) {
    osdep::LockWord lock;
    int counter = 0;  // guarded by lock
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                lock.Lock();
                if (inside.fetch_add(1) != 0) {
                    overlap = true;
                }
                ++counter;
                inside.fetch_sub(1);
                lock.Unlock();
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_FALSE(overlap.load());
    EXPECT_EQ(counter, kThreads * kRounds);
}

// Threads that found the lock held sleep until an unlock wakes them; each
// unlock hands it on, so all of them get it in the end.
TEST(LockWordTest, UnlockWakesTheSleepers) {
    osdep::LockWord lock;
    lock.Lock();
    constexpr int kSleepers = 3;
    std::atomic<int> got{0};
    std::vector<std::future<void>> sleepers;
    for (int i = 0; i < kSleepers; ++i) {
        sleepers.push_back(std::async(std::launch::async, [&] {
            lock.Lock();
            ++got;
            std::this_thread::sleep_for(5ms);  // the others stay asleep meanwhile
            lock.Unlock();
        }));
    }
    std::this_thread::sleep_for(kSettle);
    EXPECT_EQ(got.load(), 0);
    lock.Unlock();
    for (auto& s : sleepers) {
        ASSERT_EQ(s.wait_for(kNoWake), std::future_status::ready) << "a sleeper was never woken";
    }
    EXPECT_EQ(got.load(), kSleepers);
    EXPECT_TRUE(lock.TryLock());
    lock.Unlock();
}

// Taken while the process has one thread, the lock is still held for the
// threads started later, and its unlock wakes the one asleep on it.
TEST(LockWordTest, HeldAcrossTheFirstThreadStart) {
    if (__libc_single_threaded == 0) {
        GTEST_SKIP() << "the process has more than one thread already";
    }
    osdep::LockWord lock;
    lock.Lock();
    std::atomic<bool> tried{false};
    std::atomic<bool> got{false};
    auto waiter = std::async(std::launch::async, [&] {
        tried = !lock.TryLock();
        lock.Lock();
        got = true;
        lock.Unlock();
    });
    std::this_thread::sleep_for(kSettle);
    EXPECT_TRUE(tried.load());
    EXPECT_FALSE(got.load());
    lock.Unlock();
    ASSERT_EQ(waiter.wait_for(kNoWake), std::future_status::ready) << "the waiter was never woken";
    EXPECT_TRUE(got.load());
}

// The recursive lock on top: its owner re-enters without asking the word,
// and a thread asleep behind a three-level hold gets it only after the third
// unlock.
TEST(LockWordTest, RecursiveLockSleeperWaitsForTheLastLevel) {
    osdep::CriticalSection cs;
    cs.Lock();
    cs.Lock();
    cs.Lock();
    std::atomic<bool> got{false};
    auto waiter = std::async(std::launch::async, [&] {
        cs.Lock();
        got = true;
        EXPECT_TRUE(cs.IsOwnedByCurrentThread());
        cs.Unlock();
    });
    for (int level = 0; level < 3; ++level) {
        std::this_thread::sleep_for(kSettle / 2);
        EXPECT_FALSE(got.load()) << "level " << level;
        EXPECT_TRUE(cs.IsOwnedByCurrentThread());
        cs.Unlock();
    }
    ASSERT_EQ(waiter.wait_for(kNoWake), std::future_status::ready) << "the waiter was never woken";
    EXPECT_TRUE(got.load());
    EXPECT_FALSE(cs.IsOwnedByCurrentThread());
}

}  // namespace
