// Tests of the thread object: the start handshake, joining, the priority
// table and levels, blocked signals, failed starts and the sleep helper.
// kw-test-labels: threaded
#include "kw/zul/osdep/Thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>

#include "Interrupter.h"
#include "ThrowSite.h"
#include "kw/zul/Exception.h"
#include "kw/zul/osdep/Event.h"
#include "kw/zul/osdep/OSException.h"

namespace osdep = kw::zul::osdep;
namespace zex = kw::zul::exception;

namespace {

// A thread whose body is a function given by the test.
class FunctionThread : public osdep::Thread {
public:
    // The body gets the thread object itself, so a test can call Join or GetPriority from inside.
    // The body is a member of this derived class and is destroyed before the base, so a test must
    // join before the object goes out of scope.
    explicit FunctionThread(std::function<int32_t(FunctionThread&)> body)
        : body_(std::move(body)) {}
    int32_t Run() override { return body_(*this); }

private:
    std::function<int32_t(FunctionThread&)> body_;
};

// The lowest, starting and highest priority of a policy, with the value expected at each level
// from 0 up to 8.
struct TableCase {
    int32_t lo, normal, hi;
    int32_t expected[osdep::Thread::kPriorityLevels];
};

// A stable name from the range: From_minus20_5_0 for -20, -5, 0. gtest
// names the cases by it and ctest by its print.
std::string TableCaseName(const TableCase& c) {
    std::string name = "From";
    for (int32_t v : {c.lo, c.normal, c.hi}) {
        name += '_';
        if (v < 0) name += "minus";
        // Widening before the negation keeps INT32_MIN from overflowing. The sign is spelled out
        // because gtest allows only letters, digits and underscores in these names.
        name += std::to_string(v < 0 ? -static_cast<int64_t>(v) : v);
    }
    return name;
}

// gtest finds this by argument-dependent lookup; without it the cases would be printed as raw
// bytes.
void PrintTo(const TableCase& c, std::ostream* os) { *os << TableCaseName(c); }

class PriorityTableTest : public ::testing::TestWithParam<TableCase> {};

TEST_P(PriorityTableTest, FillsLevelsFromThePolicyRange) {
    const TableCase& c = GetParam();
    int32_t table[osdep::Thread::kPriorityLevels];
    osdep::Thread::FillPriorityTable(c.lo, c.normal, c.hi, table);
    for (uint32_t level = 0; level < osdep::Thread::kPriorityLevels; ++level) {
        EXPECT_EQ(table[level], c.expected[level]) << "level " << level;
        EXPECT_GE(table[level], c.lo) << "level " << level;
        EXPECT_LE(table[level], c.hi) << "level " << level;
        if (level > 0) {
            EXPECT_GE(table[level], table[level - 1]) << "level " << level;
        }
    }
}

// In the first row level 4 is the normal 31 with 30 and 32 beside it, levels 0 and 1 are the
// lowest and 7 and 8 the highest. Level 2 is (0 + 31) / 2 = 15 and level 6 is (31 + 63) / 2 = 47.
// The second row is so narrow that level 3 stays at 31 instead of 30, and level 6 is 32 because 63
// / 2 = 31 would fall below level 5.
INSTANTIATE_TEST_SUITE_P(
    Ranges, PriorityTableTest,
    ::testing::Values(TableCase{0, 31, 63, {0, 0, 15, 30, 31, 32, 47, 63, 63}},
                      TableCase{31, 31, 32, {31, 31, 31, 31, 31, 32, 32, 32, 32}},
                      TableCase{15, 31, 47, {15, 15, 23, 30, 31, 32, 39, 47, 47}},
                      // Linux time-sharing: every priority is 0.
                      TableCase{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
                      // Negative ranges divide truncating toward zero.
                      TableCase{-20, -5, 0, {-20, -20, -12, -6, -5, -4, -2, 0, 0}}),
    [](const ::testing::TestParamInfo<TableCase>& info) { return TableCaseName(info.param); });

TEST(ThreadTest, JoinEndsRunningAndASecondJoinReturnsAtOnce) {
    FunctionThread t([](FunctionThread&) { return 7; });
    EXPECT_FALSE(t.IsRunning());
    t.Start("ThreadTest", 0);
    // The body may already have returned here, yet the answer must be true: the state lasts until
    // Join and does not follow the body.
    EXPECT_TRUE(t.IsRunning());
    t.Join();
    EXPECT_FALSE(t.IsRunning());
    // Nothing is left to join, and the second call must see that, since calling pthread_join twice
    // on one thread is undefined.
    t.Join();
    EXPECT_FALSE(t.IsRunning());
}

TEST(ThreadTest, TheBodySeesACompleteObject) {
    std::atomic<bool> current{false};
    // Starts at -1, outside the valid levels, so a body that never stored its level fails the
    // range check at the end.
    std::atomic<int32_t> level{-1};
    std::atomic<bool> tableMatches{false};
    FunctionThread t([&](FunctionThread& self) {
        current = self.IsCurrentThread();
        level = self.GetPriority();
        sched_param param{};
        int policy = 0;
        pthread_getschedparam(pthread_self(), &policy, &param);
        int32_t table[osdep::Thread::kPriorityLevels];
        // The table is built again from the thread's own policy, with its current priority as the
        // normal value. A match means the object's table was complete before the body began.
        osdep::Thread::FillPriorityTable(sched_get_priority_min(policy), param.sched_priority,
                                         sched_get_priority_max(policy), table);
        bool same = true;
        for (uint32_t i = 0; i < osdep::Thread::kPriorityLevels; ++i) {
            same = same && self.GetTablePriority(i) == table[i];
        }
        tableMatches = same;
        return 0;
    });
    t.Start("ThreadTest", 0);
    EXPECT_FALSE(t.IsCurrentThread());
    t.Join();
    EXPECT_TRUE(current);
    EXPECT_TRUE(tableMatches);
    // Under time-sharing every table entry is 0, so the lowest level answers.
    EXPECT_GE(level, 0);
    EXPECT_LE(level, 8);
}

// A thread cannot wait for its own end, so Join has to recognise its caller and return. The
// owner's Join, already waiting by then, must still complete.
TEST(ThreadTest, JoinFromTheBodyReturnsAtOnce) {
    std::atomic<bool> returned{false};
    FunctionThread t([&](FunctionThread& self) {
        // Give the owner time to be inside its own Join, waiting for us.
        osdep::Sleep(50);
        self.Join();
        returned = true;
        return 0;
    });
    t.Start("ThreadTest", 0);
    t.Join();
    EXPECT_TRUE(returned);
    EXPECT_FALSE(t.IsRunning());
}

// Two pthread_join calls on one thread at the same time are undefined, so Join has to sort out its
// callers itself. The result must hold whether a and b arrive before the body ends or after.
TEST(ThreadTest, ConcurrentJoinsBothReturn) {
    osdep::Event release(true, false);
    FunctionThread t([&](FunctionThread&) {
        release.Wait();
        return 0;
    });
    t.Start("ThreadTest", 0);
    std::thread a([&] { t.Join(); });
    std::thread b([&] { t.Join(); });
    release.Set();
    a.join();
    b.join();
    EXPECT_FALSE(t.IsRunning());
}

TEST(ThreadTest, StartAgainAfterJoinRunsTheBodyAgain) {
    std::atomic<int> runs{0};
    FunctionThread t([&](FunctionThread&) { return ++runs; });
    t.Start("ThreadTest", 0);
    t.Join();
    t.Start("ThreadTest", 0);
    t.Join();
    EXPECT_EQ(runs, 2);
}

TEST(ThreadTest, ASecondStartWaitsForTheRunningBody) {
    // The body holds the start lock while it runs.
    osdep::Event started(true, false);
    osdep::Event release(true, false);
    std::atomic<int> runs{0};
    // Kept so that the test can join the first thread itself at the end; otherwise its resources
    // would stay allocated.
    std::atomic<pthread_t> first{0};
    FunctionThread t([&](FunctionThread&) {
        // Only the first run reports and waits; the second has to pass straight through.
        if (++runs == 1) {
            first = pthread_self();
            started.Set();
            release.Wait();
        }
        return 0;
    });
    t.Start("ThreadTest", 0);
    started.Wait();
    std::atomic<bool> restarted{false};
    std::thread starter([&] {
        t.Start("ThreadTest", 0);
        restarted = true;
    });
    // Gives the second Start time to go ahead wrongly. A slow machine can only hide such a fault,
    // not cause a false failure, because the body cannot end before the release.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(restarted) << "a second Start went ahead while the body ran";
    EXPECT_EQ(runs, 1);
    release.Set();
    starter.join();
    EXPECT_TRUE(restarted);
    t.Join();
    EXPECT_EQ(runs, 2);
    // The second Start took the place of the first thread's handle.
    pthread_join(first.load(), nullptr);
}

TEST(ThreadDeathTest, AnExceptionLeavingTheBodyEndsTheProcess) {
    // This style runs the test program anew for the child instead of only forking, which matters
    // where threads are in use.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exception has to end the process through the thread. If it were swallowed, Join would
    // return, the statement would finish and the death test would fail.
    EXPECT_DEATH(
        {
            FunctionThread t(
                [](FunctionThread&) -> int32_t { throw std::runtime_error("the body failed"); });
            t.Start("ThreadTest", 0);
            t.Join();
        },
        "");
}

TEST(ThreadTest, BadPriorityLevelsThrowInvalidArgument) {
    FunctionThread t([](FunctionThread&) { return 0; });
    t.Start("ThreadTest", 0);
    // Valid levels end at 8 and relative steps at 4 either way, so 9, 5 and -5 are the first
    // values outside. 0xFFFFFFFF is what -1 becomes as an unsigned level, and the upper bound has
    // to catch it.
    struct Case {
        std::function<void()> call;
        int32_t line;
    } cases[] = {
        {[&] { t.SetPriority(9); }, 268},
        {[&] { t.SetPriority(0xFFFFFFFFu); }, 268},
        {[&] { t.SetRelativePriority(5); }, 258},
        {[&] { t.SetRelativePriority(-5); }, 258},
    };
    for (const Case& c : cases) {
        kwtest::ExpectThrowAt<zex::InvalidArgument>(c.call, "kw/zul/osdep/Thread", c.line);
    }
    t.Join();
}

// Linux time-sharing has the single priority 0, so every level in the table maps to 0 and each
// valid call must succeed without effect. The body waits until the end so that there is a live
// thread to set.
TEST(ThreadTest, TimeSharingPrioritiesChangeNothing) {
    osdep::Event release(true, false);
    FunctionThread t([&](FunctionThread&) {
        release.Wait();
        return 0;
    });
    t.Start("ThreadTest", 0);
    const int32_t before = t.GetPriority();
    for (int32_t step = -4; step <= 4; ++step) EXPECT_NO_THROW(t.SetRelativePriority(step));
    for (uint32_t level = 0; level <= 8; ++level) EXPECT_NO_THROW(t.SetPriority(level));
    EXPECT_EQ(t.GetPriority(), before);
    release.Set();
    t.Join();
}

TEST(ThreadTest, PriorityOfAThreadNeverStartedIsAnError) {
    FunctionThread t([](FunctionThread&) { return 0; });
    try {
        t.GetPriority();
        ADD_FAILURE() << "no exception";
    } catch (const osdep::PosixError& e) {
        // With no thread behind the object the query must fail with ESRCH instead of giving a
        // made-up level.
        EXPECT_EQ(e.GetCode(), ESRCH);
        EXPECT_EQ(e.GetLine(), 355);
    }
    t.Join();  // nothing to join
}

// A signal handler receives only the signal number, so it has to pass its findings on through
// globals.
std::atomic<pthread_t> g_signalThread{0};
std::atomic<int> g_signalCount{0};

void RecordSignal(int) {
    // The thread is stored before the count goes up, so a test that sees the new count also reads
    // the thread that handled that signal.
    g_signalThread = pthread_self();
    ++g_signalCount;
}

TEST(ThreadTest, TheBodyRunsWithEverySignalBlocked) {
    std::atomic<bool> allBlocked{false};
    osdep::Event release(true, false);
    osdep::Event started(true, false);
    std::atomic<pthread_t> body{0};
    FunctionThread t([&](FunctionThread&) {
        sigset_t mask;
        // With a null set this changes nothing and only reads the current mask.
        pthread_sigmask(SIG_BLOCK, nullptr, &mask);
        allBlocked = sigismember(&mask, SIGUSR1) && sigismember(&mask, SIGTERM) &&
                     sigismember(&mask, SIGINT) && sigismember(&mask, SIGHUP) &&
                     sigismember(&mask, SIGALRM);
        body = pthread_self();
        started.Set();
        release.Wait();
        return 0;
    });
    kwtest::ScopedSignalHandler handler(SIGUSR1, &RecordSignal);
    g_signalCount = 0;
    t.Start("ThreadTest", 0);
    // Start restored the creator's own mask.
    sigset_t mine;
    pthread_sigmask(SIG_BLOCK, nullptr, &mine);
    EXPECT_FALSE(sigismember(&mine, SIGUSR1));
    started.Wait();
    for (int i = 0; i < 20; ++i) {
        // The signal goes to the process, and the kernel may give it to any thread that does not
        // block it. The body is alive all through the loop, so it would be a candidate if its mask
        // were open. Waiting for each count before the next send keeps pending signals from
        // merging into one.
        kill(getpid(), SIGUSR1);
        while (g_signalCount <= i) sched_yield();
        EXPECT_FALSE(pthread_equal(g_signalThread.load(), body.load()));
    }
    release.Set();
    t.Join();
    EXPECT_TRUE(allBlocked);
}

TEST(ThreadTest, AFailedStartLeavesNothingToJoin) {
    // Make every default-attribute thread ask for more stack than the address
    // space holds, so creation fails.
    pthread_attr_t saved;
    ASSERT_EQ(pthread_getattr_default_np(&saved), 0);
    pthread_attr_t huge;
    pthread_attr_init(&huge);
    // 1 << 47 bytes is 128 TiB. The size goes into the process-wide default attributes because the
    // test has no way to hand attributes to Start.
    ASSERT_EQ(pthread_attr_setstacksize(&huge, size_t{1} << 47), 0);
    ASSERT_EQ(pthread_setattr_default_np(&huge), 0);

    std::atomic<int> runs{0};
    FunctionThread t([&](FunctionThread&) { return ++runs; });
    bool threw = false;
    int code = 0;
    int32_t line = 0;
    try {
        t.Start("ThreadTest", 0);
    } catch (const osdep::PosixError& e) {
        threw = true;
        code = e.GetCode();
        line = e.GetLine();
    }
    // The defaults are restored before any check can leave the test; otherwise the Start below and
    // later tests would fail to create threads too.
    pthread_setattr_default_np(&saved);
    pthread_attr_destroy(&huge);
    pthread_attr_destroy(&saved);
    if (!threw) {
        t.Join();
        GTEST_SKIP() << "this environment created the thread anyway";
    }
    EXPECT_NE(code, 0);
    EXPECT_EQ(line, 493);
    // A failed Start still leaves the object marked as running, and only the Join below clears
    // that.
    EXPECT_TRUE(t.IsRunning());
    t.Join();  // must not reach pthread_join
    EXPECT_FALSE(t.IsRunning());
    // The start lock was released: the object starts normally afterwards.
    t.Start("ThreadTest", 0);
    t.Join();
    // Only the later Start reached the body; the failed one must not have run it.
    EXPECT_EQ(runs, 1);
}

TEST(SleepTest, LastsAtLeastTheTimeGiven) {
    const auto start = std::chrono::steady_clock::now();
    osdep::Sleep(50);
    // Only the lower bound is checked, since the scheduler may wake the thread later than asked.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
}

TEST(SleepTest, ResumesAfterASignal) {
    kwtest::Interrupter interrupter(pthread_self());
    const auto start = std::chrono::steady_clock::now();
    // A signal cuts a system sleep short, so the helper has to go on with the time that is left.
    // The handled count below proves that signals did arrive; without it the test could pass with
    // no interruption.
    osdep::Sleep(100);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    interrupter.Stop();
    EXPECT_GT(kwtest::Interrupter::Handled(), 0);
    EXPECT_GE(elapsed, std::chrono::milliseconds(100));
}

}  // namespace
