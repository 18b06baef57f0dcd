// The worker pool: hand-over of jobs to parked or new workers, the worker
// loop, trimming of idle workers and the shut-down that cancels and waits.
#include "core/CvxExecutionThreadPool.h"

#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "kw/zul/StringBase.h"
#include "kw/zul/osdep/Event.h"
#include "kw/zul/osdep/OSException.h"
#include "kw/zul/osdep/Thread.h"
#include "runtime/trace/TracedRow.h"

class CvxExecutionThreadPool::ExecProc : public kw::zul::osdep::Thread {
public:
    explicit ExecProc(Worker& worker) : worker_(worker) {}
    // Joins the thread; the worker has been told to leave its loop.
    ~ExecProc() override { Join(); }

    int32_t Run() override {
        WorkerLoop(worker_);
        return 0;
    }

private:
    Worker& worker_;
};

// One worker thread and what Submit hands it. The hand-over fields are
// written by Submit under the pool's lock before the wake event is set, and
// read by the worker after it wakes.
struct CvxExecutionThreadPool::Worker {
    std::unique_ptr<ExecProc> thread;
    kw::zul::AnsiString name;
    kw::zul::osdep::Event wake{false, false};
    kw::zul::osdep::Event* done = nullptr;  // a waiting caller's event
    IvxAsyncJob* job = nullptr;             // one reference; null tells the thread to end
    HRESULT* result = nullptr;              // a waiting caller's result
    uintptr_t context = 0;
    // The owning pool; null once a pool destroyed on this worker's own
    // thread has let it go, after which the worker touches only itself.
    CvxExecutionThreadPool* pool = nullptr;

    // The job, taken out under the pool's lock (the pool's destructor reads
    // the busy workers' jobs under it); the caller releases it outside.
    IvxAsyncJob* TakeJob() {
        if (pool == nullptr) {
            return std::exchange(job, nullptr);
        }
        Tessel::CkwLock hold(&pool->lock_);
        return std::exchange(job, nullptr);
    }

    // A worker destroyed while its thread runs (DestroyWorker, or a failed
    // hand-over) tells the thread to end and joins it.
    ~Worker() {
        if (thread != nullptr) {
            wake.Set();
            thread.reset();
        }
    }
};

namespace {

constexpr const char kThreadName[] = "CvxExecThreadPool::ExecProc";
constexpr const char kUnnamedJob[] = "Unnamed worker";
constexpr uint32_t kShutdownPollMs = 20;

}  // namespace

thread_local CvxExecutionThreadPool::Worker* CvxExecutionThreadPool::currentWorker_ = nullptr;

CvxExecutionThreadPool::CvxExecutionThreadPool(IvxServerSite8* site) : site_(site) {}

CvxExecutionThreadPool::~CvxExecutionThreadPool() {
    Worker* self =
        currentWorker_ != nullptr && currentWorker_->pool == this ? currentWorker_ : nullptr;
    std::vector<IvxAsyncJob*> running;
    {
        Tessel::CkwLock hold(&lock_);
        for (Worker* w : busy_) {
            if (w != self && w->job != nullptr) {
                w->job->AddRef();
                running.push_back(w->job);
            }
        }
    }
    for (IvxAsyncJob* job : running) {
        job->Cancel();
        job->Release();
    }
    const size_t selfBusy = self != nullptr ? 1 : 0;
    while (BusyWorkerCount() > selfBusy) {
        kw::zul::osdep::Sleep(kShutdownPollMs);
    }
    Tessel::CkwLock hold(&lock_);
    for (Worker* w : idle_) {
        DestroyWorker(w);
    }
    idle_.clear();
    if (self != nullptr) {
        busy_.erase(self);
        self->pool = nullptr;
    }
}

size_t CvxExecutionThreadPool::IdleWorkerCount() {
    Tessel::CkwLock hold(&lock_);
    return idle_.size();
}

size_t CvxExecutionThreadPool::BusyWorkerCount() {
    Tessel::CkwLock hold(&lock_);
    return busy_.size();
}

HRESULT CvxExecutionThreadPool::Execute(IvxAsyncJob* job, uint32_t wait, const char* name) {
    if (job == nullptr) {
        return E_POINTER;  // a worker handed no job would take it as the order to end
    }
    uintptr_t context = 0;
    if (site_ != nullptr) {
        site_->GetJobContext(&context);
    }
    try {
        if (wait == 0) {
            Submit(job, name, context, nullptr, nullptr);
            return S_OK;
        }
        kw::zul::osdep::Event done(false, false);
        HRESULT result = S_OK;
        Submit(job, name, context, &done, &result);
        done.Wait();
        return result;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const kw::zul::osdep::PosixError&) {
        return E_FAIL;
    }
}

void CvxExecutionThreadPool::Submit(IvxAsyncJob* job, const char* name, uintptr_t context,
                                    kw::zul::osdep::Event* done, HRESULT* result) {
    kw::zul::AnsiString jobName(name != nullptr ? name : kUnnamedJob);
    if (done != nullptr) {
        done->Reset();
    }
    const Job handed{job, &jobName, done, result, context};
    {
        Tessel::CkwLock hold(&lock_);
        if (Worker* w = TakeIdleWorker(); w != nullptr) {
            HandOver(*w, handed);
            return;
        }
    }
    // A new worker's thread is started outside lock_: a running worker holds
    // its thread's start lock for its whole life and takes lock_ when it
    // parks, so starting under lock_ would order the two locks both ways.
    std::unique_ptr<Worker> fresh = StartWorker();
    Tessel::CkwLock hold(&lock_);
    busy_.insert(fresh.get());  // on failure the new thread is told to end
    HandOver(*fresh.release(), handed);
}

// Gives a busy worker its job and wakes it. Called under lock_.
void CvxExecutionThreadPool::HandOver(Worker& w, const Job& handed) {
    handed.job->AddRef();
    if (w.job != nullptr) {
        w.job->Release();
    }
    w.job = handed.job;
    w.done = handed.done;
    w.result = handed.result;
    w.name.swap(*handed.name);
    w.context = handed.context;
    w.wake.Set();
}

// The idle worker with the lowest record address, moved to the busy set, or
// null when none is idle. Called under lock_; on failure nothing has changed.
CvxExecutionThreadPool::Worker* CvxExecutionThreadPool::TakeIdleWorker() {
    if (idle_.empty()) {
        return nullptr;
    }
    Worker* w = *idle_.begin();
    busy_.insert(w);
    idle_.erase(idle_.begin());
    return w;
}

// A new worker whose thread waits for its first job. Destroying the record
// before it gets one ends and joins the thread.
std::unique_ptr<CvxExecutionThreadPool::Worker> CvxExecutionThreadPool::StartWorker() {
    auto w = std::make_unique<Worker>();
    w->pool = this;
    w->thread = std::make_unique<ExecProc>(*w);
    w->thread->Start(kThreadName, 0);
    return w;
}

HRESULT CvxExecutionThreadPool::DoWorkNonUI(IvxAsyncJob* job, BOOL* needCompletionOnUI) {
    using Row = vxTracedRow<"HRESULT CvxExecutionThreadPool::DoWorkNonUI(IvxAsyncJob*, BOOL*)",
                            &vxMethodCall<&IvxAsyncJob::DoWorkNonUI>::Call, vxNoPlugin,
                            vxArgs<vxIn<"job", vxSelf, vxArgKind::P>>,
                            vxArgs<vxOut<"*needCompletionOnUI", 0, vxArgKind::S>>>;
    return vxTraced<Row>::Call(job, needCompletionOnUI);
}

// Each step that calls out of the pool may end in the pool's destruction on
// this very thread (a job holding the core's last reference); after such a
// step the worker checks whether it was let go before it touches the pool or
// the site again.
void CvxExecutionThreadPool::WorkerLoop(Worker& w) {
    currentWorker_ = &w;
    for (;;) {
        w.wake.Wait();
        if (w.job == nullptr) {
            return;  // DestroyWorker: the thread ends and is joined
        }
        kw::zul::osdep::Thread::SetName(w.name.c_str());
        IvxServerSite8* site = w.pool->site_;
        if (site != nullptr) {
            site->SetJobContext(w.context);
        }
        BOOL needCompletionOnUI = 0;
        const HRESULT hr = w.pool != nullptr ? DoWorkNonUI(w.job, &needCompletionOnUI) : E_FAIL;
        if (w.result != nullptr) {
            *w.result = hr;
        }
        // The waiter destroys its event as soon as it wakes.
        kw::zul::osdep::Event* done = std::exchange(w.done, nullptr);
        w.result = nullptr;
        if (done != nullptr) {
            done->Set();
        }
        if (w.pool != nullptr && site != nullptr && SUCCEEDED(hr) && needCompletionOnUI != 0) {
            site->CompleteJobOnUI(w.job);
        }
        if (w.pool != nullptr && site != nullptr) {
            site->SetJobContext(0);
        }
        kw::zul::AnsiString idle("Idle: ");
        idle += w.name;
        kw::zul::osdep::Thread::SetName(idle.c_str());
        w.TakeJob()->Release();
        if (w.pool == nullptr) {
            // Let go by a pool destroyed on this thread: nobody joins us.
            currentWorker_ = nullptr;
            w.thread.release()->DeleteWhenDone();
            delete &w;
            return;
        }
        w.pool->Park(w);
    }
}

// Moves a worker that finished its job from the busy set to the idle set,
// first trimming the idle set to make room.
void CvxExecutionThreadPool::Park(Worker& w) {
    Tessel::CkwLock hold(&lock_);
    busy_.erase(&w);
    if (idle_.size() >= kMaxIdleWorkers) {
        Worker* lowest = *idle_.begin();
        idle_.erase(idle_.begin());
        DestroyWorker(lowest);
    }
    idle_.insert(&w);
}

void CvxExecutionThreadPool::DestroyWorker(Worker* w) {
    IvxAsyncJob* job = std::exchange(w->job, nullptr);
    delete w;  // with no job, its thread leaves the loop and is joined
    if (job != nullptr) {
        job->Release();
    }
}
