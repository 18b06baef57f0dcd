// Tessel::CkwEvent on the foundation's event.
#include "runtime/sync/CkwEvent.h"

namespace Tessel {

namespace {
// The construction flag that every event made here carries.
constexpr uint8_t kEventFlag = 1;
}  // namespace

CkwEvent::CkwEvent(const char* name, bool initiallySignalled, bool manualReset)
    : CkwEvent(false, name, initiallySignalled, manualReset) {}

CkwEvent::CkwEvent(bool flag, const char* name, bool initiallySignalled, bool manualReset)
    : CkwSyncObject(flag),
      event_(manualReset, initiallySignalled, kEventFlag),
      name_(name == nullptr ? "" : name) {}

bool CkwEvent::Lock(int32_t timeoutMs) {
    if (timeoutMs < 0) {
        event_.Wait();
        return true;
    }
    return event_.Wait(static_cast<uint32_t>(timeoutMs));
}

uint32_t CkwEvent::Unlock() {
    event_.Set();
    return 0;
}

}  // namespace Tessel
