// Object identity for the relays' removals.
#include "core/site/CvxListenerList.h"

namespace {

// p's IUnknown with a reference, or null when p does not answer it.
CkwComPtr<IUnknown> IdentityOf(IUnknown* p) {
    CkwComPtr<IUnknown> identity;
    identity.Attach(CkwComQI<IUnknown>(IID_IUnknown, p));
    return identity;
}

}  // namespace

bool CvxIsSameObject(IUnknown* a, IUnknown* b) {
    if (a == b) {
        return true;
    }
    if (a == nullptr || b == nullptr) {
        return false;
    }
    const CkwComPtr<IUnknown> identityA = IdentityOf(a);
    const CkwComPtr<IUnknown> identityB = IdentityOf(b);
    return identityA.Get() != nullptr && identityA.Get() == identityB.Get();
}
