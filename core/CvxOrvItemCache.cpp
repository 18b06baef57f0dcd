// The item caches' bookkeeping: canonical monikers, recording and refreshing
// aliases, dropping a record's entries and the item-removed purge. Binding
// itself is in CvxOrvBinding.cpp.
#include <utility>
#include <vector>

#include "IvxBindable.h"
#include "IvxItemUI.h"
#include "core/CvxBind.h"
#include "core/CvxOrv.h"

void CvxOrv::GetCanonicalKWIM(KWIM* k) {
    if (IsShuttingDown()) {
        return;
    }
    Tessel::CkwLock hold(&itemLock_);
    auto it = canonicalOf_.find(CKWIM(*k));
    if (it == canonicalOf_.end()) {
        {
            // The bind runs without the item lock and takes it where it needs it.
            Tessel::CkwUnlock bindWithoutLock(&itemLock_);
            IUnknown* item = nullptr;
            static_cast<IvxOrv8*>(this)->BindToItem(k, &item);
            if (item != nullptr) {
                item->Release();
            }
        }
        it = canonicalOf_.find(CKWIM(*k));
        if (it == canonicalOf_.end()) {
            return;
        }
    }
    vxCopyKWIM(k, &it->second);
}

void CvxOrv::RecordAliases(const KWIM* item, IEnumKWIM* aliases, CvxBind* bind) {
    if (aliases == nullptr) {
        return;
    }
    aliases->Reset();
    const CKWIM own(*item);
    CKWIM a;
    ULONG fetched = 0;
    while (aliases->Next(1, &a, &fetched) == S_OK && fetched == 1) {
        std::set<CKWIM>& known = aliasesOf_[own];
        if (known.count(a) != 0 || itemCache_.count(a) != 0) {
            continue;
        }
        itemCache_.emplace(a, bind);
        static_cast<IUnknown*>(bind)->AddRef();
        monikersOf_.emplace(bind, a);
        known.insert(a);
        canonicalOf_[a] = own;
    }
}

namespace {

// Hands the reference a cache entry held on bind to going.
void GiveUp(CvxBind* bind, std::vector<CkwComPtr<IUnknown>>& going) {
    going.emplace_back();
    going.back().Attach(static_cast<IUnknown*>(bind));
}

// Drops the alias entries of an item: each alias's canonical mapping, index
// entry and cache entry go, and the reference the entry held goes to going.
// Runs under the core's item lock.
void DropAliases(std::set<CKWIM>& aliases, std::map<CKWIM, CvxBind*, CKWIMLess>& itemCache,
                 std::map<CKWIM, CKWIM>& canonicalOf, std::multimap<CvxBind*, CKWIM>& monikersOf,
                 std::vector<CkwComPtr<IUnknown>>& going) {
    const std::set<CKWIM> dropping = std::exchange(aliases, {});
    for (const CKWIM& a : dropping) {
        canonicalOf.erase(a);
        const auto entry = itemCache.find(a);
        if (entry == itemCache.end()) {
            continue;
        }
        CvxBind* bind = entry->second;
        const auto range = monikersOf.equal_range(bind);
        for (auto it = range.first; it != range.second; ++it) {
            if (vxCompareKWIM(&it->second, &a) == 0) {
                monikersOf.erase(it);
                break;
            }
        }
        itemCache.erase(entry);
        GiveUp(bind, going);
    }
}

}  // namespace

void CvxOrv::RefreshAliases(const KWIM* k) {
    std::vector<CkwComPtr<IUnknown>> going;  // let go after itemLock_
    Tessel::CkwLock hold(&itemLock_);
    const CKWIM key(*k);
    const auto entry = itemCache_.find(key);
    if (entry == itemCache_.end()) {
        return;
    }
    CvxBind* bind = entry->second;
    // A purged entry no longer keeps its record alive: a record whose end is
    // under way is not asked.
    if (!bind->TryAddRef()) {
        return;
    }
    CkwComPtr<IUnknown> record;
    record.Attach(static_cast<IUnknown*>(bind));
    CkwComPtr<IvxBindable> bindable{record.Get()};
    if (!bindable) {
        return;
    }
    DropAliases(aliasesOf_[key], itemCache_, canonicalOf_, monikersOf_, going);
    IEnumKWIM* aliases = nullptr;
    bindable->GetAliases(&aliases);
    CkwComPtr<IEnumKWIM> held;
    held.Attach(aliases);
    RecordAliases(&key, aliases, bind);
}

uint32_t CvxOrv::DropBind(CvxBind* bind) {
    Tessel::CkwLock hold(&itemLock_);
    const auto range = monikersOf_.equal_range(bind);
    for (auto it = range.first; it != range.second; ++it) {
        const CKWIM& m = it->second;
        const auto entry = itemCache_.find(m);
        if (entry != itemCache_.end() && entry->second != bind) {
            continue;  // a newer record was bound under m while this one ended
        }
        if (entry != itemCache_.end()) {
            itemCache_.erase(entry);
        }
        removeNotified_.erase(m);
        released_.erase(m);
        if (aliasesOf_.erase(m) != 0) {
            continue;  // m was the item's own moniker
        }
        const auto canonical = canonicalOf_.find(m);
        if (canonical == canonicalOf_.end()) {
            continue;
        }
        // The alias set may live under the moniker the item reported, which
        // is not one of this record's entries: take m out of it there too,
        // and drop the set once it is empty and no other record owns it.
        const auto set = aliasesOf_.find(canonical->second);
        if (set != aliasesOf_.end()) {
            set->second.erase(m);
            const auto owner = itemCache_.find(canonical->second);
            if (set->second.empty() && (owner == itemCache_.end() || owner->second == bind)) {
                aliasesOf_.erase(set);
            }
        }
        canonicalOf_.erase(canonical);
    }
    monikersOf_.erase(range.first, range.second);  // the loop leaves monikersOf_ alone
    return 1;
}

void CvxOrv::DropAliasesOf(CvxBind* bind, std::vector<CkwComPtr<IUnknown>>& going) {
    // The item's alias set is kept under the moniker it reported, which need
    // not be the one it was bound under: each alias entry of the record
    // names its set through its canonical moniker.
    std::set<CKWIM> dropping;
    const auto range = monikersOf_.equal_range(bind);
    for (auto it = range.first; it != range.second; ++it) {
        const auto canonical = canonicalOf_.find(it->second);
        if (canonical == canonicalOf_.end()) {
            continue;
        }
        const auto set = aliasesOf_.find(canonical->second);
        if (set != aliasesOf_.end() && set->second.erase(it->second) != 0 && set->second.empty()) {
            aliasesOf_.erase(set);
        }
        dropping.insert(it->second);
    }
    DropAliases(dropping, itemCache_, canonicalOf_, monikersOf_, going);
}

HRESULT CvxOrv::PurgeRemovedItem(const KWIM* k) {
    std::vector<CkwComPtr<IUnknown>> going;  // let go after itemLock_
    return PurgeRemovedItem(k, going);
}

HRESULT CvxOrv::PurgeRemovedItem(const KWIM* k, std::vector<CkwComPtr<IUnknown>>& going) {
    if (IsShuttingDown()) {
        return E_FAIL;
    }
    Tessel::CkwLock hold(&itemLock_);
    // The marks copy the entry's moniker, which equals k in the tables'
    // order: no copy of k is made.
    const auto entry = itemCache_.find(*k);
    if (entry == itemCache_.end()) {
        return S_OK;
    }
    if (canonicalOf_.count(entry->first) != 0) {
        return S_FALSE;
    }
    if (!removeNotified_.insert(entry->first).second) {
        return S_OK;
    }
    CvxBind* bind = entry->second;
    CkwComPtr<IvxItemUI3> ui{static_cast<IUnknown*>(bind)};
    if (!ui || ui->NotifyRemoveItem() != S_OK) {
        return S_OK;
    }
    DropAliasesOf(bind, going);
    // The item may have been dropped by a re-entrant call meanwhile; only a
    // reference the entry still holds is given up.
    const auto still = itemCache_.find(*k);
    if (still != itemCache_.end() && still->second == bind &&
        released_.insert(still->first).second) {
        GiveUp(bind, going);
    }
    return S_OK;
}
