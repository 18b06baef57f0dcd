// The icon-overlay maps and the per-item overlay manager.
#include "aggregate/CvxIconOverlayMgr.h"

#include <atomic>
#include <cwchar>

#include "kw/zul/Guid.h"

// Defined in this order so that the composite map is built first and
// destroyed last.
CvxCompositeIconMap g_compositeIconMap;
CvxOverlayImageMap g_overlayImageMap;

namespace {

// No composition until a host or a test installs a routine.
std::atomic<vxIconComposeFunc> g_composer{nullptr};

}  // namespace

vxIconComposeFunc CvxIconOverlayMgr::SetComposer(vxIconComposeFunc composer) noexcept {
    return g_composer.exchange(composer);
}

// Without the lock: nobody else reaches a manager that is being destroyed.
CvxIconOverlayMgr::~CvxIconOverlayMgr() { ReleaseComposite(); }

void CvxIconOverlayMgr::GetOverlayIcon(void** icon) {
    Tessel::CkwLock lock(&lock_);
    base_ = *icon;
    if (HasOverlays()) {
        GetComposite(icon);
    }
}

bool CvxIconOverlayMgr::RegisterOverlayImages(const vxIconOverlay* overlays, uint32_t count) {
    Tessel::CkwLock lock(&lock_);
    for (uint32_t i = 0; i < count; ++i) {
        g_overlayImageMap.Insert(overlays[i].overlayId, reinterpret_cast<void*>(overlays[i].value));
    }
    return true;
}

bool CvxIconOverlayMgr::SetOverlays(const vxIconOverlay* overlays, uint32_t count) {
    Tessel::CkwLock lock(&lock_);
    for (uint32_t i = 0; i < count; ++i) {
        if (overlays[i].value == 0) {
            overlays_.insert(overlays[i].overlayId);
        } else {
            overlays_.erase(overlays[i].overlayId);
        }
    }
    return true;
}

// The base icon, then each overlay image registered for the set in ascending
// GUID order. A routine that composes nothing keeps the picture so far, so
// the base icon survives.
void* CvxIconOverlayMgr::BuildComposite() {
    ReleaseComposite();
    void* picture = base_;
    const vxIconComposeFunc composer = g_composer.load();
    for (const GUID& overlay : overlays_) {
        void* image = nullptr;
        if (!g_overlayImageMap.Lookup(overlay, &image)) {
            continue;
        }
        void* composed = composer != nullptr ? composer(nullptr, picture, image) : nullptr;
        if (composed != nullptr) {
            picture = composed;
        }
    }
    return picture;
}

// ":0x" and the base handle in upper-case hexadecimal, at least 8 digits and
// all 64 bits, then ":" and the braced text of each overlay GUID in
// ascending order.
kw::zul::String CvxIconOverlayMgr::MakeKey() {
    wchar_t head[256];
    std::swprintf(head, sizeof head / sizeof head[0], L":0x%08llX",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(base_)));
    kw::zul::String key(head);
    kw::zul::String text;
    for (const GUID& overlay : overlays_) {
        kw::zul::Guid(overlay).ToString(text);
        key += L':';
        key += text;
    }
    return key;
}

// The item holds one reference, on the entry of its current key: a hit on
// the key it already holds leaves the count as it was.
void CvxIconOverlayMgr::GetComposite(void** out) {
    kw::zul::String key = MakeKey();
    void* found = nullptr;
    if (g_compositeIconMap.Lookup(key, &found)) {
        ReleaseComposite();
    } else {
        void* built = BuildComposite();
        // Another item may have built the same key meanwhile; the first one
        // in stays, and this item takes a reference on it.
        found = built;
        g_compositeIconMap.InsertOrLookup(key, built, &found);
    }
    composite_ = found;
    compositeKey_ = std::move(key);
    *out = composite_;
}

bool CvxIconOverlayMgr::HasOverlays() { return !overlays_.empty(); }

// An item that holds no composite releases nothing.
void CvxIconOverlayMgr::ReleaseComposite() {
    if (!compositeKey_.empty()) {
        g_compositeIconMap.ReleaseKey(compositeKey_);
        compositeKey_ = kw::zul::String();
    }
    composite_ = nullptr;
}
