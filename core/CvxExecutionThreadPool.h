// CvxExecutionThreadPool: the core's worker threads, which run the jobs that
// hosts and providers hand to the core and, when a job asks for it, pass it
// to the provider site for completion on the user-interface side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>

#include "IvxAsyncJob.h"
#include "IvxServerSite.h"
#include "kw/zul/StringBase.h"
#include "runtime/sync/CkwCS.h"

namespace kw::zul::osdep {
class Event;
}

// A finished worker parks on its wake event and serves a later job; at most
// kMaxIdleWorkers parked workers stay, busy workers are not limited.
//
// Lock order: see core/CvxOrv.h. lock_ is never held while a job runs or is
// cancelled, nor while the destructor sleeps.
class CvxExecutionThreadPool {
public:
    static constexpr size_t kMaxIdleWorkers = 8;

    // site (no reference taken) gives the jobs their caller's context and
    // completes them on the user-interface side; it must outlive the pool.
    // No thread is started here.
    explicit CvxExecutionThreadPool(IvxServerSite8* site);
    // Cancels the running jobs, waits for them to end and joins every worker.
    // Run on one of the pool's own workers (a job that drops the core's last
    // reference), it leaves that worker out: the worker frees itself when
    // the job's call returns.
    virtual ~CvxExecutionThreadPool();
    CvxExecutionThreadPool(const CvxExecutionThreadPool&) = delete;
    CvxExecutionThreadPool& operator=(const CvxExecutionThreadPool&) = delete;

    // Runs job on a worker. wait 0 returns S_OK at once; otherwise the call
    // waits for the job and returns its result. A null job is E_POINTER; a
    // worker that cannot be allocated gives E_OUTOFMEMORY and one whose
    // thread cannot start E_FAIL, with nothing left behind.
    HRESULT Execute(IvxAsyncJob* job, uint32_t wait, const char* name);

    size_t IdleWorkerCount();
    size_t BusyWorkerCount();

private:
    struct Worker;
    class ExecProc;
    // What Submit hands a worker.
    struct Job {
        IvxAsyncJob* job;
        kw::zul::AnsiString* name;  // swapped into the worker
        kw::zul::osdep::Event* done;
        HRESULT* result;
        uintptr_t context;
    };

    void Submit(IvxAsyncJob* job, const char* name, uintptr_t context, kw::zul::osdep::Event* done,
                HRESULT* result);
    void HandOver(Worker& worker, const Job& handed);
    Worker* TakeIdleWorker();
    std::unique_ptr<Worker> StartWorker();
    static void WorkerLoop(Worker& worker);
    static HRESULT DoWorkNonUI(IvxAsyncJob* job, BOOL* needCompletionOnUI);
    static void DestroyWorker(Worker* worker);
    void Park(Worker& worker);

    // The worker whose thread this is, so that a pool destroyed from inside a
    // job knows to leave that worker out.
    static thread_local Worker* currentWorker_;

    IvxServerSite8* const site_;
    std::set<Worker*> idle_;  // guarded by lock_
    std::set<Worker*> busy_;  // guarded by lock_
    Tessel::CkwCS lock_;
};
