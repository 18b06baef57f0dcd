// The aggregate item's icon and its overlays: the primary's icon, passed
// through the item's overlay manager once a provider has used overlays on
// the item.
#include "aggregate/CvxAggregateItemUI.h"
#include "aggregate/CvxIconOverlayMgr.h"
#include "aggregate/TracedCalls.h"

// Made once: the pointer is tested again under overlayLock_, so two threads
// never make two managers.
CvxIconOverlayMgr* CvxAggregateItemUI::GetOverlayMgr() {
    CvxIconOverlayMgr* manager = overlayMgr_.load(std::memory_order_acquire);
    if (manager != nullptr) {
        return manager;
    }
    std::lock_guard<std::mutex> lock(overlayLock_);
    manager = overlayMgr_.load(std::memory_order_relaxed);
    if (manager == nullptr) {
        manager = new CvxIconOverlayMgr();
        overlayMgr_.store(manager, std::memory_order_release);
    }
    return manager;
}

// With an overlay manager a succeeding primary's answer becomes S_OK and its
// icon the item's composite; a failing primary's answer is the item's, and
// its icon is not taken as a base.
HRESULT CvxAggregateItemUI::GetIcon(vxIconType type, void** pIcon) {
    const auto members = Snapshot();
    IvxItemUI* primary = members->ItemUIs().empty() ? nullptr : members->ItemUIs()[0];
    if (primary == nullptr) {
        return E_UNEXPECTED;
    }
    const HRESULT hr = Traced<vxTrace::GetIcon>(primary, type, pIcon);
    CvxIconOverlayMgr* manager = overlayMgr_.load(std::memory_order_acquire);
    if (manager == nullptr || FAILED(hr)) {
        return hr;
    }
    if (pIcon == nullptr) {
        return E_POINTER;  // the manager writes the answer itself
    }
    manager->GetOverlayIcon(pIcon);
    return S_OK;
}

HRESULT CvxAggregateItemUI::RegisterOverlays(const vxIconOverlay* overlays, uint32_t count) {
    if (overlays == nullptr && count != 0) {
        return E_POINTER;
    }
    GetOverlayMgr()->RegisterOverlayImages(overlays, count);
    return S_OK;
}

HRESULT CvxAggregateItemUI::SetItemOverlays(const vxIconOverlay* overlays, uint32_t count) {
    if (overlays == nullptr && count != 0) {
        return E_POINTER;
    }
    GetOverlayMgr()->SetOverlays(overlays, count);
    return S_OK;
}
