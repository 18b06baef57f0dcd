// The in-process recursive lock on which every other lock of the system
// rests, and a scoped holder for it and for locks of the same shape.
#pragma once

#include <cstdint>

namespace kw::zul::osdep {

// A recursive lock that knows its owner and depth. Only the owning thread's
// Unlock calls count: an Unlock from any other thread does nothing, so a
// stray unlock cannot release a lock that someone else holds. Destroying the
// lock while a thread holds it or waits for it is outside the contract.
class CriticalSection {
public:
    // Throws std::bad_alloc and leaves nothing behind when out of memory.
    CriticalSection();
    ~CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    // Waits for the lock; a thread that holds it re-enters at once.
    void Lock();
    // Takes the lock without waiting; false, with nothing changed, when
    // another thread holds it.
    bool TryLock();
    // Leaves one level; the last level of the owner releases the lock.
    void Unlock();
    bool IsOwnedByCurrentThread() const;

private:
    struct Block;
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
