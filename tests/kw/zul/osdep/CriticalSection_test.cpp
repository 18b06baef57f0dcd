// Tests of the recursive lock: depth, ownership and the no-op unlock from a
// thread that does not own it.
// kw-test-labels: threaded
#include "kw/zul/osdep/CriticalSection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace osdep = kw::zul::osdep;

namespace {

// Runs f on another thread and returns its result.
template <class F>
auto OnOtherThread(F f) {
    decltype(f()) result{};
    std::thread t([&] { result = f(); });
    t.join();
    return result;
}

TEST(CriticalSectionTest, FreeAfterConstruction) {
    osdep::CriticalSection cs;
    EXPECT_FALSE(cs.IsOwnedByCurrentThread());
    EXPECT_TRUE(cs.TryLock());
    EXPECT_TRUE(cs.IsOwnedByCurrentThread());
    cs.Unlock();
    EXPECT_FALSE(cs.IsOwnedByCurrentThread());
}

TEST(CriticalSectionTest, EveryLockNeedsItsUnlock) {
    osdep::CriticalSection cs;
    cs.Lock();
    cs.Lock();
    EXPECT_TRUE(cs.TryLock());  // the owner re-enters: a third level
    for (int level = 0; level < 3; ++level) {
        EXPECT_TRUE(cs.IsOwnedByCurrentThread());
        EXPECT_FALSE(OnOtherThread([&] { return cs.TryLock(); })) << "level " << level;
        cs.Unlock();
    }
    EXPECT_FALSE(cs.IsOwnedByCurrentThread());
    EXPECT_TRUE(OnOtherThread([&] {
        const bool got = cs.TryLock();
        if (got) cs.Unlock();
        return got;
    }));
}

TEST(CriticalSectionTest, UnlockFromAnotherThreadDoesNothing) {
    osdep::CriticalSection cs;
    cs.Lock();
    cs.Lock();
    OnOtherThread([&] {
        cs.Unlock();
        return 0;
    });
    EXPECT_TRUE(cs.IsOwnedByCurrentThread());
    // Still two levels deep: one unlock keeps it, the second releases it.
    cs.Unlock();
    EXPECT_TRUE(cs.IsOwnedByCurrentThread());
    EXPECT_FALSE(OnOtherThread([&] { return cs.TryLock(); }));
    cs.Unlock();
    EXPECT_FALSE(cs.IsOwnedByCurrentThread());
}

TEST(CriticalSectionTest, UnlockOfAFreeLockDoesNothing) {
    osdep::CriticalSection cs;
    cs.Unlock();
    EXPECT_TRUE(cs.TryLock());
    cs.Unlock();
}

TEST(CriticalSectionTest, ExcludesOtherThreads) {
    osdep::CriticalSection cs;
    int counter = 0;  // guarded by cs
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    auto work = [&] {
        for (int i = 0; i < 20000; ++i) {
            osdep::ScopedCriticalSection outer(cs);
            osdep::ScopedCriticalSection inner(cs);
            if (inside.fetch_add(1) != 0) overlap = true;
            ++counter;
            inside.fetch_sub(1);
        }
    };
    std::thread a(work), b(work), c(work);
    a.join();
    b.join();
    c.join();
    EXPECT_FALSE(overlap.load());
    EXPECT_EQ(counter, 60000);
    EXPECT_FALSE(cs.IsOwnedByCurrentThread());
}

}  // namespace
