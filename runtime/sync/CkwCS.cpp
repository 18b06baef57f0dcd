// Tessel::CkwCS on the foundation's recursive critical section.
#include "runtime/sync/CkwCS.h"

namespace Tessel {

bool CkwCS::Lock(int32_t /*timeoutMs*/) {
    cs_.Lock();
    return true;
}

uint32_t CkwCS::Unlock() {
    cs_.Unlock();
    return 0;
}

}  // namespace Tessel
