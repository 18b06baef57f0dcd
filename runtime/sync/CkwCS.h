// Tessel::CkwCS, the in-process recursive lock that the shared objects and
// the process-wide static locks of the system hold.
#pragma once

#include "kw/zul/osdep/CriticalSection.h"
#include "runtime/sync/CkwSyncObject.h"

namespace Tessel {

// A recursive lock: the holding thread may lock it again and must unlock it
// as often; an Unlock from a thread that does not hold it does nothing.
class CkwCS : public CkwSyncObject {
public:
    CkwCS() = default;
    ~CkwCS() override = default;

    // Waits without limit whatever timeoutMs says, and answers true.
    bool Lock(int32_t timeoutMs) override;
    // Leaves one level; always answers 0 (the lock reports no result).
    uint32_t Unlock() override;

private:
    kw::zul::osdep::CriticalSection cs_;
};

}  // namespace Tessel
