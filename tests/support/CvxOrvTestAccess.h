// Lets the core's tests fill its item tables as the bind engine does, and
// look into them, with real bind records and item objects.
#pragma once

#include "CoreTestObjects.h"
#include "core/CvxBind.h"
#include "core/CvxOrv.h"

class CvxOrvTestAccess {
public:
    // A new bind record of core (one reference, the caller's) around a new
    // TestItem that reports state.
    static CvxBind* MakeBound(CvxOrv* core, kwtest::ItemState* state) {
        CvxBind* bind = CKWComObject<CvxBind>::CreateInstanceOrThrow();
        bind->SetOwner(core);
        IUnknown* inner = nullptr;
        kwtest::TestItem* item = CKWComPolyObject<kwtest::TestItem>::CreateInstance(bind, &inner);
        item->SetState(state);
        bind->SetItem(inner, nullptr);
        inner->Release();
        return bind;
    }

    // Enters bind under k; the entry takes over one reference of the
    // caller's.
    static void Cache(CvxOrv* core, const KWIM& k, CvxBind* bind) {
        Tessel::CkwLock hold(&core->itemLock_);
        core->itemCache_.emplace(k, bind);
        core->monikersOf_.emplace(bind, k);
    }

    // Records alias for the item cached under item, as an item reporting it
    // would; the alias entry takes a reference of its own.
    static void Alias(CvxOrv* core, const KWIM& item, const KWIM& alias) {
        Tessel::CkwLock hold(&core->itemLock_);
        CvxBind* bind = core->itemCache_.at(CKWIM(item));
        core->itemCache_.emplace(alias, bind);
        static_cast<IUnknown*>(bind)->AddRef();
        core->monikersOf_.emplace(bind, alias);
        core->aliasesOf_[CKWIM(item)].insert(CKWIM(alias));
        core->canonicalOf_[CKWIM(alias)] = CKWIM(item);
    }

    // The record cached under k (no reference added).
    static CvxBind* RecordOf(CvxOrv* core, const KWIM& k) {
        Tessel::CkwLock hold(&core->itemLock_);
        return core->itemCache_.at(CKWIM(k));
    }

    static size_t CacheSize(CvxOrv* core) {
        Tessel::CkwLock hold(&core->itemLock_);
        return core->itemCache_.size();
    }
    static bool IsCached(CvxOrv* core, const KWIM& k) {
        Tessel::CkwLock hold(&core->itemLock_);
        return core->itemCache_.count(CKWIM(k)) != 0;
    }
    static bool IsReleased(CvxOrv* core, const KWIM& k) {
        Tessel::CkwLock hold(&core->itemLock_);
        return core->released_.count(CKWIM(k)) != 0;
    }
    static bool IsNotified(CvxOrv* core, const KWIM& k) {
        Tessel::CkwLock hold(&core->itemLock_);
        return core->removeNotified_.count(CKWIM(k)) != 0;
    }
};
