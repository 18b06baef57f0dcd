// The change notifier's relays.
#include "core/site/CvxOrvChangeNotify.h"

#include <vector>

#include "core/CvxOrv.h"
#include "core/moniker/CKWIM.h"

HRESULT CvxOrvChangeNotify::AddListener(IvxChangeNotify2* listener) {
    listeners_.Add(listener);
    return S_OK;
}

HRESULT CvxOrvChangeNotify::RemoveListener(IvxChangeNotify2* listener) {
    listeners_.RemoveFirst([listener](IvxChangeNotify2* entry) { return entry == listener; });
    return S_OK;
}

HRESULT CvxOrvChangeNotify::Notify3(uint32_t a) {
    listeners_.ForEach([&](IvxChangeNotify2* listener) { listener->Notify3(a); });
    return S_OK;
}

HRESULT CvxOrvChangeNotify::Notify4(uint32_t a) {
    listeners_.ForEach([&](IvxChangeNotify2* listener) { listener->Notify4(a); });
    return S_OK;
}

template <class Pass>
HRESULT CvxOrvChangeNotify::PassCompleted(vxsID id, Pass&& pass) {
    CKWIM k;
    k.primary = id;
    HRESULT hr = E_FAIL;  // the answer without a core
    core_.Call([&](CvxOrv* core) { hr = core->ResolveKWIM(&k, false, nullptr); });
    if (FAILED(hr)) {
        return hr;
    }
    IvxChangeNotify2* self = this;
    return pass(self, &k);
}

HRESULT CvxOrvChangeNotify::NotifyID5(uintptr_t, vxsID id) {
    return PassCompleted(id, [](IvxChangeNotify2* self, KWIM* k) { return self->NotifyKWIM8(k); });
}

HRESULT CvxOrvChangeNotify::NotifyIDRemoved(uintptr_t, vxsID id, uint32_t) {
    return PassCompleted(
        id, [](IvxChangeNotify2* self, KWIM* k) { return self->NotifyKWIMRemoved(k); });
}

HRESULT CvxOrvChangeNotify::NotifyID7(uintptr_t, vxsID id, uint32_t c, uint32_t d) {
    return PassCompleted(
        id, [c, d](IvxChangeNotify2* self, KWIM* k) { return self->NotifyKWIM10(k, c, d); });
}

HRESULT CvxOrvChangeNotify::NotifyKWIM8(KWIM* item) {
    listeners_.ForEach([&](IvxChangeNotify2* listener) { listener->NotifyKWIM8(item); });
    return S_OK;
}

HRESULT CvxOrvChangeNotify::NotifyKWIMRemoved(KWIM* item) {
    listeners_.ForEach([&](IvxChangeNotify2* listener) { listener->NotifyKWIMRemoved(item); });
    // The cache's references to the item go once the call has left the
    // core: the last of them may end the core, whose end waits for the calls
    // through this link.
    std::vector<CkwComPtr<IUnknown>> going;
    core_.Call([item, &going](CvxOrv* core) { core->PurgeRemovedItem(item, going); });
    return S_OK;
}

HRESULT CvxOrvChangeNotify::NotifyKWIM10(KWIM* item, uint32_t c, uint32_t d) {
    listeners_.ForEach([&](IvxChangeNotify2* listener) { listener->NotifyKWIM10(item, c, d); });
    return S_OK;
}
