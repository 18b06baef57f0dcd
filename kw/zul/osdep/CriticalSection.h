// The in-process recursive lock on which every other lock of the system
// rests, and a scoped holder for it.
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

// Holds a CriticalSection from construction to destruction.
class ScopedCriticalSection {
public:
    explicit ScopedCriticalSection(CriticalSection& cs) : cs_(cs) { cs_.Lock(); }
    ~ScopedCriticalSection() { cs_.Unlock(); }
    ScopedCriticalSection(const ScopedCriticalSection&) = delete;
    ScopedCriticalSection& operator=(const ScopedCriticalSection&) = delete;

private:
    CriticalSection& cs_;
};

}  // namespace kw::zul::osdep
