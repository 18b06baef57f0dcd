// Tessel::CkwCS, the in-process recursive lock that the shared objects and
// the process-wide static locks of the system hold.
#pragma once

#include "kw/zul/osdep/CriticalSection.h"
#include "runtime/sync/CkwSyncObject.h"

namespace Tessel {

// A recursive lock: the holding thread may lock it again and must unlock it
// as often; an Unlock from a thread that does not hold it does nothing.
// Final, so that a holder calling its own member directly skips the table.
class CkwCS final : public CkwSyncObject {
public:
    CkwCS() = default;
    ~CkwCS() override;

    // Waits without limit whatever timeoutMs says, and answers true.
    bool Lock(int32_t /*timeoutMs*/) override {
        cs_.Lock();
        return true;
    }
    // Leaves one level; always answers 0 (the lock reports no result).
    uint32_t Unlock() override {
        cs_.Unlock();
        return 0;
    }

private:
    kw::zul::osdep::CriticalSection cs_;
};

}  // namespace Tessel
