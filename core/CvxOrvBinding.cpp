// The core's bind engine: moniker completion, binding an item through its
// primary and secondary providers into an aggregate, batch binding and
// rebinding, type strings; and the two slots that hand work to the worker
// pool and the filter parser.
//
// A load holds itemLock_ across every provider call, the provider lookups
// (which take the module manager's lock inside), the aggregate's creation and
// alias recording; completion holds the completion lock only. Provider code
// may call back into the core on the same thread: both locks are recursive.
#include <algorithm>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <vector>

#include "IvxBindable.h"
#include "IvxItemUI.h"
#include "IvxProvider.h"
#include "IvxsQuery.h"
#include "aggregate/CvxAggregateItemUI.h"
#include "core/CompletionTesting.h"
#include "core/CorvThreadFnc.h"
#include "core/CvxBind.h"
#include "core/CvxExecutionThreadPool.h"
#include "core/CvxOrv.h"
#include "core/ItemFilterParser.h"
#include "core/moniker/CKWIM.h"
#include "core/providers/CvxProviderModuleMgr.h"
#include "core/providers/CvxProviderOwner.h"
#include "core/providers/CvxProviderWrapper.h"
#include "runtime/com/TaskMemory.h"
#include "runtime/trace/Timing.h"

using kw::zul::String;

namespace {

// A secondary GUID for which the binding by item ID alone is not tried.
constexpr GUID kNoLegacyTypeGUID = {
    0x224E29C2, 0x5551, 0x45AB, {0xBE, 0xF2, 0xB0, 0x7D, 0x2F, 0x0F, 0x31, 0x0A}};

// Completed monikers keyed by their primary GUID, for every core of the
// process; entries with equal keys keep their insertion order. Guarded by the
// completion lock. Built on first use and never destroyed, so a core released
// late at exit still finds it.
using CompletionMap = std::multimap<GUID, CKWIM, CvxGuidLess>;

CompletionMap& TheCompletionMap() {
    static CompletionMap* map = new CompletionMap;
    return *map;
}

// Built with the library, before any core exists.
[[maybe_unused]] const bool kCompletionMapBuilt = (TheCompletionMap(), true);

bool HasHost(const KWIM& k) { return k.host != nullptr && k.host[0] != L'\0'; }

String HostText(const KWIM& k) { return String(k.host != nullptr ? k.host : L""); }

// A moniker cleared of everything but its primary GUID.
void KeepOnlyPrimary(KWIM* k) {
    const GUID primary = k->primary;
    vxClearKWIM(k);
    k->primary = primary;
}

using EntryRange = std::pair<CompletionMap::iterator, CompletionMap::iterator>;

// The first entry of range whose host contains want (an entry without a host
// never matches; an empty want is in every non-empty host).
CompletionMap::iterator FindByHost(EntryRange range, const String& want) {
    for (auto it = range.first; it != range.second; ++it) {
        if (HasHost(it->second) && String(it->second.host).find(want) != String::npos) {
            return it;
        }
    }
    return range.second;
}

// The entry of range whose host contains want, else the first.
CompletionMap::iterator EntryForHostOrFirst(EntryRange range, const String& want) {
    const auto found = FindByHost(range, want);
    return found != range.second ? found : range.first;
}

// The entry chosen to complete a moniker. A renewable entry is renewed from
// the item's object when there is one; the first entry taken because none
// has the moniker's host is used as it stands.
struct ChosenEntry {
    CompletionMap::iterator entry;
    bool renewable = true;
};

// The entries have hosts and so has k.
ChosenEntry HostsEntry(const KWIM& k, EntryRange range, bool hasObject, String& target) {
    String want;
    if (FAILED(CvxOrv::ParseTargetSystem(HostText(k), want))) {
        want = String();  // any entry with a host matches
    }
    const auto found = FindByHost(range, want);
    if (found != range.second) {
        // The host picks its entry (also when the host text only starts with
        // the address), and the address becomes the target system.
        target = want;
        return {found};
    }
    if (!hasObject && std::next(range.first) != range.second) {
        // An unknown host falls back to the target's entry.
        return {EntryForHostOrFirst(range, target)};
    }
    return {range.first, false};
}

// The entry of range (not empty; the entries of k's ID) that completes k;
// target is the target system.
ChosenEntry ChooseEntry(const KWIM& k, EntryRange range, bool hasObject, String& target) {
    const auto first = range.first;
    const bool single = std::next(first) == range.second;
    if (!HasHost(first->second) || (!HasHost(k) && (single || target.empty()))) {
        // No host and no target (or one entry, or entries without hosts):
        // the first.
        return {first};
    }
    if (!HasHost(k)) {
        // No host takes the target's entry.
        return {EntryForHostOrFirst(range, target)};
    }
    return HostsEntry(k, range, hasObject, target);
}

// Completes k's type from the item's object and, when asked, records the
// result in map.
HRESULT CompleteFromObject(KWIM* k, bool record, CompletionMap& map) {
    const HRESULT result = vxApplyDefaultTypeGUID(k, true);
    if (SUCCEEDED(result) && record) {
        map.emplace(k->primary, CKWIM(*k));
    }
    return result;
}

// Completes k from the chosen entry. With the item's object at hand, a
// renewable entry with a host is replaced: k keeps only its primary GUID, is
// completed from the object and recorded anew. S_FALSE when k was completed
// from the entry as it stands.
HRESULT ApplyEntry(KWIM* k, ChosenEntry chosen, bool hasObject, CompletionMap& map) {
    vxCopyKWIM(k, &chosen.entry->second);
    if (!chosen.renewable || !hasObject || !HasHost(*k)) {
        return S_FALSE;
    }
    map.erase(chosen.entry);
    KeepOnlyPrimary(k);
    return CompleteFromObject(k, true, map);
}

// A timing scope of the core's bind code. Every one is built inactive, as
// timing stays switched off: it only stores its fields, reads no gate and
// prints nothing.
class CoreTiming {
public:
    CoreTiming(const char* function, IUnknown* item, IUnknown* owner, const char* description)
        : scope_(vxCoreTimingGate(), function, item, owner, description, false, 0) {}
    ~CoreTiming() { scope_.Stop(true); }
    CoreTiming(const CoreTiming&) = delete;
    CoreTiming& operator=(const CoreTiming&) = delete;

private:
    CvxTimingScope scope_;
};

// An interface of p, or null.
template <class I>
CkwComPtr<I> Ask(IUnknown* p) {
    CkwComPtr<I> result;
    if (p != nullptr) {
        result.Attach(CkwComQI<I>(KW_IIDOF(I), p));
    }
    return result;
}

// Asks providers in turn for an item's primary object: ask(p, &object)
// makes the call and stores its result in *hr, or answers false to stop
// asking. The first provider that gives an object with success becomes the
// record's primary, and the object is returned; null when none does. What a
// failed call left in object is not the item: it is dropped, so that the
// next provider starts from null.
template <class Providers, class AskOne>
IUnknown* FirstPrimaryObject(const Providers& providers, CvxBind* bind, const HRESULT* hr,
                             IvxProvider** maker, AskOne&& ask) {
    IUnknown* object = nullptr;
    for (IvxProvider* p : providers) {
        if (!ask(p, &object)) {
            break;
        }
        if (SUCCEEDED(*hr) && object != nullptr) {
            bind->SetPrimaryObject(p, object);
            *maker = p;
            return object;
        }
        if (object != nullptr) {
            std::exchange(object, nullptr)->Release();
        }
    }
    return nullptr;
}

// The HRESULT that a creation failure inside a bind stands for.
template <class Body>
HRESULT CatchCreationFailures(Body&& body) {
    try {
        return body();
    } catch (long failure) {
        return static_cast<HRESULT>(failure);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace

void vxCompletionTestAdd(const KWIM& k) {
    Tessel::CkwLock hold(&CvxOrv::CompletionLock());
    TheCompletionMap().emplace(k.primary, CKWIM(k));
}

void vxCompletionTestReset() {
    Tessel::CkwLock hold(&CvxOrv::CompletionLock());
    TheCompletionMap().clear();
}

// ---------------------------------------------------------------------------
// Work objects

class CvxOrv::LoadItemUIFnc final : public CorvThreadFnc {
public:
    LoadItemUIFnc(CvxOrv* owner, const KWIM* moniker, IUnknown** out)
        : owner_(owner), moniker_(*moniker), out_(out) {}
    virtual ~LoadItemUIFnc() = default;

    HRESULT Run() override {
        result_ = owner_->DoLoadItem(&moniker_, out_);
        return result_;
    }
    void Idle() override {}

private:
    HRESULT result_ = E_FAIL;
    CvxOrv* owner_;
    CKWIM moniker_;  // the loader may overwrite it with the item's own moniker
    IUnknown** out_;
};

class CvxOrv::LoadItemUIsFnc final : public CorvThreadFnc {
public:
    // Takes no reference: the enumerator, the array and the core stay the
    // caller's.
    LoadItemUIsFnc(CvxOrv* owner, IEnumKWIM* monikers, IUnknown** items, ULONG count)
        : owner_(owner), monikers_(monikers), items_(items), count_(count) {}
    virtual ~LoadItemUIsFnc() = default;

    HRESULT Run() override;
    void Idle() override {}

private:
    // BeginBatchBind on every provider concerned that has IvxProvider3; the
    // ones that accepted, in the order they did.
    std::vector<IvxProvider3*> BeginBatch(IvxProvider** providers, ULONG n);

    HRESULT result_ = E_FAIL;
    uint32_t loadedCount_ = 0;
    CvxOrv* owner_;
    IEnumKWIM* monikers_;
    IUnknown** items_;
    ULONG count_;
};

class CvxOrv::ReLoadItemUIFnc final : public CorvThreadFnc {
public:
    ReLoadItemUIFnc(CvxOrv* owner, const KWIM* moniker) : owner_(owner), moniker_(*moniker) {}
    virtual ~ReLoadItemUIFnc() = default;

    HRESULT Run() override {
        result_ = owner_->DoReLoadItem(&moniker_);
        return result_;
    }
    void Idle() override {}

private:
    HRESULT result_ = E_FAIL;
    CvxOrv* owner_;
    CKWIM moniker_;
};

// ---------------------------------------------------------------------------
// Completion

// Inline in BindToItem, whose cache hit is mostly this: the completion lock
// taken and given back, and the well-known-ID rule.
[[gnu::always_inline]] inline HRESULT CvxOrv::Resolve(KWIM* k, bool record, IUnknown* item) {
    if (IsShuttingDown()) {
        return E_FAIL;
    }
    Tessel::CkwLock hold(&CompletionLock());
    HRESULT result = S_OK;
    const bool looked = !(k->primary == GUID_NULL && item == nullptr) &&
                        (k->secondary == GUID_NULL || k->secondary == vxDefaultTypeGUID);
    if (looked) {
        result = CompleteFromMap(k, record, item);
        if (result == S_FALSE) {
            return S_OK;  // completed from an entry: the well-known rule is not applied
        }
    }
    return SUCCEEDED(vxApplyDefaultSecondaryProvider(k)) ? S_OK : result;
}

HRESULT CvxOrv::ResolveKWIM(KWIM* k, bool record, IUnknown* item) {
    return Resolve(k, record, item);
}

// Returns S_FALSE when k was completed from a map entry as it stands (no
// fill and no well-known-ID rule after it), else the fill's result.
HRESULT CvxOrv::CompleteFromMap(KWIM* k, bool record, IUnknown* item) {
    CkwComPtr<IUnknown> obj(item);
    if (item == nullptr) {
        IUnknown* found = nullptr;
        if (SUCCEEDED(FindItemObject(k->primary, HostText(*k), &found))) {
            obj.Attach(found);
        }
    }
    CompletionMap& map = TheCompletionMap();
    const EntryRange range = map.equal_range(k->primary);
    if (range.first != range.second) {
        const ChosenEntry chosen = ChooseEntry(*k, range, obj != nullptr, targetSystem_);
        return ApplyEntry(k, chosen, obj != nullptr, map);
    }
    return obj ? CompleteFromObject(k, record, map) : S_OK;
}

// ---------------------------------------------------------------------------
// The item cache's look-ups

CvxBind* CvxOrv::FindCachedBind(const KWIM* k) {
    const auto entry = itemCache_.find(*k);
    if (entry == itemCache_.end() || !entry->second->TryAddRef()) {
        return nullptr;
    }
    return entry->second;
}

void CvxOrv::EnterBind(const KWIM* k, CvxBind* bind) {
    CKWIM key(*k);
    auto [entry, added] = itemCache_.try_emplace(key, bind);
    if (!added) {
        // The entry of a record whose end waits for itemLock_: its DropBind
        // leaves entries that map to another record alone.
        entry->second = bind;
        removeNotified_.erase(key);
        released_.erase(key);
    }
    monikersOf_.emplace(bind, std::move(key));
}

// ---------------------------------------------------------------------------
// Binding an item

HRESULT CvxOrv::BindToItem(KWIM* k, IUnknown** out) {
    if (out == nullptr || k == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    CoreTiming timing("CvxOrv::BindToItem()", nullptr, GetOwnerUnknown(), "");
    const HRESULT hr = Resolve(k, true, nullptr);
    if (FAILED(hr)) {
        return hr;
    }
    {
        Tessel::CkwLock hold(&itemLock_);
        if (CvxBind* bind = FindCachedBind(k)) {
            *out = bind->GetUnknown();
            return S_OK;
        }
    }
    return LoadUncached(k, out);
}

HRESULT CvxOrv::LoadUncached(KWIM* k, IUnknown** out) {
    return CatchCreationFailures([&] {
        CoreTiming loading("CvxOrv::BindToItem() invoking LoadItemUIFnc", nullptr,
                           GetOwnerUnknown(), "");
        LoadItemUIFnc load(this, k, out);
        return load.Run();
    });
}

HRESULT CvxOrv::DoLoadItem(KWIM* k, IUnknown** out) {
    CoreTiming timing("CvxOrv::DoLoadItem", nullptr, GetOwnerUnknown(), "");
    if (k == nullptr || k->secondary == GUID_NULL) {
        *out = nullptr;
        return E_FAIL;
    }
    CkwComPtr<IUnknown> primary;
    CkwComPtr<CvxBind> bind;
    CvxAggregateItemUI* aggregate = nullptr;
    CvxBind* entered = nullptr;
    {
        Tessel::CkwLock hold(&itemLock_);
        if (CvxBind* cached = FindCachedBind(k)) {
            *out = cached->GetUnknown();
            return S_OK;
        }
        // A bind that passed the caller's check before the final release
        // began may get here after the release detached the records (under
        // itemLock_) but before the manager went: a record made now would
        // keep a link to a core about to be freed.
        if (IsShuttingDown()) {
            *out = nullptr;
            return E_FAIL;
        }
        bind.Attach(CKWComObject<CvxBind>::CreateInstanceOrThrow());
        bind->SetOwner(this);
        CkwComPtr<IUnknown> outer(bind->GetUnknown());

        HRESULT hr = E_FAIL;
        // The primary providers, then (in the same storage) the secondary.
        ProviderSet providers;
        if (manager_ != nullptr) {
            manager_->GetProvidersForItem(k, providers);
        }
        primary.Attach(BindPrimary(k, bind, outer, providers, &hr));
        if (FAILED(hr) || !primary) {
            return E_FAIL;  // the record goes with its only reference
        }
        if (TakeBoundMeanwhile(k, out)) {
            return S_OK;
        }
        CkwComPtr<IUnknown> inner;
        if (CkwComPtr<IvxItemUI> ui = Ask<IvxItemUI>(primary)) {
            IUnknown* innerUnknown = nullptr;
            aggregate = CKWComPolyObject<CvxAggregateItemUI>::CreateInstance(bind->GetUnknown(),
                                                                             &innerUnknown);
            inner.Attach(innerUnknown);
            aggregate->Init(this, k);
            aggregate->AddItemUI(primary);
            providers.clear();
            if (manager_ != nullptr) {
                IUnknown* primaryObject = primary.Get();
                manager_->GetProvidersForItem(k, &primaryObject, providers);
            }
            BindSecondaries(k, providers, primary, bind, aggregate);
            if (TakeBoundMeanwhile(k, out)) {
                return S_OK;
            }
        } else {
            inner = primary;
        }
        bind->SetItem(inner, aggregate);
        *out = CkwComQIThrow<IUnknown>(IID_IUnknown, bind->GetUnknown());
        // The record's first reference now belongs to the cache entry.
        entered = bind.Detach();
        EnterBind(k, entered);
        if (CkwComPtr<IvxBindable> bindable = Ask<IvxBindable>(*out)) {
            BindAliases(k, entered, bindable, primary, aggregate);
        }
    }
    // The reference in *out is the caller's, who waits for this call: it
    // keeps the record through the notice, also when the cache lets go of it
    // meanwhile.
    entered->NotifyBindingComplete();
    return S_OK;
}

// A provider may bind k itself from inside this load (itemLock_ is
// recursive): the record that bind entered stays the one record of k, and
// the record being built goes with what it holds when its locals go.
bool CvxOrv::TakeBoundMeanwhile(const KWIM* k, IUnknown** out) {
    CvxBind* cached = FindCachedBind(k);
    if (cached == nullptr) {
        return false;
    }
    *out = cached->GetUnknown();
    return true;
}

IUnknown* CvxOrv::BindPrimary(KWIM* k, CvxBind* bind, IUnknown* outer, const ProviderSet& primaries,
                              HRESULT* hr) {
    IvxProvider* maker = nullptr;
    IUnknown* object =
        FirstPrimaryObject(primaries, bind, hr, &maker, [&](IvxProvider* p, IUnknown** out) {
            CkwComPtr<IvxProvider2> p2 = Ask<IvxProvider2>(p);
            if (FAILED(SetTargetSystemFromHost(*k))) {
                return false;
            }
            if (p2) {
                CoreTiming timing("IvxProvider::BindPrimary", p, GetOwnerUnknown(),
                                  "attempting to bind to primary provider");
                *hr = CvxProviderWrapper::BindPrimary(p2, this, k, outer, out);
            }
            return true;
        });
    if (object == nullptr && k->primary != GUID_NULL && k->number == 0 &&
        k->secondary != kNoLegacyTypeGUID && manager_ != nullptr) {
        ProviderSet legacy;
        manager_->GetLegacyProviders(legacy);
        object = FirstPrimaryObject(legacy, bind, hr, &maker, [&](IvxProvider* p, IUnknown** out) {
            CoreTiming timing("IvxProvider::BindToItemID", p, GetOwnerUnknown(),
                              "attempting to bind to old primary provider");
            *hr = CvxProviderWrapper::BindToItemID(p, this, k->primary, outer, out);
            return true;
        });
    }
    if (object != nullptr) {
        KeepLibraryOf(bind, maker);
    }
    return object;
}

void CvxOrv::KeepLibraryOf(CvxBind* bind, IvxProvider* provider) {
    if (manager_ != nullptr) {
        bind->KeepLibrary(manager_->HoldLibraryOf(provider));
    }
}

void CvxOrv::BindSecondaries(KWIM* k, const ProviderSet& providers, IUnknown* primary,
                             CvxBind* bind, CvxAggregateItemUI* aggregate) {
    IUnknown* const outer = bind->GetUnknown();
    for (IvxProvider* p : providers) {
        CkwComPtr<IvxProvider2> p2 = Ask<IvxProvider2>(p);
        if (!p2) {
            continue;
        }
        bool added = false;
        for (ULONG index = 0;; ++index) {
            SetTargetSystemFromHost(*k);  // a host that is no address still binds secondaries
            IUnknown* item = nullptr;
            HRESULT r = E_FAIL;
            {
                CoreTiming timing("IvxProvider::BindSecondary", p, GetOwnerUnknown(),
                                  "attempting to bind to secondary provider");
                r = CvxProviderWrapper::BindSecondary(p2, this, k, primary, index, outer, &item);
            }
            CkwComPtr<IUnknown> held;
            held.Attach(item);
            if (r != S_OK) {
                break;
            }
            // S_OK without an object adds no member; the next index is asked.
            if (aggregate != nullptr && item != nullptr) {
                aggregate->AddItemUI(item);
                added = true;
            }
        }
        if (added) {
            KeepLibraryOf(bind, p);  // once per provider, however many members it gave
        }
    }
}

void CvxOrv::BindAliases(KWIM* k, CvxBind* bind, IvxBindable* bindable, IUnknown* primary,
                         CvxAggregateItemUI* aggregate) {
    bindable->GetKWIM(k);
    IEnumKWIM* reported = nullptr;
    bindable->GetAliases(&reported);
    if (reported == nullptr) {
        return;
    }
    CkwComPtr<IEnumKWIM> aliases;
    aliases.Attach(reported);
    RecordAliases(k, aliases, bind);
    if (aggregate == nullptr) {
        return;
    }
    aliases->Reset();
    CKWIM a;
    ULONG fetched = 0;
    while (aliases->Next(1, &a, &fetched) == S_OK) {
        ProviderSet providers;
        if (manager_ != nullptr) {
            IUnknown* primaryObject = primary;
            manager_->GetProvidersForItem(&a, &primaryObject, providers);
        }
        BindSecondaries(&a, providers, primary, bind, aggregate);
    }
}

HRESULT CvxOrv::GetTypeString(const GUID* type, OLECHAR** text) {
    if (type == nullptr || text == nullptr) {
        return E_POINTER;
    }
    *text = nullptr;
    CKWIM k;
    k.secondary = *type;
    Tessel::CkwLock hold(&itemLock_);
    ProviderSet providers;
    if (manager_ != nullptr) {
        manager_->GetProvidersForItem(&k, providers);
    }
    if (providers.empty()) {
        return E_FAIL;
    }
    HRESULT r = E_FAIL;
    for (IvxProvider* p : providers) {
        CkwComPtr<IvxProvider3> p3 = Ask<IvxProvider3>(p);
        if (!p3) {
            continue;
        }
        CoreTiming timing("IvxProvider::GetTypeString", p, GetOwnerUnknown(), "");
        r = CvxProviderWrapper::GetTypeString(p3, this, *type, text);
        if (r == S_OK) {
            break;
        }
    }
    return r;
}

// ---------------------------------------------------------------------------
// Batch binding

HRESULT CvxOrv::BindToItems(IEnumKWIM* monikers, IUnknown** items, ULONG count) {
    if (monikers == nullptr || items == nullptr) {
        return E_POINTER;
    }
    // The call owns one reference to the enumerator, released on the way out.
    CkwComPtr<IEnumKWIM> taken;
    taken.Attach(monikers);
    // Slots the enumerator never reaches are not left as they came, and an
    // enumerator that hands out more than count monikers is cut off there.
    std::fill(items, items + count, nullptr);
    ULONG found = 0;
    {
        Tessel::CkwLock hold(&itemLock_);
        CKWIM m;
        ULONG fetched = 0;
        for (ULONG i = 0; i < count && monikers->Next(1, &m, &fetched) == S_OK; ++i) {
            ResolveKWIM(&m, true, nullptr);
            if (CvxBind* bind = FindCachedBind(&m)) {
                items[i] = bind->GetUnknown();
                ++found;
            }
        }
    }
    monikers->Reset();
    if (found != count) {
        CatchCreationFailures([&] {
            LoadItemUIsFnc load(this, monikers, items, count);
            return load.Run();
        });
    }
    return S_OK;
}

std::vector<IvxProvider3*> CvxOrv::LoadItemUIsFnc::BeginBatch(IvxProvider** providers, ULONG n) {
    std::vector<IvxProvider3*> accepted;
    for (ULONG i = 0; i < n; ++i) {
        CkwComPtr<IvxProvider3> p3 = Ask<IvxProvider3>(providers[i]);
        if (!p3) {
            continue;
        }
        CoreTiming timing("IvxProvider::BeginBatchBind", providers[i], owner_->GetOwnerUnknown(),
                          "");
        if (SUCCEEDED(CvxProviderWrapper::BeginBatchBind(p3, owner_))) {
            accepted.push_back(p3);  // the provider array keeps it alive
        }
    }
    return accepted;
}

HRESULT CvxOrv::LoadItemUIsFnc::Run() {
    monikers_->Reset();
    // Every provider of the array carries a reference, released at the end.
    CkwInterfaceArray<IvxProvider> providers;
    owner_->GetProvidersForItems(monikers_, providers.Out(), providers.Count());
    {  // the batch ends before those references go
        const std::vector<IvxProvider3*> batch = BeginBatch(providers.data(), providers.size());
        std::vector<IUnknown*> loaded(count_, nullptr);
        monikers_->Reset();
        CKWIM m;
        ULONG fetched = 0;
        for (ULONG j = 0; j < count_ && monikers_->Next(1, &m, &fetched) == S_OK; ++j) {
            if (items_[j] != nullptr) {
                continue;
            }
            owner_->ResolveKWIM(&m, false, nullptr);
            result_ = CatchCreationFailures([&] { return owner_->DoLoadItem(&m, &items_[j]); });
            if (SUCCEEDED(result_) && items_[j] != nullptr) {
                loaded[loadedCount_++] = items_[j];
            }
        }
        for (IvxProvider3* p3 : batch) {
            CoreTiming timing("IvxProvider::EndBatchBind", p3, owner_->GetOwnerUnknown(), "");
            CvxProviderWrapper::EndBatchBind(p3, owner_, loaded.data(), loadedCount_);
        }
    }
    return result_;
}

// ---------------------------------------------------------------------------
// Rebinding

HRESULT CvxOrv::ReBindItem(KWIM* k) {
    if (k == nullptr) {
        return E_POINTER;
    }
    CoreTiming timing("CvxOrv::ReBindItem()", nullptr, GetOwnerUnknown(), "");
    const HRESULT hr = ResolveKWIM(k, true, nullptr);
    if (FAILED(hr)) {
        return hr;
    }
    {
        Tessel::CkwLock hold(&itemLock_);
        if (itemCache_.count(CKWIM(*k)) == 0) {
            return E_FAIL;
        }
    }
    return CatchCreationFailures([&] {
        CoreTiming loading("CvxOrv::ReBindItem() invoking ReLoadItemUIFnc", nullptr,
                           GetOwnerUnknown(), "");
        ReLoadItemUIFnc reload(this, k);
        return reload.Run();
    });
}

HRESULT CvxOrv::DoReLoadItem(const KWIM* k) {
    if (k == nullptr) {
        return E_INVALIDARG;
    }
    CkwComPtr<CvxBind> bind;
    CvxAggregateItemUI* aggregate = nullptr;
    {
        Tessel::CkwLock hold(&itemLock_);
        bind.Attach(FindCachedBind(k));
        if (!bind) {
            return E_FAIL;
        }
        aggregate = bind->GetAggregate();
        CkwComPtr<IUnknown> primary;
        primary.Attach(bind->GetPrimaryObject());
        if (aggregate == nullptr || !primary) {
            return S_FALSE;
        }
        ProviderSet providers;
        if (manager_ != nullptr) {
            IUnknown* primaryObject = primary.Get();
            manager_->GetProvidersForItem(k, &primaryObject, providers);
        }
        std::set<IvxProvider*> unbound(providers.begin(), providers.end());
        aggregate->RemoveBoundProviders(unbound);
        providers = ProviderSet(unbound.begin(), unbound.end());
        aggregate->PruneItemUIs();
        CKWIM moniker(*k);
        BindSecondaries(&moniker, providers, primary, bind, aggregate);
        if (CkwComPtr<IvxBindable> bindable = Ask<IvxBindable>(bind->GetUnknown())) {
            IEnumKWIM* reported = nullptr;
            bindable->GetAliases(&reported);
            CkwComPtr<IEnumKWIM> aliases;
            aliases.Attach(reported);
            RecordAliases(k, aliases, bind);
        }
    }
    bind->NotifyReBindingComplete();
    return aggregate->GetSecondaryCount() == 0 ? S_FALSE : S_OK;
}

// ---------------------------------------------------------------------------
// Jobs and filter queries

HRESULT CvxOrv::ExecuteAsyncJob(IvxAsyncJob* job, uint32_t wait, const char* name) {
    if (IsShuttingDown()) {
        return E_FAIL;
    }
    CvxExecutionThreadPool* pool = nullptr;
    {
        Tessel::CkwLock hold(&poolLock_);
        if (IsShuttingDown()) {
            return E_FAIL;
        }
        if (pool_ == nullptr) {
            pool_.reset(new (std::nothrow) CvxExecutionThreadPool(site_.Get()));
            if (pool_ == nullptr) {
                return E_OUTOFMEMORY;
            }
        }
        pool = pool_.get();
    }
    return pool->Execute(job, wait, name);
}

HRESULT CvxOrv::QueryByFilterText(const wchar_t* filter, IUnknown** result) {
    if (result == nullptr) {
        return E_POINTER;
    }
    *result = nullptr;
    if (queryObject_ == nullptr) {
        return E_FAIL;
    }
    // The query object belongs to the store's query machinery and is reached
    // through its table; it is never looked up by identifier.
    auto* query = reinterpret_cast<IvxsQuery*>(queryObject_.Get());
    IUnknown* made = nullptr;
    const bool accepted = vxParseFilterText(filter != nullptr ? filter : L"", query, &made);
    CkwComPtr<IUnknown> held;
    held.Attach(made);
    if (!accepted) {
        return KW_E_FILTER_SYNTAX;
    }
    return query->RunFilter(made, result);
}
