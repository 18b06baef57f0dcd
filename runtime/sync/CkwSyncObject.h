// The lock interface shared by the Tessel lock objects, and the scoped lock
// and scoped unlock that work through it.
#pragma once

#include <cstdint>

namespace Tessel {

// A lock that callers take and give back through a pointer to this base.
// Lock answers whether the caller now holds the object; Unlock is called only
// after a Lock that answered true (CkwLock keeps to that on every path).
class CkwSyncObject {
public:
    CkwSyncObject() = default;
    virtual ~CkwSyncObject() = default;
    CkwSyncObject(const CkwSyncObject&) = delete;
    CkwSyncObject& operator=(const CkwSyncObject&) = delete;

    // Stores the flag byte kept with every lock object; returns the object.
    virtual CkwSyncObject& SetFlag(bool flag) final;

    // timeoutMs -1 waits without limit; what other values mean is the
    // concrete class's (several ignore them).
    virtual bool Lock(int32_t timeoutMs) = 0;
    virtual uint32_t Unlock() = 0;

protected:
    explicit CkwSyncObject(bool flag) : flag_(flag ? 1 : 0) {}

    uint8_t flag_ = 0;
};

// Locks an object for the lifetime of the scope. The destructor unlocks only
// when the constructor's Lock answered true, so a lock that timed out is
// never given back by a thread that does not hold it.
class CkwLock {
public:
    explicit CkwLock(CkwSyncObject* object, int32_t timeoutMs = -1)
        : object_(object), locked_(object_->Lock(timeoutMs)) {}
    ~CkwLock() {
        if (locked_) {
            object_->Unlock();
        }
    }
    CkwLock(const CkwLock&) = delete;
    CkwLock& operator=(const CkwLock&) = delete;

    bool IsLocked() const { return locked_; }

private:
    CkwSyncObject* object_;
    bool locked_;
};

// Gives back a lock the caller holds for the lifetime of the scope, and takes
// it again (waiting without limit) when the scope ends: for a call inside a
// CkwLock's scope that must run without the lock. A recursive lock is left
// by one level only.
class CkwUnlock {
public:
    explicit CkwUnlock(CkwSyncObject* object) : object_(object) { object_->Unlock(); }
    ~CkwUnlock() { object_->Lock(-1); }
    CkwUnlock(const CkwUnlock&) = delete;
    CkwUnlock& operator=(const CkwUnlock&) = delete;

private:
    CkwSyncObject* object_;
};

}  // namespace Tessel
