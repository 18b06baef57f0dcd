// Tessel::CkwCS on the foundation's recursive critical section; its calls
// are inline in the header, and its table is emitted here.
#include "runtime/sync/CkwCS.h"
