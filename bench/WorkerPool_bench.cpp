// A job's round trip through the worker pool (submit, run on a parked worker,
// hand the result back to the waiting caller) against the same round trip
// through a plain std::thread pool with a condition-variable queue, with one
// worker and with eight. Back-to-back jobs keep about two of our workers
// turning: a worker parks only after it has woken its waiter, so the next
// job is handed to another idle worker, as a pool of several peers does.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "core/CvxExecutionThreadPool.h"

namespace {

struct TrivialJob : IvxAsyncJob {
    HRESULT QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT Reserved3() override { return E_NOTIMPL; }
    HRESULT DoWorkNonUI(BOOL* needCompletionOnUI) override {
        *needCompletionOnUI = 0;
        return S_OK;
    }
    HRESULT Cancel() override { return S_OK; }
};

void BM_PoolRoundTrip(benchmark::State& state) {
    CvxExecutionThreadPool pool(nullptr);
    TrivialJob job;
    for (auto _ : state) {
        benchmark::DoNotOptimize(pool.Execute(&job, 1, "bench"));
    }
}

// The peer: one queue, parked workers, and a caller waiting for its task.
class PlainPool {
public:
    explicit PlainPool(int workers) {
        for (int i = 0; i < workers; ++i) {
            threads_.emplace_back([this] { Serve(); });
        }
    }
    ~PlainPool() {
        {
            std::lock_guard hold(lock_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_) {
            t.join();
        }
    }
    HRESULT RunAndWait(IvxAsyncJob* job) {
        Task task;
        task.job = job;
        {
            std::lock_guard hold(lock_);
            queue_.push_back(&task);
        }
        wake_.notify_one();
        std::unique_lock hold(task.lock);
        task.doneCv.wait(hold, [&] { return task.done; });
        return task.result;
    }

private:
    struct Task {
        IvxAsyncJob* job = nullptr;
        HRESULT result = S_OK;
        bool done = false;
        std::mutex lock;
        std::condition_variable doneCv;
    };
    void Serve() {
        for (;;) {
            Task* task = nullptr;
            {
                std::unique_lock hold(lock_);
                wake_.wait(hold, [&] { return stopping_ || !queue_.empty(); });
                if (queue_.empty()) {
                    return;
                }
                task = queue_.front();
                queue_.pop_front();
            }
            BOOL needCompletion = 0;
            const HRESULT hr = task->job->DoWorkNonUI(&needCompletion);
            std::lock_guard hold(task->lock);
            task->result = hr;
            task->done = true;
            task->doneCv.notify_one();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Task*> queue_;  // guarded by lock_
    bool stopping_ = false;    // guarded by lock_
    std::vector<std::thread> threads_;
};

// range(0): the peer's number of workers.
void BM_PlainThreadPoolRoundTrip(benchmark::State& state) {
    PlainPool pool(static_cast<int>(state.range(0)));
    TrivialJob job;
    for (auto _ : state) {
        benchmark::DoNotOptimize(pool.RunAndWait(&job));
    }
}

}  // namespace

BENCHMARK(BM_PoolRoundTrip)->UseRealTime();
BENCHMARK(BM_PlainThreadPoolRoundTrip)->Arg(1)->Arg(8)->UseRealTime();

BENCHMARK_MAIN();
