// The in-process recursive lock on which every other lock of the system
// rests, and a scoped holder for it and for locks of the same shape.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "kw/zul/osdep/LockWord.h"

namespace kw::zul::osdep {

// A recursive lock that knows its owner and depth. Only the owning thread's
// Unlock calls count: an Unlock from any other thread does nothing, so a
// stray unlock cannot release a lock that someone else holds. Destroying the
// lock while a thread holds it or waits for it is outside the contract.
//
// The owner's re-entry is counted in depth before the plain lock beneath is
// asked, so that lock is taken once per ownership and never re-entered; an
// uncontended Lock and Unlock cost one atomic read-modify-write each. They
// are inline because every shared object of the system takes its lock on
// each call.
class CriticalSection {
public:
    // Throws std::bad_alloc and leaves nothing behind when out of memory.
    CriticalSection();
    ~CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    // Waits for the lock; a thread that holds it re-enters at once.
    void Lock() {
        const pthread_t self = CurrentThread();
        if (!IsOwner(self)) {
            block_->lock.Lock();
            block_->owner.store(self, std::memory_order_relaxed);
        }
        ++block_->depth;
    }
    // Takes the lock without waiting; false, with nothing changed, when
    // another thread holds it.
    bool TryLock();
    // Leaves one level; the last level of the owner releases the lock.
    void Unlock() {
        if (!IsOwnedByCurrentThread()) {
            return;
        }
        if (block_->depth > 1) {
            --block_->depth;
            return;
        }
        block_->depth = 0;
        block_->owner.store(0, std::memory_order_relaxed);
        block_->lock.Unlock();
    }
    bool IsOwnedByCurrentThread() const { return IsOwner(CurrentThread()); }

private:
    struct Block {
        // Written only by the thread holding lock; read by any thread that
        // asks whether it is the owner, hence atomic; 0 when nobody owns the
        // lock. A thread that reads its own identifier here holds the lock:
        // nobody else writes it, and the owner clears it before it lets lock
        // go.
        std::atomic<pthread_t> owner{0};
        // Plain: the owner's re-entry is counted in depth and never reaches
        // it.
        LockWord lock;
        int32_t depth = 0;  // read and written only by the owner
    };

    // The calling thread's identifier, read without a call.
    static pthread_t CurrentThread() noexcept {
        return reinterpret_cast<pthread_t>(CurrentThreadTag());
    }
    bool IsOwner(pthread_t thread) const {
        return pthread_equal(block_->owner.load(std::memory_order_relaxed), thread) != 0;
    }

    Block* block_;
};

// Holds a lock from construction to destruction: a CriticalSection, or any
// other lock with Lock and Unlock calls (such as the named Mutex).
template <class Lockable>
class ScopedLock {
public:
    explicit ScopedLock(Lockable& lock) : lock_(lock) { lock_.Lock(); }
    ~ScopedLock() { lock_.Unlock(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    Lockable& lock_;
};

using ScopedCriticalSection = ScopedLock<CriticalSection>;

}  // namespace kw::zul::osdep
