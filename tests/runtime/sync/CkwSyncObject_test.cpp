// Tests of the lock interface and the scoped lock and unlock over it.
#include "runtime/sync/CkwSyncObject.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// Records the calls made through the interface and answers Lock as told.
class RecordingLock : public Tessel::CkwSyncObject {
public:
    explicit RecordingLock(bool answer) : answer_(answer) {}
    // Counts the call and keeps the timeout before answering, so a refused attempt is recorded
    // just like a granted one.
    bool Lock(int32_t timeoutMs) override {
        ++locks;
        lastTimeout = timeoutMs;
        return answer_;
    }
    uint32_t Unlock() override {
        ++unlocks;
        return 0;
    }
    // flag_ belongs to the base class, and this accessor is how the tests read it back after
    // SetFlag.
    uint8_t Flag() const { return flag_; }

    int locks = 0;
    int unlocks = 0;
    int32_t lastTimeout = 0;

private:
    bool answer_;
};

// expectedUnlocks follows lockAnswer alone: 1 when Lock said true, 0 when it said false, whatever
// the timeout was.
struct ScopeCase {
    const char* label;
    bool lockAnswer;
    int32_t timeout;
    int expectedUnlocks;
};

// ctest names the cases by this print, gtest by the label.
void PrintTo(const ScopeCase& c, std::ostream* os) { *os << c.label; }

class CkwLockScope : public ::testing::TestWithParam<ScopeCase> {};

TEST_P(CkwLockScope, UnlocksOnlyWhatItLocked) {
    const ScopeCase& c = GetParam();
    RecordingLock lock(c.lockAnswer);
    {
        // The inner block ends the scope's life before the last check, so unlocks is seen at 0
        // while the scope lives and at its final count only after the destructor has run.
        Tessel::CkwLock scope(&lock, c.timeout);
        EXPECT_EQ(scope.IsLocked(), c.lockAnswer);
        EXPECT_EQ(lock.locks, 1);
        EXPECT_EQ(lock.lastTimeout, c.timeout);
        EXPECT_EQ(lock.unlocks, 0);
    }
    EXPECT_EQ(lock.unlocks, c.expectedUnlocks);
}

INSTANTIATE_TEST_SUITE_P(Answers, CkwLockScope,
                         ::testing::Values(ScopeCase{"LockedWithoutLimit", true, -1, 1},
                                           ScopeCase{"LockedByPolling", true, 0, 1},
                                           ScopeCase{"TimedOut", false, 10, 0},
                                           ScopeCase{"Refused", false, -1, 0}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(CkwLock, UnlocksWhenAnExceptionLeavesTheScope) {
    RecordingLock lock(true);
    try {
        Tessel::CkwLock scope(&lock);
        // The exception is caught inside the test, so the stack is unwound and the scope's
        // destructor runs before the counters are read.
        throw 1;
    } catch (int) {
    }
    EXPECT_EQ(lock.locks, 1);
    // The scope was built without a timeout, so this pins the default argument at -1.
    EXPECT_EQ(lock.lastTimeout, -1);
    EXPECT_EQ(lock.unlocks, 1);
}

// Inside a scoped lock, a scoped unlock gives the lock back at once and
// takes it again, without limit, when it ends, also when an exception leaves
// it; the scoped lock then gives it back once.
TEST(CkwUnlock, GivesTheLockBackForItsScope) {
    RecordingLock lock(true);
    {
        Tessel::CkwLock scope(&lock, 5);
        try {
            Tessel::CkwUnlock without(&lock);
            EXPECT_EQ(lock.unlocks, 1);
            EXPECT_EQ(lock.locks, 1);
            throw 1;
        } catch (int) {
        }
        EXPECT_EQ(lock.locks, 2);
        EXPECT_EQ(lock.lastTimeout, -1);
        EXPECT_EQ(lock.unlocks, 1);
    }
    EXPECT_EQ(lock.unlocks, 2);
}

TEST(CkwSyncObject, FlagStartsClearAndSetFlagReturnsTheObject) {
    RecordingLock lock(true);
    EXPECT_EQ(lock.Flag(), 0);
    Tessel::CkwSyncObject& base = lock;
    // Comparing addresses shows that SetFlag hands back the same object and not a copy.
    EXPECT_EQ(&base.SetFlag(true), &base);
    EXPECT_EQ(lock.Flag(), 1);
    base.SetFlag(false);
    EXPECT_EQ(lock.Flag(), 0);
}

}  // namespace
