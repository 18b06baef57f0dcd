// Tests of the published snapshot cell: what a hold keeps, when a replaced
// value goes, nested holds on one thread, and readers on several threads
// while a writer replaces the value.
// kw-test-labels: threaded
#include "runtime/sync/CkwSnapshot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Tessel::CkwRetire;
using Tessel::CkwSnapshot;

// A value that counts the living and checks that it is read while alive.
struct Value {
    static constexpr uint32_t kAlive = 0x5eed5eed;
    static std::atomic<int> living;

    explicit Value(int n, std::atomic<bool>* gone = nullptr) : number(n), gone(gone) { ++living; }
    ~Value() {
        magic = 0;
        if (gone != nullptr) {
            gone->store(true);
        }
        --living;
    }
    bool Alive() const { return magic == kAlive; }

    uint32_t magic = kAlive;
    int number;
    std::atomic<bool>* gone;
};
std::atomic<int> Value::living{0};

TEST(CkwSnapshot, AnEmptyCellReadsNullAndAPublishedValueIsRead) {
    CkwSnapshot<Value> cell;
    EXPECT_EQ(cell.Read().Get(), nullptr);
    cell.Publish(std::make_unique<Value>(1), CkwRetire::kPrompt);
    EXPECT_EQ(cell.Read()->number, 1);
    EXPECT_EQ(cell.Current()->number, 1);
}

TEST(CkwSnapshot, APromptValueGoesAtOnceWhenNobodyHoldsIt) {
    CkwSnapshot<Value> cell(std::make_unique<Value>(1));
    std::atomic<bool> firstGone{false};
    cell.Publish(std::make_unique<Value>(2, &firstGone), CkwRetire::kPrompt);
    cell.Publish(std::make_unique<Value>(3), CkwRetire::kPrompt);
    EXPECT_TRUE(firstGone.load());
    cell.Publish(nullptr, CkwRetire::kPrompt);
    EXPECT_EQ(cell.Read().Get(), nullptr);
}

TEST(CkwSnapshot, AHoldKeepsItsValueUntilItEndsAndTheLastHoldFreesIt) {
    std::atomic<bool> gone{false};
    CkwSnapshot<Value> cell(std::make_unique<Value>(1, &gone));
    {
        const auto outer = cell.Read();
        {
            const auto inner = cell.Read();  // the same value, held twice
            cell.Publish(std::make_unique<Value>(2), CkwRetire::kPrompt);
            EXPECT_EQ(cell.Read()->number, 2);  // a new hold sees the new value
        }
        EXPECT_FALSE(gone.load());
        EXPECT_TRUE(outer->Alive());
        EXPECT_EQ(outer->number, 1);
    }
    EXPECT_TRUE(gone.load());  // released by the hold that let it go last
}

TEST(CkwSnapshot, APromptValueWaitsForHoldsOfTheValuesReplacedBeforeIt) {
    // Value 1 hands what it points to over to value 2 (deferred); value 2
    // then owns it, and must not go while a hold of value 1 can reach it.
    CkwSnapshot<Value> cell(std::make_unique<Value>(1));
    std::atomic<bool> secondGone{false};
    {
        const auto first = cell.Read();
        cell.Publish(std::make_unique<Value>(2, &secondGone), CkwRetire::kDeferred);
        cell.Publish(std::make_unique<Value>(3), CkwRetire::kPrompt);
        EXPECT_FALSE(secondGone.load());
        EXPECT_TRUE(first->Alive());
    }
    EXPECT_TRUE(secondGone.load());  // the hold of value 1 let it go
}

TEST(CkwSnapshot, HoldsNestDeeperThanAThreadsSlots) {
    // A callee that calls back into its owner and replaces the value, level
    // after level: every level keeps the value it began with.
    CkwSnapshot<Value> cell(std::make_unique<Value>(0));
    std::mutex writer;
    std::vector<int> seen;
    auto level = [&](auto&& self, int depth) -> void {
        const auto hold = cell.Read();
        if (depth < 20) {
            {
                std::lock_guard<std::mutex> lock(writer);
                cell.Publish(std::make_unique<Value>(depth + 1), CkwRetire::kPrompt);
            }
            self(self, depth + 1);
        }
        ASSERT_TRUE(hold->Alive());
        seen.push_back(hold->number);
    };
    const int before = Value::living.load();
    level(level, 0);
    std::vector<int> expected;
    for (int n = 20; n >= 0; --n) {
        expected.push_back(n);
    }
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(Value::living.load(), before);  // only the current one is left
}

TEST(CkwSnapshot, DeferredValuesGoWithALaterBatch) {
    CkwSnapshot<Value> cell(std::make_unique<Value>(0));
    std::atomic<bool> gone{false};
    cell.Publish(std::make_unique<Value>(1, &gone), CkwRetire::kPrompt);
    cell.Publish(std::make_unique<Value>(2), CkwRetire::kDeferred);  // value 1 waits
    EXPECT_FALSE(gone.load());
    for (int i = 0; i < 100 && !gone.load(); ++i) {
        cell.Publish(std::make_unique<Value>(3 + i), CkwRetire::kDeferred);
    }
    EXPECT_TRUE(gone.load());
}

TEST(CkwSnapshot, ResetDestroysTheCurrentValueAndThePromptOnesWaiting) {
    std::atomic<bool> firstGone{false};
    std::atomic<bool> secondGone{false};
    CkwSnapshot<Value> cell(std::make_unique<Value>(1, &firstGone));
    {
        const auto hold = cell.Read();
        cell.Publish(std::make_unique<Value>(2, &secondGone), CkwRetire::kPrompt);
        EXPECT_FALSE(firstGone.load());
    }
    cell.Reset();
    EXPECT_TRUE(firstGone.load());
    EXPECT_TRUE(secondGone.load());
    EXPECT_EQ(cell.Read().Get(), nullptr);
}

TEST(CkwSnapshot, ReadersOnManyThreadsWhileWritersReplaceTheValue) {
    // Readers check each value they hold while the writer replaces it, some
    // of them replacing it themselves from inside a hold (a callee's
    // call-back); threads come and go, so records are reused.
    constexpr int kRounds = 2000;
    {
        CkwSnapshot<Value> cell(std::make_unique<Value>(0));
        std::mutex writer;
        std::atomic<int> next{1};
        auto publish = [&](CkwRetire how) {
            std::lock_guard<std::mutex> lock(writer);
            cell.Publish(std::make_unique<Value>(next++), how);
        };
        std::atomic<bool> stop{false};
        std::atomic<int> bad{0};
        auto reader = [&](int seed, int reads) {
            for (int i = 0; i != reads && !stop.load(std::memory_order_relaxed); ++i) {
                const auto outer = cell.Read();
                if (outer.Get() == nullptr || !outer->Alive()) {
                    ++bad;
                    continue;
                }
                if ((i + seed) % 64 == 0) {
                    const auto inner = cell.Read();
                    publish(i % 2 == 0 ? CkwRetire::kPrompt : CkwRetire::kDeferred);
                    if (!inner->Alive()) {
                        ++bad;
                    }
                }
                if (!outer->Alive()) {
                    ++bad;
                }
            }
        };
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back(reader, t, -1);
        }
        for (int round = 0; round < kRounds; ++round) {
            publish(round % 3 == 0 ? CkwRetire::kDeferred : CkwRetire::kPrompt);
            if (round % 100 == 0) {
                threads.emplace_back(reader, round, 200);  // short-lived
            }
        }
        stop.store(true);
        for (std::thread& t : threads) {
            t.join();
        }
        EXPECT_EQ(bad.load(), 0);
    }
}

}  // namespace
