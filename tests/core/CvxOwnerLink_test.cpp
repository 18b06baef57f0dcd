// Tests of the owner links and their gate: a call through a link runs while
// an owner is attached, a severed link calls nothing, and an owner that waits
// on its gate returns only once the last call that had started has left,
// also when it began to wait while several calls were running.
// kw-test-labels: threaded
#include "core/CvxOwnerLink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

namespace {

struct Owner {
    CvxOwnerGate& OwnerGate() { return gate; }
    CvxOwnerGate gate;
    std::atomic<int> calls{0};
};

// Waits for done for a while; a wait that does not end fails the test and
// ends the program, as the thread that never returns cannot be joined.
void EndsInTime(std::future<void>& done) {
    if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "the owner never stopped waiting";
        std::fflush(nullptr);
        std::_Exit(1);
    }
}

TEST(CvxOwnerLinkTest, ACallRunsWhileAttachedAndNotOnceSevered) {
    Owner owner;
    CvxOwnerLink<Owner> link;
    EXPECT_FALSE(link.Call([&](Owner* o) { ++o->calls; })) << "nothing attached yet";
    link.Attach(&owner);
    EXPECT_TRUE(link.IsAttached());
    EXPECT_TRUE(link.Call([&](Owner* o) { ++o->calls; }));
    link.Sever();
    EXPECT_FALSE(link.Call([&](Owner* o) { ++o->calls; }));
    EXPECT_EQ(owner.calls, 1);
    owner.gate.WaitIdle();  // no call running: returns at once
}

TEST(CvxOwnerLinkTest, TheOwnerWaitsForTheLastOfTheCallsThatHadStarted) {
    Owner owner;
    CvxOwnerLink<Owner> link;
    link.Attach(&owner);
    constexpr int kCalls = 2;
    std::vector<std::promise<void>> entered(kCalls);
    std::vector<std::promise<void>> leave(kCalls);
    std::vector<std::thread> callers;
    for (int i = 0; i < kCalls; ++i) {
        std::shared_future<void> mayLeave = leave[i].get_future().share();
        callers.emplace_back([&, i, mayLeave] {
            link.Call([&](Owner*) {
                entered[i].set_value();
                mayLeave.wait();
            });
        });
        entered[i].get_future().wait();
    }
    link.Sever();
    std::atomic<bool> idle{false};
    std::promise<void> waited;
    std::future<void> done = waited.get_future();
    std::thread waiter([&] {
        owner.gate.WaitIdle();
        idle = true;
        waited.set_value();
    });
    // Long enough, nearly always, for the owner to be waiting when the calls
    // leave, so that the last of them has to wake it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    leave[0].set_value();
    callers[0].join();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(idle) << "a call is still running";
    leave[1].set_value();
    EndsInTime(done);
    waiter.join();
    callers[1].join();
    EXPECT_TRUE(idle);
}

}  // namespace
