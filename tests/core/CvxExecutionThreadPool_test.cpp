// Tests of the worker pool with real worker threads, jobs of our own and a
// site that records the job calls the workers make on it.
// kw-test-labels: threaded
#include "core/CvxExecutionThreadPool.h"

#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <dirent.h>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "AddressSpaceCap.h"
#include "OutputCapture.h"
#include "kw/zul/osdep/Event.h"
#include "runtime/trace/TraceOutput.h"
#include "runtime/trace/TraceTesting.h"

namespace {

#include "InterfaceStubBegin.h"
// Supplies the rest of the site interface, so that RecordingSite can be created after overriding
// just the few methods the tests look at.
struct StubSite : IvxServerSite8 {
    IvxServerSite8_VTBL(StubSite)
};
#include "InterfaceStubEnd.h"

// The job calls a worker makes on the site, in order, with their threads.
struct RecordingSite : StubSite {
    // One recorded call. what points at a string literal, so nothing owns it, and the tests
    // compare it by content, not by address.
    struct Call {
        const char* what;
        uintptr_t value;
        std::thread::id thread;
    };
    // What GetJobContext hands out. It carries no lock, so a test sets it before it makes the
    // pool.
    uintptr_t context = 0;
    std::mutex lock;
    std::vector<Call> calls;  // guarded by lock

    HRESULT QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Fixed counts: the site lives on the test's stack, so no number of Release calls may end it.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetJobContext(uintptr_t* out) override {
        *out = context;
        return S_OK;
    }
    // Logs the value and leaves context as it is, so each later job is still given the same
    // context.
    HRESULT SetJobContext(uintptr_t value) override {
        Record("SetJobContext", value);
        return S_OK;
    }
    // Logs the job's address instead of completing the job, so the test can check which job was
    // passed without side effects.
    HRESULT CompleteJobOnUI(IvxAsyncJob* job) override {
        Record("CompleteJobOnUI", reinterpret_cast<uintptr_t>(job));
        return S_OK;
    }
    // Runs on the calling thread, and takes the thread id here, so an entry shows who made the
    // call.
    void Record(const char* what, uintptr_t value) {
        std::lock_guard hold(lock);
        calls.push_back({what, value, std::this_thread::get_id()});
    }
    // Returns a copy made under the lock, so the caller can walk it while a worker is still
    // appending.
    std::vector<Call> Calls() {
        std::lock_guard hold(lock);
        return calls;
    }
};

// A job with a result and a completion request of its choosing; it can block
// until released, throw, or run a hook. Its count starts at 1 (the test's).
struct TestJob final : IvxAsyncJob {
    HRESULT result = S_OK;
    bool askCompletion = false;
    bool throws = false;
    kw::zul::osdep::Event* gate = nullptr;  // waited on when set
    std::function<void()> hook;             // run inside DoWorkNonUI
    RecordingSite* site = nullptr;          // told when the work runs
    // Counts without ever deleting, since the jobs belong to the test. Back at 1 means that the
    // pool has dropped its references.
    std::atomic<ULONG> refs{1};
    // Atomic because the thread ending the pool raises it while another thread polls it.
    std::atomic<int> cancels{0};
    std::atomic<bool> finished{false};
    // Not atomic: a test reads it only after a waiting Execute, an idle pool or a dropped
    // reference shows that the work has ended.
    std::thread::id thread;

    HRESULT QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT Reserved3() override { return E_NOTIMPL; }
    HRESULT DoWorkNonUI(BOOL* needCompletionOnUI) override {
        thread = std::this_thread::get_id();
        // Logged before the gate and the hook, so the entry exists even when the hook destroys the
        // pool.
        if (site != nullptr) {
            site->Record("DoWorkNonUI", 0);
        }
        if (gate != nullptr) {
            gate->Wait();
        }
        if (hook) {
            hook();
        }
        // Set after the gate and the hook, so false means the job is still held. It is set before
        // the throw, so a throwing job counts as finished too.
        finished = true;
        if (throws) {
            // Leaves before *needCompletionOnUI is written, so the caller gets neither a result
            // nor a completion request from this job.
            throw std::runtime_error("job failed");
        }
        *needCompletionOnUI = askCompletion ? 1 : 0;
        return result;
    }
    HRESULT Cancel() override {
        ++cancels;
        return S_OK;
    }
};

// Counts the threads of the whole process: Linux keeps one directory per thread under
// /proc/self/task. Returns 0 if that cannot be opened.
size_t ThreadCount() {
    size_t n = 0;
    if (DIR* d = opendir("/proc/self/task"); d != nullptr) {
        while (dirent* e = readdir(d)) {
            // Skips the "." and ".." entries, which are no threads.
            n += e->d_name[0] != '.' ? 1 : 0;
        }
        closedir(d);
    }
    return n;
}

// Polls done for about five seconds at most (1000 sleeps of 5 ms) and returns its final answer.
// done is called once more after the loop, so it must bear repeated calls.
template <class Predicate>
bool Eventually(Predicate done) {
    for (int i = 0; i < 1000 && !done(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

TEST(CvxExecutionThreadPoolTest, WithoutWaitReturnsAtOnceAndDropsTheJobsResult) {
    RecordingSite site;
    kw::zul::osdep::Event gate(true, false);
    TestJob job;
    job.result = E_FAIL;
    job.gate = &gate;
    {
        // Declared after the job and the gate and scoped, so the pool ends before them and before
        // the checks on the job's final state.
        CvxExecutionThreadPool pool(&site);
        EXPECT_EQ(pool.Execute(&job, 0, "later"), S_OK);
        // Cannot race: the job sets finished after passing the gate, which is still closed.
        EXPECT_FALSE(job.finished);
        EXPECT_EQ(pool.BusyWorkerCount(), 1u);
        gate.Set();
        ASSERT_TRUE(Eventually([&] { return pool.IdleWorkerCount() == 1; }));
    }
    EXPECT_TRUE(job.finished);
    EXPECT_EQ(job.refs, 1u) << "the worker released its reference";
}

TEST(CvxExecutionThreadPoolTest, AWaitingCallerGetsTheJobsResult) {
    RecordingSite site;
    CvxExecutionThreadPool pool(&site);
    TestJob failing;
    failing.result = E_FAIL;
    EXPECT_EQ(pool.Execute(&failing, 1, "fails"), E_FAIL);
    TestJob throwing;
    throwing.throws = true;
    EXPECT_EQ(pool.Execute(&throwing, 1, "throws"), E_UNEXPECTED);
    // Runs after the throwing job, so it also shows that the pool still works after an exception,
    // and that a null name is accepted.
    TestJob fine;
    EXPECT_EQ(pool.Execute(&fine, 1, nullptr), S_OK);
    EXPECT_NE(fine.thread, std::this_thread::get_id());
    EXPECT_EQ(pool.Execute(nullptr, 1, "none"), E_POINTER);
}

struct CompletionCase {
    const char* name;
    HRESULT result;
    bool askCompletion;
    // Whether CompleteJobOnUI is expected. S_FALSE counts as success here, so it is completed when
    // asked for.
    bool completed;
};

// googletest finds this overload by argument-dependent lookup and prints the case's name instead
// of its raw bytes.
void PrintTo(const CompletionCase& c, std::ostream* os) { *os << c.name; }

class CvxExecutionThreadPoolCompletion : public testing::TestWithParam<CompletionCase> {};

TEST_P(CvxExecutionThreadPoolCompletion, OnlyASuccessThatAsksIsCompletedOnTheUserInterfaceSide) {
    const CompletionCase& c = GetParam();
    RecordingSite site;
    site.context = uintptr_t{0x123456789abc};  // a pointer-sized context travels whole
    TestJob job;
    job.result = c.result;
    job.askCompletion = c.askCompletion;
    job.site = &site;
    {
        CvxExecutionThreadPool pool(&site);
        EXPECT_EQ(pool.Execute(&job, 1, "job"), c.result);
        // A waiting Execute can return before the worker has made its last site calls, so the log
        // is read only after the worker went idle and the pool ended.
        ASSERT_TRUE(Eventually([&] { return pool.IdleWorkerCount() == 1; }));
    }
    std::vector<RecordingSite::Call> expected = {{"SetJobContext", 0x123456789abc, job.thread},
                                                 {"DoWorkNonUI", 0, job.thread}};
    if (c.completed) {
        expected.push_back({"CompleteJobOnUI", reinterpret_cast<uintptr_t>(&job), job.thread});
    }
    // The context is reset to 0 last and in each case, after a failed job as well as after a
    // completion.
    expected.push_back({"SetJobContext", 0, job.thread});
    const std::vector<RecordingSite::Call> calls = site.Calls();
    // Must stop the test on a mismatch: the loop below indexes expected by the size of calls.
    ASSERT_EQ(calls.size(), expected.size());
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_STREQ(calls[i].what, expected[i].what) << i;
        EXPECT_EQ(calls[i].value, expected[i].value) << i;
        EXPECT_EQ(calls[i].thread, expected[i].thread) << i << ": on the worker thread";
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Results, CvxExecutionThreadPoolCompletion,
    testing::Values(CompletionCase{"SuccessAsking", S_OK, true, true},
                    CompletionCase{"FalseAsking", S_FALSE, true, true},
                    CompletionCase{"SuccessNotAsking", S_OK, false, false},
                    CompletionCase{"FailureAsking", E_FAIL, true, false}),
    [](const testing::TestParamInfo<CompletionCase>& info) { return info.param.name; });
// clang-format on

TEST(CvxExecutionThreadPoolTest, TenJobsAtOnceStartTenWorkersAndEightStayIdle) {
    RecordingSite site;
    kw::zul::osdep::Event gate(true, false);
    // Held by pointer because a TestJob has atomics and cannot move, while the pool keeps its
    // address. Declared before the pool, so the jobs outlive it.
    std::vector<std::unique_ptr<TestJob>> jobs;
    CvxExecutionThreadPool pool(&site);
    for (int i = 0; i < 10; ++i) {
        jobs.push_back(std::make_unique<TestJob>());
        jobs.back()->gate = &gate;
        ASSERT_EQ(pool.Execute(jobs.back().get(), 0, "blocked"), S_OK);
    }
    EXPECT_EQ(pool.BusyWorkerCount(), 10u);
    // Taken while all ten jobs are blocked, so it includes ten workers besides the other threads
    // of the process.
    const size_t peak = ThreadCount();
    // One Set has to let all ten jobs go, so the test relies on the event staying set.
    gate.Set();
    ASSERT_TRUE(Eventually([&] { return pool.BusyWorkerCount() == 0; }));
    EXPECT_EQ(pool.IdleWorkerCount(), CvxExecutionThreadPool::kMaxIdleWorkers);
    // With ten workers and room for eight idle ones, two threads must go. This is polled because a
    // thread may end later than the pool's counts change.
    EXPECT_TRUE(Eventually([&] { return ThreadCount() == peak - 2; }))
        << "the two trimmed workers were joined";
}

TEST(CvxExecutionThreadPoolTest, DestroyingThePoolCancelsRunningJobsAndWaitsForThem) {
    RecordingSite site;
    kw::zul::osdep::Event started(true, false);
    std::atomic<bool> stop{false};
    TestJob job;
    job.hook = [&] {
        // Without this the pool could be destroyed before the job had begun, and the test would
        // not cover a running job.
        started.Set();
        while (!stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    auto pool = std::make_unique<CvxExecutionThreadPool>(&site);
    ASSERT_EQ(pool->Execute(&job, 0, "long"), S_OK);
    started.Wait();
    // The job's Cancel only counts; it stops once the pool has asked.
    std::thread stopper([&] {
        // Needs its own thread, since pool.reset() blocks this one until the job ends. The wait is
        // bounded and stop is set either way, so a missing Cancel fails the test instead of
        // hanging it.
        Eventually([&] { return job.cancels.load() == 1; });
        stop = true;
    });
    pool.reset();
    EXPECT_TRUE(job.finished) << "the destructor returned only after the job ended";
    EXPECT_EQ(job.cancels, 1);
    EXPECT_EQ(job.refs, 1u);
    // The checks above use EXPECT, which does not return early, so the join is reached. Destroying
    // a joinable std::thread would terminate the process.
    stopper.join();
}

TEST(CvxExecutionThreadPoolTest, APoolDestroyedFromInsideItsOwnJobLetsThatWorkerGo) {
    RecordingSite site;
    // A raw pointer, because the job's hook deletes the pool while the worker is still inside it.
    auto* pool = new CvxExecutionThreadPool(&site);
    TestJob warmUp;  // leaves an idle worker for the destructor to join
    ASSERT_EQ(pool->Execute(&warmUp, 1, "warm-up"), S_OK);
    kw::zul::osdep::Event destroyed(true, false);
    TestJob last;
    last.site = &site;
    last.askCompletion = true;
    last.hook = [&] {
        delete pool;  // as a job dropping the core's last reference would
        destroyed.Set();
    };
    ASSERT_EQ(pool->Execute(&last, 0, "last"), S_OK);
    ASSERT_TRUE(destroyed.Wait(10000)) << "the destructor must not wait for its own worker";
    // The job lives on this stack, so the test must see the worker drop it before going on. After
    // that last.thread can be read as well.
    EXPECT_TRUE(Eventually([&] { return last.refs.load() == 1; }));
    // The released worker called neither the site nor the pool again: no
    // completion and no context reset after the work.
    std::vector<const char*> onLastThread;
    for (const RecordingSite::Call& call : site.Calls()) {
        if (call.thread == last.thread) {
            onLastThread.push_back(call.what);
        }
    }
    // back() on an empty vector is undefined, so an empty log has to stop the test here.
    ASSERT_FALSE(onLastThread.empty());
    EXPECT_STREQ(onLastThread.back(), "DoWorkNonUI");
}

TEST(CvxExecutionThreadPoolTest, TracedWorkNamesTheCallAndItsResults) {
    // Trace settings are shared by the process, so they are reset before the test and again after
    // the capture.
    vxTraceTestReset();
    vxTraceInit(kvxTraceCalls | kvxTraceExceptions, kvxTraceToStderr, nullptr, 0);
    RecordingSite site;
    std::string text;
    {
        CvxExecutionThreadPool pool(&site);
        TestJob job;
        job.askCompletion = true;
        TestJob throwing;
        throwing.throws = true;
        kwtest::OutputCapture capture(kwtest::OutputCapture::kStderr);
        // Both calls wait for their job, so the trace of the work is written before Finish ends
        // the capture.
        pool.Execute(&job, 1, "traced");
        pool.Execute(&throwing, 1, "traced");
        text = capture.Finish();
    }
    vxTraceTestReset();
    EXPECT_NE(text.find("Func: HRESULT CvxExecutionThreadPool::DoWorkNonUI(IvxAsyncJob*, BOOL*) "
                        "Args: job="),
              std::string::npos)
        << text;
    // hr=0 is the job's S_OK, and the 1 comes from askCompletion.
    EXPECT_NE(text.find("hr=0 *needCompletionOnUI=1 "), std::string::npos) << text;
    EXPECT_NE(text.find("Caught unexpected exception!"), std::string::npos) << text;
}

// The sanitizers reserve address space of their own, so the cap would fail
// them first.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST(CvxExecutionThreadPoolTest, AWorkerThatCannotStartIsAFailureWithNothingLeftBehind) {
    RecordingSite site;
    CvxExecutionThreadPool pool(&site);
    TestJob job;
    HRESULT hr = S_OK;
    {
        kwtest::AddressSpaceCap cap(size_t{1} << 20);  // no room for a thread's stack
        // Checks that the cap really stops a thread from starting. If the probe starts, the pool's
        // worker could start too, and the test would prove nothing.
        std::thread probe;
        try {
            probe = std::thread([] {});
        } catch (const std::system_error&) {
        }
        if (probe.joinable()) {
            // Needed before GTEST_SKIP returns from the test, as a joinable thread must not be
            // destroyed.
            probe.join();
            GTEST_SKIP() << "the C library reused a cached thread stack; run alone";
        }
        hr = pool.Execute(&job, 1, "no room");
    }
    // The job itself would return S_OK, so E_FAIL can only come from the pool. The checks wait
    // until the cap is gone, so they can allocate.
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_EQ(pool.BusyWorkerCount(), 0u);
    EXPECT_EQ(pool.IdleWorkerCount(), 0u);
    EXPECT_EQ(job.refs, 1u);
    // The failed start did not spoil the pool: with memory back, the same job runs.
    EXPECT_EQ(pool.Execute(&job, 1, "room again"), S_OK);
}
#endif

}  // namespace
