// Helpers for tests of component objects.
#pragma once

#include "vxTypes.h"

namespace kwtest {

// An object's reference count as its AddRef and Release report it; the count
// is left as it was.
template <class T>
ULONG RefCountOf(T* p) {
    p->AddRef();
    return p->Release();
}

}  // namespace kwtest
