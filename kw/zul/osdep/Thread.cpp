// Threads on POSIX threads: the start handshake, joining, priority levels,
// and the sleep and yield helpers.
#include "kw/zul/osdep/Thread.h"

#include <errno.h>
#include <sched.h>
#include <signal.h>
#include <time.h>

#include "kw/zul/Exception.h"
#include "kw/zul/osdep/OSException.h"

namespace kw::zul::osdep {

namespace {

constexpr const char* kSource = "kw/zul/osdep/Thread";

// PosixError carrying the number a pthread call returned (those calls leave
// errno alone).
[[noreturn]] void ThrowReturned(int rc, int32_t line) {
    exception::Throw<PosixError>(kSource, line, PosixErrorText(rc), rc);
}

// Blocks every signal in the calling thread for the object's lifetime. A new
// thread inherits its creator's mask, so holding this around pthread_create
// closes the window before the thread's entry blocks signals itself.
class ScopedBlockAllSignals {
public:
    ScopedBlockAllSignals() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &saved_);
    }
    ~ScopedBlockAllSignals() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
    ScopedBlockAllSignals(const ScopedBlockAllSignals&) = delete;
    ScopedBlockAllSignals& operator=(const ScopedBlockAllSignals&) = delete;

private:
    sigset_t saved_;
};

}  // namespace

Thread::Thread() = default;

Thread::~Thread() = default;

void Thread::Start(const char* name, int32_t /*option*/) {
    ScopedCriticalSection hold(startLock_);
    Create();
    SetName(name);
}

// Called with the start lock held.
void Thread::Create() {
    running_.store(true, std::memory_order_release);
    {
        ScopedCriticalSection join(joinLock_);
        joined_ = false;
    }
    int rc;
    {
        ScopedBlockAllSignals blocked;
        rc = pthread_create(&handle_, nullptr, &Thread::Entry, this);
    }
    if (rc != 0) {
        // Nothing was started: a later Join must not hand this value, or an
        // earlier thread's, to pthread_join.
        handle_ = 0;
        ThrowReturned(rc, 493);
    }
    sched_param param{};
    int policy = SCHED_OTHER;
    if (pthread_getschedparam(handle_, &policy, &param) == 0) {
        policy_ = policy;
    }
    maxPriority_ = sched_get_priority_max(policy_);
    minPriority_ = sched_get_priority_min(policy_);
    normalPriority_ = param.sched_priority;
    FillPriorityTable(minPriority_, normalPriority_, maxPriority_, priorities_);
}

void* Thread::Entry(void* arg) {
    Thread* self = static_cast<Thread*>(arg);
    self->startLock_.Lock();
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, nullptr);
    int32_t result = self->Run();
    self->startLock_.Unlock();
    if (self->deleteWhenDone_.load(std::memory_order_relaxed)) {
        pthread_detach(pthread_self());
        delete self;
    }
    return reinterpret_cast<void*>(static_cast<intptr_t>(result));
}

void Thread::Join() {
    // The thread itself returns without the join lock: its owner may hold it
    // while waiting in pthread_join for this very thread.
    if (!IsCurrentThread()) {
        ScopedCriticalSection hold(joinLock_);
        if (!joined_ && handle_ != 0) {
            pthread_join(handle_, nullptr);
            joined_ = true;
        }
    }
    running_.store(false, std::memory_order_release);
}

bool Thread::IsCurrentThread() const {
    return handle_ != 0 && pthread_equal(handle_, pthread_self());
}

int32_t Thread::GetPriority() {
    if (handle_ == 0) ThrowReturned(ESRCH, 355);
    sched_param param{};
    int policy = SCHED_OTHER;
    int rc = pthread_getschedparam(handle_, &policy, &param);
    if (rc != 0) ThrowReturned(rc, 355);
    policy_ = policy;
    for (uint32_t level = 0; level < kPriorityLevels; ++level) {
        if (priorities_[level] >= param.sched_priority) return static_cast<int32_t>(level);
    }
    return kPriorityLevels - 1;
}

void Thread::SetPriority(uint32_t level) {
    if (level >= kPriorityLevels) exception::Throw<exception::InvalidArgument>(kSource, 268);
    SetSchedulingPriority(priorities_[level]);
}

void Thread::SetRelativePriority(int32_t step) {
    constexpr int32_t kReach = static_cast<int32_t>(kNormalLevel);
    if (step < -kReach || step > kReach) {
        exception::Throw<exception::InvalidArgument>(kSource, 258);
    }
    SetPriority(static_cast<uint32_t>(step + kReach));
}

void Thread::SetSchedulingPriority(int32_t priority) {
    if (policy_ == SCHED_OTHER) return;  // time-sharing threads have no priority to set
    if (handle_ == 0) ThrowReturned(ESRCH, 325);
    sched_param param{};
    param.sched_priority = priority;
    int rc = pthread_setschedparam(handle_, policy_, &param);
    if (rc != 0) ThrowReturned(rc, 325);
}

void Thread::SetName(const char* /*name*/) {}

void Thread::Yield() { sched_yield(); }

void Thread::FillPriorityTable(int32_t lo, int32_t normal, int32_t hi,
                               int32_t (&table)[kPriorityLevels]) {
    table[0] = table[1] = lo;
    if (normal - lo <= 1) {
        table[2] = table[3] = lo;
    } else {
        table[2] = (lo + normal) / 2;
        table[3] = normal - 1;
    }
    table[4] = normal;
    if (hi - normal <= 1) {
        table[5] = table[6] = hi;
    } else {
        table[5] = normal + 1;
        table[6] = (normal + hi + 1) / 2;
    }
    // The two highest levels take the policy's maximum, which keeps the table
    // non-decreasing and within the policy's range.
    table[7] = table[8] = hi;
}

void Sleep(uint32_t ms) {
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace kw::zul::osdep
