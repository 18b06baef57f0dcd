// The part of the lock interface that every Tessel lock object shares.
#include "runtime/sync/CkwSyncObject.h"

namespace Tessel {

CkwSyncObject& CkwSyncObject::SetFlag(bool flag) {
    flag_ = flag ? 1 : 0;
    return *this;
}

}  // namespace Tessel
