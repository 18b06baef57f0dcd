// Tessel::CkwCS on the foundation's recursive critical section. Its lock
// calls are inline in the header; the destructor here anchors its table.
#include "runtime/sync/CkwCS.h"

namespace Tessel {

CkwCS::~CkwCS() = default;

}  // namespace Tessel
