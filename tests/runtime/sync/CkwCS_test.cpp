// Tests of the recursive in-process lock behind the lock interface.
// kw-test-labels: threaded
#include "runtime/sync/CkwCS.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "kw/zul/osdep/Event.h"

namespace {

using namespace std::chrono_literals;

// A thread that takes the lock through the interface and records when it
// got it, so a test can see whether it is still waiting.
class Contender {
public:
    // The lock must outlive this object, since the thread keeps a reference to it until its own
    // Unlock.
    explicit Contender(Tessel::CkwSyncObject& lock, int32_t timeout = -1)
        : thread_([this, &lock, timeout] {
              // The answer is stored before acquired_, so a test that sees Acquired() return true
              // can also rely on Answer().
              answer_ = lock.Lock(timeout);
              acquired_ = true;
              lock.Unlock();
          }) {}
    // Destroying a joinable std::thread ends the process, so the destructor joins. It blocks for
    // as long as someone else holds the lock.
    ~Contender() { Join(); }
    void Join() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    bool Acquired() const { return acquired_; }
    bool Answer() const { return answer_; }

private:
    std::atomic<bool> acquired_{false};
    std::atomic<bool> answer_{false};
    // Members are initialised in declaration order, so the thread comes last: both flags exist
    // before it can write them.
    std::thread thread_;
};

class CkwCSTimeout : public ::testing::TestWithParam<int32_t> {};

// Whatever the time-out, Lock waits until the holder lets go and answers 1.
TEST_P(CkwCSTimeout, WaitsForTheHolderWhateverTheTimeout) {
    Tessel::CkwCS cs;
    kw::zul::osdep::Event held(true, false);
    kw::zul::osdep::Event release(true, false);
    std::atomic<bool> holderDone{false};
    std::thread holder([&] {
        cs.Lock(-1);
        held.Set();
        release.Wait();
        std::this_thread::sleep_for(20ms);
        // Set before Unlock, so a Lock that returned early would find it still false. The 20 ms
        // hold outlasts the 0 and 5 ms time-outs.
        holderDone = true;
        cs.Unlock();
    });
    // Without this wait the main thread could take the lock before the holder does.
    held.Wait();
    release.Set();
    Tessel::CkwSyncObject& base = cs;
    EXPECT_TRUE(base.Lock(GetParam()));
    EXPECT_TRUE(holderDone);
    base.Unlock();
    holder.join();
}

INSTANTIATE_TEST_SUITE_P(Timeouts, CkwCSTimeout, ::testing::Values(-1, 0, 5, 100),
                         [](const auto& info) {
                             // A test name may not contain a minus sign, so -1 needs a word; 5
                             // becomes "5ms".
                             return info.param < 0 ? std::string("NoLimit")
                                                   : std::to_string(info.param) + "ms";
                         });

TEST(CkwCS, IsRecursiveAndReleasedOnlyByTheLastUnlock) {
    Tessel::CkwCS cs;
    EXPECT_TRUE(cs.Lock(-1));
    EXPECT_TRUE(cs.Lock(-1));
    EXPECT_TRUE(cs.Lock(0));
    Contender other(cs);
    EXPECT_EQ(cs.Unlock(), 0u);
    EXPECT_EQ(cs.Unlock(), 0u);
    std::this_thread::sleep_for(30ms);
    // Three locks less two unlocks leave one level, enough to keep the other thread out.
    EXPECT_FALSE(other.Acquired());
    cs.Unlock();
    other.Join();
    EXPECT_TRUE(other.Acquired());
    EXPECT_TRUE(other.Answer());
}

TEST(CkwCS, UnlockFromAnotherThreadLeavesTheLockHeld) {
    Tessel::CkwCS cs;
    cs.Lock(-1);
    std::thread stray([&] { cs.Unlock(); });
    stray.join();
    // Started after the stray thread has been joined, so its Unlock has already been tried when
    // this thread asks for the lock.
    Contender other(cs);
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(other.Acquired());
    cs.Unlock();
    other.Join();
    EXPECT_TRUE(other.Acquired());
}

TEST(CkwCS, ScopedLockHoldsItForTheScope) {
    Tessel::CkwCS cs;
    {
        Tessel::CkwLock scope(&cs, -1);
        EXPECT_TRUE(scope.IsLocked());
        Tessel::CkwLock nested(&cs, 0);
        EXPECT_TRUE(nested.IsLocked());
    }
    Contender other(cs);
    // Returns only if both scopes gave back their level; one left over would block here.
    other.Join();
    EXPECT_TRUE(other.Acquired());
}

}  // namespace
