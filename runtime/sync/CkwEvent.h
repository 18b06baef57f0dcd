// Tessel::CkwEvent, the in-process event behind the lock interface: Lock
// waits for the event and Unlock signals it.
#pragma once

#include "kw/zul/StringBase.h"
#include "kw/zul/osdep/Event.h"
#include "runtime/sync/CkwSyncObject.h"

namespace Tessel {

// Note the argument order: signalled state first, then the reset mode (the
// reverse of the foundation's Event). The name is narrow text in the
// locale's encoding (null for none); it is kept for the owner and read by
// nothing.
class CkwEvent : public CkwSyncObject {
public:
    CkwEvent(const char* name, bool initiallySignalled, bool manualReset);
    CkwEvent(bool flag, const char* name, bool initiallySignalled, bool manualReset);
    ~CkwEvent() override = default;

    // Waits until the event is signalled (a negative timeoutMs waits without
    // limit; 0 only polls). Answers whether it was signalled: false after a
    // time-out, so that a CkwLock that timed out does not signal the event
    // at its end. An automatic-reset event is clear again after a true answer.
    bool Lock(int32_t timeoutMs) override;
    // Signals the event: an automatic-reset event releases one waiter, a
    // manual-reset event all of them until it is reset. Answers 0.
    uint32_t Unlock() override;

private:
    // Destroyed in reverse order: the name first, then the event.
    kw::zul::osdep::Event event_;
    kw::zul::String name_;
};

}  // namespace Tessel
