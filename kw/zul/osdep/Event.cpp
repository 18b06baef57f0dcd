// The event on a POSIX condition variable and mutex. Timed waits measure
// their deadline on the monotonic clock, so setting the system time neither
// cuts a wait short nor stretches it.
#include "kw/zul/osdep/Event.h"

#include <errno.h>
#include <pthread.h>
#include <time.h>

namespace kw::zul::osdep {

// Keeps one boolean under a mutex and lets threads sleep on a condition variable until it is true.
// Set raises it and wakes waiters; the waits, TryWait and ResetIfAutomatic lower it again under
// the same lock when the event is automatic. The boolean, not the wake-up, carries the signal, so
// several Sets before a wait count as one.
struct Event::Block {
    pthread_cond_t cond;
    pthread_mutex_t mutex;
    bool manualReset;  // read-only after construction
    bool signaled;     // guarded by mutex
};

namespace {

class BlockLock {
public:
    explicit BlockLock(pthread_mutex_t& m) : m_(m) { pthread_mutex_lock(&m_); }
    ~BlockLock() { pthread_mutex_unlock(&m_); }
    BlockLock(const BlockLock&) = delete;
    BlockLock& operator=(const BlockLock&) = delete;

private:
    pthread_mutex_t& m_;
};

// Now plus ms milliseconds, carried into seconds and nanoseconds.
timespec DeadlineAfter(uint32_t ms) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t seconds = static_cast<int64_t>(now.tv_sec) + ms / 1000;
    // Microseconds can exceed one second here, and the lines below carry the excess. With ms 2500
    // at 10.7 s, seconds is 12 and micro is 1200000, giving 13 s and 200000000 ns.
    const int64_t micro = static_cast<int64_t>(ms % 1000) * 1000 + now.tv_nsec / 1000;
    timespec deadline;
    deadline.tv_sec = static_cast<time_t>(seconds + micro / 1000000);
    deadline.tv_nsec = static_cast<long>((micro % 1000000) * 1000);
    return deadline;
}

}  // namespace

Event::Event(bool manualReset, bool initiallySignalled)
    : block_(new Block{{}, {}, manualReset, initiallySignalled}) {
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    // Must be the clock DeadlineAfter reads, because pthread_cond_timedwait compares the absolute
    // deadline with the condition's own clock, which is the realtime one by default.
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&block_->cond, &attr);
    pthread_condattr_destroy(&attr);
    pthread_mutex_init(&block_->mutex, nullptr);
}

Event::Event(bool manualReset, bool initiallySignalled, uint8_t flag)
    : Event(manualReset, initiallySignalled) {
    flag_ = flag;
}

Event::~Event() {
    pthread_mutex_destroy(&block_->mutex);
    pthread_cond_destroy(&block_->cond);
    delete block_;
}

void Event::Set() {
    BlockLock lock(block_->mutex);
    block_->signaled = true;
    // A manual event stays signalled, so every waiter can pass; an automatic one lets a single
    // waiter through, so waking more would be wasted.
    if (block_->manualReset) {
        pthread_cond_broadcast(&block_->cond);
    } else {
        pthread_cond_signal(&block_->cond);
    }
}

void Event::Reset() {
    BlockLock lock(block_->mutex);
    block_->signaled = false;
}

void Event::Wait() {
    BlockLock lock(block_->mutex);
    // Rechecked after each wake-up, which may be spurious or come after another thread has already
    // consumed the signal.
    while (!block_->signaled) {
        pthread_cond_wait(&block_->cond, &block_->mutex);
    }
    if (!block_->manualReset) {
        block_->signaled = false;
    }
}

bool Event::Wait(uint32_t ms) {
    if (ms == 0) {
        return TryWait();
    }
    // Fixed once, so repeated wake-ups do not extend the wait.
    const timespec deadline = DeadlineAfter(ms);
    BlockLock lock(block_->mutex);
    while (!block_->signaled) {
        if (pthread_cond_timedwait(&block_->cond, &block_->mutex, &deadline) == ETIMEDOUT) {
            break;
        }
    }
    // Read from the state rather than the wait's result: a Set that gets the mutex before the
    // timed-out waiter still counts.
    const bool found = block_->signaled;
    if (!block_->manualReset) {
        block_->signaled = false;
    }
    return found;
}

bool Event::TryWait() {
    BlockLock lock(block_->mutex);
    const bool found = block_->signaled;
    if (!block_->manualReset) {
        block_->signaled = false;
    }
    return found;
}

bool Event::IsSignaled() const {
    BlockLock lock(block_->mutex);
    return block_->signaled;
}

void Event::ResetIfAutomatic() {
    BlockLock lock(block_->mutex);
    if (!block_->manualReset) {
        block_->signaled = false;
    }
}

}  // namespace kw::zul::osdep
