// Tests of the lock-guarded integer.
// kw-test-labels: threaded
#include "kw/zul/osdep/ThreadSafeInteger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace osdep = kw::zul::osdep;

namespace {

// The result is the value found, so a caller knows the exchange took place when it equals the
// first argument. The second call finds 7 instead of 5, returns 7 and stores nothing.
TEST(ThreadSafeIntegerTest, CompareExchangeReturnsTheValueFound) {
    osdep::ThreadSafeInteger v(5);
    EXPECT_EQ(v.CompareExchange(5, 7), 5);
    EXPECT_EQ(v.Get(), 7);
    EXPECT_EQ(v.CompareExchange(5, 9), 7);
    EXPECT_EQ(v.Get(), 7);
    EXPECT_TRUE(v > -1);
    EXPECT_EQ(v.Exchange(3), 7);
    EXPECT_EQ(v.Get(), 3);
}

TEST(ThreadSafeIntegerTest, IncrementAndDecrementReturnTheNewValue) {
    osdep::ThreadSafeInteger v(0);
    EXPECT_EQ(v.Increment(), 1);
    EXPECT_EQ(v.Increment(), 2);
    EXPECT_EQ(v.Decrement(), 1);
    EXPECT_EQ(v.Decrement(), 0);
    EXPECT_EQ(v.Decrement(), -1);
    // The step past INT32_MAX must wrap to INT32_MIN, although overflow in plain signed arithmetic
    // is undefined.
    v.Set(INT32_MAX);
    EXPECT_EQ(v.Increment(), INT32_MIN);
}

// Compared as unsigned, -2 would be 4294967294 and greater than 0.
TEST(ThreadSafeIntegerTest, ComparisonsAreSigned) {
    osdep::ThreadSafeInteger v(-2);
    EXPECT_TRUE(v == -2);
    EXPECT_TRUE(v != 2);
    EXPECT_FALSE(v > 0);
    EXPECT_TRUE(v >= -2);
    EXPECT_FALSE(v >= -1);
    EXPECT_TRUE(v > INT32_MIN);
}

TEST(ThreadSafeIntegerTest, ExactlyOneDecrementReachesZero) {
    constexpr int kThreads = 8;
    constexpr int kPerThread = 5000;
    // The count starts at 8 * 5000 = 40000, one for each decrement. If the change and the returned
    // value were not one step, two threads could both see 0, or none.
    osdep::ThreadSafeInteger v(kThreads * kPerThread);
    std::atomic<int> zeros{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kPerThread; ++i) {
                if (v.Decrement() == 0) ++zeros;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(zeros.load(), 1);
    EXPECT_EQ(v.Get(), 0);
}

}  // namespace
