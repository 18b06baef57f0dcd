// CKWMutex, the plain lock behind the process-wide reference-count lock, and
// the holder of that lock.
#pragma once

#include <atomic>
#include <cstdlib>

#include "kw/zul/osdep/LockWord.h"

// A plain, non-recursive lock. A thread that holds it and locks it again stops
// the process instead of deadlocking: Lock first checks the recorded holder,
// which only the holder itself can find equal to its own thread, so the check
// needs no more than a relaxed read before the plain lock word is taken.
class CKWMutex {
public:
    constexpr CKWMutex() = default;
    virtual ~CKWMutex();
    CKWMutex(const CKWMutex&) = delete;
    CKWMutex& operator=(const CKWMutex&) = delete;

    void Lock() {
        const void* self = CurrentThread();
        if (holder_.load(std::memory_order_relaxed) == self) {
            std::abort();  // the holder locks it again
        }
        lock_.Lock();
        holder_.store(self, std::memory_order_relaxed);
    }

    void Unlock() {
        holder_.store(nullptr, std::memory_order_relaxed);
        lock_.Unlock();
    }

private:
    static const void* CurrentThread() noexcept { return kw::zul::osdep::CurrentThreadTag(); }

    // The holder's identity, null while the lock is free. Written only by the
    // holder, under lock_; read by Lock of any thread, which finds its own
    // identity there only while it holds the lock.
    std::atomic<const void*> holder_{nullptr};
    kw::zul::osdep::LockWord lock_;
};

namespace ckw_detail {
// The reference-count lock's static storage: constant initialised (before any
// code of the process runs) and never destroyed.
union ImmortalRefCountLock {
    constexpr ImmortalRefCountLock() : lock() {}
    ~ImmortalRefCountLock() {}
    CKWMutex lock;
};
extern constinit ImmortalRefCountLock gRefCountLock;
}  // namespace ckw_detail

// The one lock under which every multi-threaded object's count changes. It
// exists from library load to the very end of the process and is never
// destroyed, so objects released by static destructors or by threads still
// running at exit can use it. Inline: every count change takes it.
inline CKWMutex& CKWComRefCountLock() { return ckw_detail::gRefCountLock.lock; }

// Holds the reference-count lock for its scope.
class CKWComRefCountLockHolder {
public:
    CKWComRefCountLockHolder() : lock_(CKWComRefCountLock()) { lock_.Lock(); }
    ~CKWComRefCountLockHolder() { lock_.Unlock(); }
    CKWComRefCountLockHolder(const CKWComRefCountLockHolder&) = delete;
    CKWComRefCountLockHolder& operator=(const CKWComRefCountLockHolder&) = delete;

private:
    CKWMutex& lock_;
};
