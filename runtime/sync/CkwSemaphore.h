// Tessel::CkwSemaphore, a counting semaphore of one process behind the lock
// interface: Lock takes a unit and Unlock gives one back.
#pragma once

#include <cstdint>

#include "kw/zul/StringBase.h"
#include "kw/zul/osdep/CriticalSection.h"
#include "kw/zul/osdep/Event.h"
#include "runtime/sync/CkwSyncObject.h"

namespace Tessel {

// Waiters wait outside the semaphore's lock on a manual-reset event that is
// set whenever units are given back and cleared when the last unit is taken;
// every woken waiter competes for the units again.
class CkwSemaphore : public CkwSyncObject {
public:
    // initialCount units of at most maximum; initialCount is not checked
    // against maximum. The name (null for none) is kept and read by nothing.
    CkwSemaphore(const wchar_t* name, int32_t maximum, int32_t initialCount);
    ~CkwSemaphore() override = default;

    // Takes one unit, waiting for it as long as it takes. A time-out
    // (timeoutMs of 0 or more) only starts another look at the count, so the
    // answer is always true.
    bool Lock(int32_t timeoutMs) override;
    // Release(1).
    uint32_t Unlock() override;
    // Gives n units back, never raising the count above the maximum, wakes
    // the waiters and answers the count before the release.
    int32_t Release(int32_t n);

private:
    // Both guarded by cs_.
    int32_t count_;
    int32_t maximum_;
    // Set and reset under cs_; waited on outside it.
    kw::zul::osdep::Event available_;
    kw::zul::osdep::CriticalSection cs_;
    kw::zul::String name_;
};

}  // namespace Tessel
