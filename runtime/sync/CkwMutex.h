// Tessel::CkwMutex, the named cross-process mutex behind the lock interface.
#pragma once

#include "kw/zul/osdep/Mutex.h"
#include "runtime/sync/CkwSyncObject.h"

namespace Tessel {

// Threads of one process queue on the name's recursive in-process lock, and
// processes on the name's lock file. A null or empty name stands for
// "UNNAMED_MUTEX".
class CkwMutex : public CkwSyncObject {
public:
    // Opens the named mutex and, when lockNow is true, holds it on return.
    // Opening or locking failures pass on as the foundation's exceptions,
    // with nothing left open.
    CkwMutex(const wchar_t* name, bool lockNow);
    CkwMutex(bool flag, const wchar_t* name, bool lockNow);
    // Closes the mutex without unlocking it: a mutex still held by this
    // process stays held until the process ends.
    ~CkwMutex() override = default;

    // Waits without limit, whatever timeoutMs says; answers true or throws
    // PosixError when the file cannot be locked.
    bool Lock(int32_t timeoutMs) override;
    // Leaves one level; answers the named mutex's result (0, or EPERM when
    // the calling thread does not hold it).
    uint32_t Unlock() override;

private:
    static kw::zul::String NameOrDefault(const wchar_t* name);

    kw::zul::osdep::Mutex mutex_;
};

}  // namespace Tessel
