// Icon overlays: the process-wide reference-counted maps of overlay images
// (by GUID) and composed icons (by a key naming the base icon and the overlay
// set), and the per-item manager that composes an item's icon with the
// overlays switched on for it.
//
// Lock order: see core/CvxOrv.h. No map operation calls out of the map.
#pragma once

#include <cstdint>
#include <map>
#include <set>

#include "IvxItemUI.h"
#include "kw/zul/Guid.h"
#include "kw/zul/StringBase.h"
#include "runtime/sync/CkwCS.h"

// The system's GUID order, for the overlay sets and the image map.
struct CvxOverlayGuidLess {
    bool operator()(const GUID& a, const GUID& b) const noexcept {
        return kw::zul::CompareGuid(a, b) < 0;
    }
};

// Opaque handles under reference-counted keys. Entries are made with count 1;
// the map never frees or releases what a value points to. Every operation
// holds the map's lock for its whole run.
template <class K, class Less = std::less<K>>
class CvxRefCountedMap {
public:
    struct Entry {
        uint32_t count;
        void* value;
    };

    CvxRefCountedMap() = default;
    virtual ~CvxRefCountedMap() = default;
    CvxRefCountedMap(const CvxRefCountedMap&) = delete;
    CvxRefCountedMap& operator=(const CvxRefCountedMap&) = delete;

    // On a hit stores the value, adds a reference and answers true; on a miss
    // leaves out alone.
    bool Lookup(const K& key, void** out) {
        Tessel::CkwLock lock(&lock_);
        const auto it = entries_.find(key);
        if (it == entries_.end()) {
            return false;
        }
        ++it->second.count;
        *out = it->second.value;
        return true;
    }

    // A new entry with count 1; a present key keeps its entry.
    void Insert(const K& key, void* value) {
        Tessel::CkwLock lock(&lock_);
        entries_.emplace(key, Entry{1, value});
    }

    // Insert and Lookup in one step: answers true when value went in under
    // key; otherwise *out receives the present value with a reference added.
    bool InsertOrLookup(const K& key, void* value, void** out) {
        Tessel::CkwLock lock(&lock_);
        const auto [it, inserted] = entries_.emplace(key, Entry{1, value});
        if (!inserted) {
            ++it->second.count;
            *out = it->second.value;
        }
        return inserted;
    }

    // Lowers the count of the first entry in key order that holds value and
    // erases it at 0; the new count, or -1 when no entry holds value.
    int32_t Release(void* value) {
        Tessel::CkwLock lock(&lock_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->second.value == value) {
                return Drop(it);
            }
        }
        return -1;
    }

    // Lowers the count of key's entry and erases it at 0; the new count, or
    // -1 when key has no entry.
    int32_t ReleaseKey(const K& key) {
        Tessel::CkwLock lock(&lock_);
        const auto it = entries_.find(key);
        return it != entries_.end() ? Drop(it) : -1;
    }

    // The count of key's entry, 0 when there is none.
    uint32_t Count(const K& key) {
        Tessel::CkwLock lock(&lock_);
        const auto it = entries_.find(key);
        return it != entries_.end() ? it->second.count : 0;
    }

    size_t Size() {
        Tessel::CkwLock lock(&lock_);
        return entries_.size();
    }

private:
    using Entries = std::map<K, Entry, Less>;

    int32_t Drop(typename Entries::iterator it) {
        const uint32_t left = --it->second.count;
        if (left == 0) {
            entries_.erase(it);
        }
        return static_cast<int32_t>(left);
    }

    Tessel::CkwCS lock_;
    Entries entries_;  // guarded by lock_
};

using CvxOverlayImageMap = CvxRefCountedMap<GUID, CvxOverlayGuidLess>;
using CvxCompositeIconMap = CvxRefCountedMap<kw::zul::String>;

// The process-wide maps, built when the library loads (the composite map
// first) and destroyed at exit in the reverse order.
extern CvxCompositeIconMap g_compositeIconMap;
extern CvxOverlayImageMap g_overlayImageMap;

// Composes a picture with an overlay image and answers the new picture's
// handle (null: no composition, the picture stays). ctx is always null.
using vxIconComposeFunc = void* (*)(void* ctx, void* picture, void* overlay);

// One item's overlays and the composite it currently holds. A plain object,
// owned by its aggregate item.
class CvxIconOverlayMgr {
public:
    CvxIconOverlayMgr() = default;
    virtual ~CvxIconOverlayMgr();
    CvxIconOverlayMgr(const CvxIconOverlayMgr&) = delete;
    CvxIconOverlayMgr& operator=(const CvxIconOverlayMgr&) = delete;

    // Installs the composition routine for every item (null: none, so a
    // composite is its base icon); answers the one it replaces.
    static vxIconComposeFunc SetComposer(vxIconComposeFunc composer) noexcept;

    // Takes *icon as the base icon and, while overlays are switched on,
    // replaces it by the composite for the base and the overlay set.
    void GetOverlayIcon(void** icon);
    // Registers each record's value as the image of its GUID for the whole
    // process; a GUID registered before keeps its first image.
    bool RegisterOverlayImages(const vxIconOverlay* overlays, uint32_t count);
    // Value 0 switches the record's overlay on for this item, any other value
    // switches it off.
    bool SetOverlays(const vxIconOverlay* overlays, uint32_t count);

protected:
    // The rest run under lock_, except ReleaseComposite from the destructor.
    virtual void* BuildComposite();
    virtual kw::zul::String MakeKey();
    virtual void GetComposite(void** out);
    virtual bool HasOverlays();
    virtual void ReleaseComposite();

private:
    Tessel::CkwCS lock_;
    void* base_ = nullptr;       // guarded by lock_
    void* composite_ = nullptr;  // guarded by lock_
    // The key the item holds its one reference on composite_ under; empty
    // when it holds none. Releasing by this key, not by value, keeps items
    // whose composites share a value from lowering each other's entries.
    kw::zul::String compositeKey_;                 // guarded by lock_
    std::set<GUID, CvxOverlayGuidLess> overlays_;  // guarded by lock_
};
