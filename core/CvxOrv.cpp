// The core object: creation of the process-wide and private cores, its parts
// and the release that ends them, and the interface methods that do their
// work here (the bind engine, the job entry and the filter query are in
// CvxOrvBinding.cpp, the item caches' bookkeeping in CvxOrvItemCache.cpp).
#include "core/CvxOrv.h"

#include <cwchar>
#include <memory>
#include <optional>
#include <vector>

#include "IvxBindable.h"
#include "IvxChangeNotify.h"
#include "IvxItemUI.h"
#include "IvxsConfiguration.h"
#include "aggregate/CvxAggregateItemUI.h"
#include "core/CvxBind.h"
#include "core/CvxBoundItemQuery.h"
#include "core/CvxExecutionThreadPool.h"
#include "core/moniker/CvxpEnumKWIMOnSTL.h"
#include "core/providers/CvxProviderModuleMgr.h"
#include "core/site/CvxOrvChangeNotify.h"
#include "core/site/CvxStorageNotifyMgr.h"
#include "kw/zul/osdep/path.h"
#include "runtime/com/TaskMemory.h"

namespace {

// Guards gSingleton and every core's release. Built when the library is
// loaded and never destroyed, so that a core released by a static destructor
// or a thread still running at exit finds it.
Tessel::CkwCS& SingletonLock() {
    // The function-local static lets whichever initialiser asks first build the lock. The pointer
    // has no destructor, so nothing takes the lock down at exit.
    static Tessel::CkwCS* const lock = new Tessel::CkwCS();
    return *lock;
}
// Calls the function during static initialisation, so the lock exists before ordinary calls begin.
// The comma expression only gives the variable a value.
[[maybe_unused]] const bool kSingletonLockBuilt = (SingletonLock(), true);

// The process-wide core, without a reference of its own: set when the core
// is created and cleared by the release that ends it.
CvxOrv* gSingleton = nullptr;  // guarded by SingletonLock()

[[maybe_unused]] const bool kCompletionLockBuilt = (CvxOrv::CompletionLock(), true);

// Both present and equal, compared with case.
bool SameHost(const OLECHAR* a, const OLECHAR* b) {
    // Two null hosts do not match. FindBoundKWIM therefore finds nothing for a moniker without a
    // host, and ReleaseItems(nullptr) chooses no entry.
    return a != nullptr && b != nullptr && std::wcscmp(a, b) == 0;
}

IUnknown* AsUnknown(CvxBind* bind) { return bind; }

}  // namespace

// The count drops under the same lock that CreateInstance holds while it adds a reference. With a
// count of 1, a thread asking for the shared core either comes first, making it 2 and then 1, or
// comes later and finds gSingleton already null. It cannot pick up a core whose count has reached
// 0.
template <>
ULONG CKWComObject<CvxOrv>::Release() {
    int32_t count = 0;
    {
        Tessel::CkwLock hold(&SingletonLock());
        // Aborts on a count below 1.
        count = CKWComMultiThreadModelNoCS::Decrement(&refCount_);
        // A private core was not published in gSingleton, so its end must leave the shared core's
        // pointer alone.
        if (count == 0 && IsShared()) {
            gSingleton = nullptr;
        }
    }
    // Runs after the lock is left: ending a core waits for jobs on other threads, and one of them
    // may need SingletonLock to find or release a core.
    if (count == 0) {
        Destroy(this);
    }
    return static_cast<ULONG>(count);
}

// ---------------------------------------------------------------------------
// Creation and the end

CvxOrv::CvxOrv() {
    relay_.Attach(CKWComObject<CvxStorageNotifyMgr>::CreateInstanceOrThrow());
    relay_->SetOwner(this);
    notifier_.Attach(CKWComObject<CvxOrvChangeNotify>::CreateInstanceOrThrow());
    notifier_->SetCore(this);
    relay_->AddObserver(notifier_.Get());
    site_.Attach(CKWComObject<CvxServerSite>::CreateInstanceOrThrow());
    site_->SetOwner(this);
}

// The host object goes before a manager that an end cut short by an
// exception left behind.
CvxOrv::~CvxOrv() {
    host_.Reset();
    manager_.reset();
}

void CvxOrv::FinalRelease() {
    std::optional<Tessel::CkwLock> pool(&poolLock_);
    // Set before the pool goes: a job's Cancel that hands the core another
    // job (on this thread, where poolLock_ is held recursively) is refused
    // instead of getting a new pool that nothing would delete.
    shuttingDown_.store(true, std::memory_order_release);
    // Its running jobs are cancelled and waited for; a job that dropped the
    // last reference to the core is not waited for by its own worker.
    pool_.reset();
    {
        Tessel::CkwLock items(&itemLock_);
        pool.reset();
        ReleaseItemsLocked(false, nullptr);
        DetachRecordsLocked();
    }
    {
        Tessel::CkwLock main(&mainLock_);
        queryObject_.Reset();
        systems_.clear();
    }
    relay_->RemoveObserver(notifier_.Get());
    relay_->DisconnectAll();
    relay_.Reset();
    notifier_->SetCore(nullptr);
    // Each provider is finalised and released, then its library unloaded.
    TakeManager().reset();
    notifier_.Reset();
    // A provider may keep the site: it must not reach the core any more. The
    // detach waits for the site's calls into the core that have started.
    site_->SetOwner(nullptr);
    site_.Reset();
    // Calls that went through a link before it was severed end before the
    // core does.
    ownerGate_.WaitIdle();
}

void CvxOrv::DetachRecordsLocked() {
    // Records the host still holds outlive the core: neither they nor their
    // aggregates may call back into it.
    for (const auto& entry : monikersOf_) {
        entry.first->SetOwner(nullptr);
        if (CvxAggregateItemUI* aggregate = entry.first->GetAggregate()) {
            aggregate->DetachOwner();
        }
    }
}

std::unique_ptr<CvxProviderModuleMgr> CvxOrv::TakeManager() {
    // Under the lock its readers take, so that none is still using the
    // manager, and none finds it later. Its end runs outside the lock: a
    // provider's Finalize may wait for a thread that needs itemLock_.
    Tessel::CkwLock hold(&itemLock_);
    return std::move(manager_);
}

CvxStorageNotifyMgr* CvxOrv::GetStorageNotify() const { return relay_.Get(); }

CvxOrv* CvxOrv::CreateCore(bool shared, IUnknown* host) {
    CvxOrv* core = CKWComObject<CvxOrv>::CreateInstanceOrThrow();
    core->shared_ = shared ? 1 : 0;
    core->host_ = host;
    // The rest of what the factory gives a new core comes before the core is
    // published: a failure releases the core before it leaves.
    try {
        CvxProviderOwner owner;
        owner.core = core;
        owner.site = core->site_.Get();
        owner.changeNotify = core->notifier_.Get();
        owner.shared = shared;
        owner.legacyConfiguration = [core](IvxsConfiguration** out) {
            return core->GetLegacyConfiguration(reinterpret_cast<void**>(out));
        };
        core->manager_ = std::make_unique<CvxProviderModuleMgr>(owner);
    } catch (...) {
        static_cast<IvxOrv8*>(core)->Release();
        KWThrowHResult(E_OUTOFMEMORY);
    }
    return core;
}

// Returns a core with a reference that the caller must release. A private core is new on each
// call, whatever create says. For the shared core, create false only looks for an existing one and
// gives null when there is none; host is ignored.
CvxOrv* CvxOrv::CreateInstance(bool create, bool shared, IUnknown* host) {
    if (!shared) {
        return CreateCore(false, host);
    }
    // Held across the creation too, so two threads asking at once cannot both find null and build
    // two shared cores.
    Tessel::CkwLock hold(&SingletonLock());
    if (gSingleton == nullptr) {
        if (create) {
            gSingleton = CreateCore(true, nullptr);
        }
    } else {
        static_cast<IvxOrv8*>(gSingleton)->AddRef();
    }
    return gSingleton;
}

HRESULT CvxOrv::RefuseInterface(void*, REFIID, void** out, uintptr_t) {
    *out = nullptr;
    return E_NOINTERFACE;
}

// ---------------------------------------------------------------------------
// Target system and the per-system lookups

HRESULT CvxOrv::ParseTargetSystem(const kw::zul::String& text, kw::zul::String& out) {
    if (text.empty()) {
        return E_FAIL;
    }
    uint32_t dots = 0;
    uint32_t value = 0;
    bool digits = false;  // the current part has digits
    kw::zul::String::size_type end = text.length();
    for (kw::zul::String::size_type i = 0; i < text.length(); ++i) {
        const wchar_t c = text[i];
        if (c >= L'0' && c <= L'9') {
            // Cannot overflow: value is at most 255 before this step, so at most 2559 after it,
            // and the check below stops the parse. Leading zeros are accepted, so "007" counts as
            // 7.
            value = value * 10 + static_cast<uint32_t>(c - L'0');
            digits = true;
            if (value > 255) {
                return E_FAIL;
            }
        } else if (c == L'.') {
            // A part must have at least one digit, so a leading dot or two dots in a row fail.
            if (!digits) {
                return E_FAIL;
            }
            // A dot after the complete fourth part ends the address instead of failing it.
            if (dots == 3) {
                end = i;
                break;
            }
            ++dots;
            digits = false;
            value = 0;
        } else if (dots == 3 && digits) {
            // Another character may end the text only inside the fourth part and after a digit.
            // Anywhere earlier it makes the text invalid.
            end = i;
            break;
        } else {
            return E_FAIL;
        }
    }
    // Catches text that ran out too soon: "1.2.3" leaves dots at 2, and "1.2.3." leaves digits
    // false.
    if (dots != 3 || !digits) {
        return E_FAIL;
    }
    out = text.substr(0, end);
    return S_OK;
}

HRESULT CvxOrv::SetTargetSystem(const kw::zul::String& text) {
    if (text.empty()) {
        ClearTargetSystem();
        return S_OK;
    }
    kw::zul::String address;
    if (FAILED(ParseTargetSystem(text, address))) {
        return E_FAIL;
    }
    Tessel::CkwLock hold(&CompletionLock());
    targetSystem_.swap(address);
    return S_OK;
}

HRESULT CvxOrv::SetTargetSystemFromHost(const KWIM& k) {
    if (k.host == nullptr || k.host[0] == L'\0') {
        ClearTargetSystem();
        return S_OK;
    }
    return SetTargetSystem(kw::zul::String(k.host));
}

void CvxOrv::ClearTargetSystem() {
    Tessel::CkwLock hold(&CompletionLock());
    // An empty text stays as it is: no string is made for it.
    if (!targetSystem_.empty()) {
        kw::zul::String().swap(targetSystem_);
    }
}

kw::zul::String CvxOrv::GetTargetSystem() const {
    Tessel::CkwLock hold(&CompletionLock());
    // The return value is copied before the lock's destructor runs, so the caller's string does
    // not depend on later changes.
    return targetSystem_;
}

IUnknown* CvxOrv::FindSystemObject(vxsID) {
    // Read before mainLock_ is taken. CompletionLock has been released by then, so the two locks
    // are not nested here.
    const kw::zul::String target = GetTargetSystem();
    Tessel::CkwLock hold(&mainLock_);
    // The directory is never filled: nothing can match.
    (void)target;
    return nullptr;
}

HRESULT CvxOrv::FindItemObject(const GUID&, const kw::zul::String&, IUnknown** out) {
    if (out != nullptr) {
        *out = nullptr;
    }
    Tessel::CkwLock hold(&mainLock_);
    void* legacy = nullptr;
    GetLegacyConfiguration(&legacy);
    return E_FAIL;
}

// The out-pointer is not written, so callers have to go by the returned code.
HRESULT CvxOrv::GetLegacyConfiguration(void**) { return E_FAIL; }

// ---------------------------------------------------------------------------
// IvxOrv: reserved slots and per-system calls

HRESULT CvxOrv::Reserved4(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, void** out) {
    return out == nullptr ? E_POINTER : E_FAIL;
}
HRESULT CvxOrv::SystemObjectCall(vxsID id, uintptr_t) {
    CkwComPtr<IUnknown> system;
    system.Attach(FindSystemObject(id));
    return E_FAIL;
}
HRESULT CvxOrv::Reserved7(uintptr_t, uintptr_t, uintptr_t, uintptr_t, void** out) {
    return out == nullptr ? E_POINTER : E_FAIL;
}
HRESULT CvxOrv::Reserved8() { return E_FAIL; }
HRESULT CvxOrv::SystemObjectCall12(vxsID id, uintptr_t, uintptr_t) {
    CkwComPtr<IUnknown> system;
    system.Attach(FindSystemObject(id));
    return E_FAIL;
}
HRESULT CvxOrv::SystemObjectCall13(vxsID id, uintptr_t, void** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    CkwComPtr<IUnknown> system;
    system.Attach(FindSystemObject(id));
    return S_FALSE;
}
HRESULT CvxOrv::SystemObjectCall14(vxsID id, uint32_t, const void* array, const void* key, void**) {
    if (array == nullptr || key == nullptr) {
        return E_POINTER;
    }
    CkwComPtr<IUnknown> system;
    system.Attach(FindSystemObject(id));
    return S_FALSE;
}
HRESULT CvxOrv::SystemObjectCall15(vxsID id, uintptr_t, void** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    CkwComPtr<IUnknown> system;
    system.Attach(FindSystemObject(id));
    return E_FAIL;
}
HRESULT CvxOrv::SystemObjectCall16(vxsID id, uint32_t count, const void* array, const void* key,
                                   void** outArray) {
    return SystemObjectCall14(id, count, array, key, outArray);
}
HRESULT CvxOrv::Reserved17() { return E_NOTIMPL; }
HRESULT CvxOrv::Reserved18() { return E_NOTIMPL; }
HRESULT CvxOrv::QueryObjectCall21(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
    // Slot 36 of the query object would answer; nothing sets one.
    return E_FAIL;
}
HRESULT CvxOrv::QueryObjectCall22(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
    // Slot 37 of the query object would answer; nothing sets one.
    return E_FAIL;
}
HRESULT CvxOrv::Reserved23() { return E_NOTIMPL; }
HRESULT CvxOrv::Reserved24() { return E_NOTIMPL; }
HRESULT CvxOrv::Reserved25(void** out) {
    Tessel::CkwLock hold(&mainLock_);
    if (out == nullptr) {
        return E_POINTER;
    }
    return GetLegacyConfiguration(out);
}
HRESULT CvxOrv::GetSystemObject(vxsID id, IUnknown** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = FindSystemObject(id);
    return *out != nullptr ? S_OK : E_FAIL;
}
HRESULT CvxOrv::Reserved29() { return E_FAIL; }
HRESULT CvxOrv::Reserved30() { return E_FAIL; }
HRESULT CvxOrv::Reserved46(void** out) { return out == nullptr ? E_POINTER : E_NOTIMPL; }
HRESULT CvxOrv::Reserved47() { return E_FAIL; }

// ---------------------------------------------------------------------------
// IvxOrv: items by vxsID, by object, by moniker

HRESULT CvxOrv::BindToItemID(vxsID id, IUnknown** out) {
    CKWIM k;
    k.primary = id;
    return static_cast<IvxOrv8*>(this)->BindToItem(&k, out);
}

template <class Query>
HRESULT CvxOrv::QueryItemUI(vxsID id, Query&& query) {
    CkwComPtr<IUnknown> item;
    IUnknown* bound = nullptr;
    const HRESULT hr = static_cast<IvxOrv8*>(this)->BindToItemID(id, &bound);
    // Attached before the result is checked, so an object handed over together with a failure code
    // is still released.
    item.Attach(bound);
    if (FAILED(hr)) {
        return hr;
    }
    CkwComPtr<IvxItemUI> ui{item.Get()};
    if (!ui) {
        return E_FAIL;
    }
    // item and ui both hold references during this call. The query writes straight into the
    // caller's out-pointer, and its result is returned unchanged.
    return query(ui.Get());
}

HRESULT CvxOrv::GetItemIcon(vxsID id, uint32_t type, void** icon) {
    if (icon == nullptr) {
        return E_POINTER;
    }
    return QueryItemUI(id, [&](IvxItemUI* ui) { return ui->GetIcon(type, icon); });
}

HRESULT CvxOrv::GetItemName(vxsID id, OLECHAR** name) {
    if (name == nullptr) {
        return E_POINTER;
    }
    return QueryItemUI(id, [&](IvxItemUI* ui) { return ui->GetName(name); });
}

HRESULT CvxOrv::GetItemUIAttrib(vxsID id, uint32_t* uiAttrib) {
    if (uiAttrib == nullptr) {
        return E_POINTER;
    }
    return QueryItemUI(id, [&](IvxItemUI* ui) { return ui->GetUIAttrib(uiAttrib); });
}

HRESULT CvxOrv::BindToItemObject(IvxsObject* object, IvxItemUI** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    CKWIM k;
    vxFillKWIMFromItem(&k, object);
    CkwComPtr<IUnknown> item;
    IUnknown* bound = nullptr;
    const HRESULT hr = static_cast<IvxOrv8*>(this)->BindToItem2(&k, &bound);
    item.Attach(bound);
    if (FAILED(hr)) {
        return hr;
    }
    // The query helper reports failure by throwing the HRESULT as a long. It is turned back into a
    // return code here, so the exception does not leave the interface method.
    try {
        *out = CkwComQIThrow<IvxItemUI>(IID_IvxItemUI, item.Get());
    } catch (long failure) {
        return static_cast<HRESULT>(failure);
    }
    return S_OK;
}

HRESULT CvxOrv::BindToItem2(KWIM* item, IUnknown** out) {
    return static_cast<IvxOrv8*>(this)->BindToItem(item, out);
}

HRESULT CvxOrv::CompleteKWIM(KWIM* item) {
    if (item == nullptr) {
        return E_POINTER;
    }
    return ResolveKWIM(item, false, nullptr);
}

HRESULT CvxOrv::GetBoundItems(IEnumKWIM** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    using Enumerator = CKWComObject<CvxpEnumKWIMOnSTL<std::vector<CKWIM>>>;
    Tessel::CkwLock hold(&itemLock_);
    // No bound items is S_FALSE with *out null, a success code, so a caller has to test the
    // pointer as FindBoundKWIM does.
    if (monikersOf_.empty()) {
        return S_FALSE;
    }
    try {
        // The unique_ptr owns the list until the enumerator exists; if creating the enumerator
        // throws, the list is freed. The list is a snapshot, so later binds do not show in it.
        auto monikers = std::make_unique<std::vector<CKWIM>>();
        // A record can have several monikers under its key. Jumping with upper_bound takes the
        // first of each record: A with m1 and m2, then B with m3, gives m1 and m3.
        for (auto it = monikersOf_.begin(); it != monikersOf_.end();
             it = monikersOf_.upper_bound(it->first)) {
            monikers->push_back(it->second);
        }
        Enumerator* enumerator = Enumerator::CreateInstanceOrThrow();
        enumerator->InitOwning(monikers.release());
        *out = enumerator;
    } catch (long failure) {
        return static_cast<HRESULT>(failure);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CvxOrv::FindBoundKWIM(KWIM* item) {
    if (item == nullptr) {
        return E_POINTER;
    }
    CkwComPtr<IvxOrv8> shared;
    // The search runs on the shared core even when this is a private one. With create false, a
    // search does not bring a core into being.
    shared.Attach(CreateInstance(false, true, nullptr));
    if (!shared) {
        return E_FAIL;
    }
    // The matches are copied out and the enumerator is released before any are counted, because
    // counting binds items in the same core.
    std::vector<CKWIM> candidates;
    {
        CkwComPtr<IEnumKWIM> bound;
        IEnumKWIM* enumerator = nullptr;
        // The result is not needed: on S_FALSE or a failure the enumerator is null and the loop
        // below does not start.
        shared->GetBoundItems(&enumerator);
        bound.Attach(enumerator);
        CKWIM k;
        ULONG fetched = 0;
        while (bound && bound->Next(1, &k, &fetched) == S_OK && fetched == 1) {
            if (k.primary == item->primary && SameHost(k.host, item->host)) {
                candidates.push_back(k);
            }
        }
    }
    if (candidates.empty()) {
        return E_FAIL;
    }
    // A single match wins without being asked for its entries. With several, the winner starts as
    // null and the loop chooses.
    const CKWIM* winner = candidates.size() == 1 ? &candidates.front() : nullptr;
    for (size_t i = 0; candidates.size() > 1 && i < candidates.size(); ++i) {
        const uint32_t count = CvxCountBoundItemEntries(shared.Get(), &candidates[i]);
        // Candidates with no entries are passed over, and the highest number among the rest wins;
        // on a tie the earlier one stays. With numbers 3, 8 and 5 and counts 2, 0 and 1, the
        // winner is 5.
        if (count >= 1 && (winner == nullptr || candidates[i].number > winner->number)) {
            winner = &candidates[i];
        }
    }
    // Several matches, none with an entry, count as not found, and the caller's moniker is left
    // unchanged.
    if (winner == nullptr) {
        return E_FAIL;
    }
    vxCopyKWIM(item, winner);
    return S_OK;
}

HRESULT CvxOrv::ReleaseItems(const wchar_t* host) {
    if (IsShuttingDown()) {
        return E_FAIL;
    }
    Tessel::CkwLock hold(&itemLock_);
    ReleaseItemsLocked(true, host);
    return S_OK;
}

void CvxOrv::ReleaseItemsLocked(bool onlyHost, const wchar_t* host) {
    // The walk works on a copy: the calls below may re-enter the core and
    // change the tables. Before each step the real tables are asked again,
    // and each step marks what it did, so that neither this walk nor a later
    // one (nor a purge) notifies or releases an entry twice.
    const std::vector<std::pair<CKWIM, CvxBind*>> entries(itemCache_.begin(), itemCache_.end());
    // Compares the record as well as the moniker, since during a call out of the walk the same
    // moniker may have been bound again to another record.
    const auto stillCached = [this](const CKWIM& m, CvxBind* bind) {
        const auto it = itemCache_.find(m);
        return it != itemCache_.end() && it->second == bind;
    };
    for (const auto& [m, bind] : entries) {
        // An entry whose reference was released does not keep its record
        // alive: the record may be ending on another thread, waiting for
        // itemLock_ to drop its entries. Only a record that takes a
        // reference is asked anything.
        if (!stillCached(m, bind) || !bind->TryAddRef()) {
            continue;
        }
        CkwComPtr<IUnknown> record;
        // Adopts the reference TryAddRef took. It keeps the record alive to the end of this pass,
        // even after the cache's own reference is released below.
        record.Attach(AsUnknown(bind));
        CkwComPtr<IvxItemUI3> ui{record.Get()};
        bool hostMatches = false;
        if (ui) {
            CKWIM own;
            ui->GetKWIM(&own);
            hostMatches = SameHost(own.host, host);
        }
        // A full release takes records with or without IvxItemUI3. A release by host takes only
        // those that answer it and report that host in their own moniker.
        const bool chosen = !onlyHost || (ui && hostMatches);
        if (ui && chosen && removeNotified_.count(m) == 0) {
            // Marked before the call, so a walk started from inside NotifyRemoveItem does not
            // notify this entry again.
            removeNotified_.insert(m);
            ui->NotifyRemoveItem();
            // The notified item may have changed the tables. If the entry is gone or now names
            // another record, the cache's reference is no longer this walk's to release.
            if (!stillCached(m, bind)) {
                continue;
            }
        }
        ui.Reset();
        if (chosen && released_.count(m) == 0) {
            // The entry stays in itemCache_ without a reference behind it, and released_ records
            // that. This is why the walk needs TryAddRef before it uses a cached record.
            released_.insert(m);
            AsUnknown(bind)->Release();
        }
    }
}

// ---------------------------------------------------------------------------
// IvxOrv: configuration, listeners, observers

HRESULT CvxOrv::GetConfiguration(IvxsConfiguration** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    if (host_ == nullptr) {
        return E_FAIL;
    }
    const HRESULT hr = host_->QueryInterface(IID_IvxsConfiguration, reinterpret_cast<void**>(out));
    if (FAILED(hr)) {
        *out = nullptr;  // whatever the host left there
    }
    return hr;
}

HRESULT CvxOrv::AddStorageObserver(IvxChangeNotify* observer, GUID, uint32_t) {
    if (observer == nullptr) {
        return E_POINTER;
    }
    // The GUID and the number are not passed on; the relay is given just the observer.
    return relay_->AddObserver(observer);
}

HRESULT CvxOrv::RemoveStorageObserver(IvxChangeNotify* observer) {
    if (observer == nullptr) {
        return E_POINTER;
    }
    return relay_->RemoveObserver(observer);
}

HRESULT CvxOrv::AddChangeListener(IvxChangeNotify2* listener) {
    if (listener == nullptr) {
        return E_POINTER;
    }
    return notifier_->AddListener(listener);
}

HRESULT CvxOrv::RemoveChangeListener(IvxChangeNotify2* listener) {
    if (listener == nullptr) {
        return E_POINTER;
    }
    return notifier_->RemoveListener(listener);
}

HRESULT CvxOrv::QueryChangeNotify(IvxChangeNotify2** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    return notifier_->QueryInterface(IID_IvxChangeNotify2, reinterpret_cast<void**>(out));
}

// ---------------------------------------------------------------------------
// IvxOrvUI

HRESULT CvxOrv::SetUIHost(IUnknown* host) { return site_->RegisterSink(host); }

HRESULT CvxOrv::RemoveUIHost(IUnknown* host) { return site_->UnregisterSink(host); }

HRESULT CvxOrv::GetSiteObject(IvxServerSite** site) {
    if (site == nullptr) {
        return E_POINTER;
    }
    *site = nullptr;
    if (site_ == nullptr) {
        return E_FAIL;
    }
    *site = CkwComAddRef(static_cast<IvxServerSite*>(site_.Get()));
    return S_OK;
}

// ---------------------------------------------------------------------------
// Providers, through the module manager

template <class Use>
HRESULT CvxOrv::WithManager(Use&& use) {
    // use runs with itemLock_ held. GetProvidersForItems comes back here through
    // GetProvidersForClasses from inside its own use, so the lock must admit the thread that
    // already holds it.
    Tessel::CkwLock hold(&itemLock_);
    if (manager_ == nullptr) {
        return E_FAIL;
    }
    return use(*manager_);
}

HRESULT CvxOrv::GetProviders(IvxProvider*** array, ULONG* count) {
    return WithManager(
        [&](CvxProviderModuleMgr& manager) { return manager.GetProviders(array, count, true); });
}

HRESULT CvxOrv::GetProvider(GUID providerId, IvxProvider** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    // The manager's pointer carries no reference for the caller, so one is added while the lock is
    // still held. An unknown id leaves *out null and gives E_FAIL.
    return WithManager([&](CvxProviderModuleMgr& manager) {
        *out = CkwComAddRef(manager.GetProvider(providerId));
        return *out != nullptr ? S_OK : E_FAIL;
    });
}

HRESULT CvxOrv::GetProviderIDs(GUID** array, ULONG* count) {
    return WithManager(
        [&](CvxProviderModuleMgr& manager) { return manager.GetProviderIDs(array, count); });
}

HRESULT CvxOrv::GetProvidersForClasses(GUID* classes, uint32_t count, GUID** providerIds,
                                       uint32_t* idCount) {
    // A null class list is accepted when count is 0, since there is nothing to read from it.
    if (providerIds == nullptr || idCount == nullptr || (classes == nullptr && count != 0)) {
        return E_POINTER;
    }
    return WithManager([&](CvxProviderModuleMgr& manager) {
        return manager.GetProvidersForClasses(classes, count, providerIds, idCount);
    });
}

HRESULT CvxOrv::GetAnswers(GUID question, IEnumAnswers** out) {
    return WithManager(
        [&](CvxProviderModuleMgr& manager) { return manager.GetAnswers(question, out); });
}

HRESULT CvxOrv::GetProvidersForItems(IEnumKWIM* items, IvxProvider*** array, ULONG* count) {
    if (count != nullptr) {
        *count = 0;
    }
    if (array != nullptr) {
        *array = nullptr;
    }
    if (items == nullptr || array == nullptr || count == nullptr) {
        return E_POINTER;
    }
    return WithManager([&](CvxProviderModuleMgr& manager) {
        CvxProviderModuleMgr::ProviderSet providers;
        CKWIM k;
        ULONG fetched = 0;
        while (items->Next(1, &k, &fetched) == S_OK && fetched == 1) {
            CkwTaskMemArray<GUID> ids;
            if (SUCCEEDED(static_cast<IvxOrv8*>(this)->GetProvidersForClasses(
                    &k.secondary, 1, ids.Out(), ids.Count()))) {
                for (const GUID& id : ids) {
                    if (IvxProvider* provider = manager.GetProvider(id)) {
                        providers.insert(provider);
                    }
                }
            }
            const HRESULT hr = manager.GetProvidersForItem(&k, nullptr, true, providers);
            if (FAILED(hr)) {
                return hr;
            }
        }
        // Each provider handed out with a reference added.
        if (!CkwInterfaceArray<IvxProvider>::HandOut(providers, array, count)) {
            return E_OUTOFMEMORY;
        }
        return providers.empty() ? S_FALSE : S_OK;
    });
}

// ---------------------------------------------------------------------------
// IvxServiceProvider and IvxProfilingHelper

HRESULT CvxOrv::QueryService(REFGUID service, REFIID iid, void** out) {
    if (site_->QuerySinksForService(service, iid, out) == S_OK) {
        return S_OK;
    }
    CkwInterfaceArray<IvxProvider> providers;
    if (FAILED(static_cast<IvxOrv8*>(this)->GetProviders(providers.Out(), providers.Count()))) {
        return S_FALSE;
    }
    for (IvxProvider* each : providers) {
        CkwComPtr<IvxServiceProvider> provider{static_cast<IUnknown*>(each)};
        if (provider && provider->QueryService(service, iid, out) == S_OK) {
            return S_OK;
        }
    }
    return S_FALSE;
}

HRESULT CvxOrv::GetObjectModulePath(IUnknown* object, OLECHAR** path) {
    if (path == nullptr) {
        return E_POINTER;
    }
    CkwComPtr<IvxProvider3> provider;
    provider.Attach(CkwComQI<IvxProvider3>(IID_IvxProvider3, object));
    if (!provider) {
        return E_FAIL;
    }
    kw::zul::String modulePath;
    // The path is fetched under itemLock_ into a local string, and the caller's string is made
    // from it after the lock is released. Only the file name is returned, without its directory.
    const HRESULT hr = WithManager([&](CvxProviderModuleMgr& manager) {
        return manager.GetModulePath(provider.Get(), modulePath) ? S_OK : E_FAIL;
    });
    if (FAILED(hr)) {
        return hr;
    }
    *path = kwAllocString(kw::zul::osdep::GetFileName(modulePath).c_str());
    return *path != nullptr ? S_OK : E_OUTOFMEMORY;
}

// The aggregate of the bound record whose aggregate answers IvxItemUI4 with
// ui, and that record; null when ui belongs to no item this core bound.
CvxAggregateItemUI* CvxOrv::FindAggregate(IvxItemUI4* ui, CvxBind** bind) {
    // Visits each record once, by the same jump as GetBoundItems. The caller must hold itemLock_
    // and may use the result only while holding it, as no reference is added.
    for (auto it = monikersOf_.begin(); it != monikersOf_.end();
         it = monikersOf_.upper_bound(it->first)) {
        CvxAggregateItemUI* aggregate = it->first->GetAggregate();
        if (aggregate != nullptr && static_cast<IvxItemUI4*>(aggregate) == ui) {
            *bind = it->first;
            return aggregate;
        }
    }
    return nullptr;
}

HRESULT CvxOrv::GetItemModulePath(IUnknown* item, OLECHAR** path) {
    CkwComPtr<IvxItemUI4> ui;
    ui.Attach(CkwComQI<IvxItemUI4>(IID_IvxItemUI4, item));
    if (!ui) {
        return E_FAIL;
    }
    IvxProvider3* provider = nullptr;
    // Starts as a failure, so an item outside an aggregate, or one that is the aggregate itself,
    // takes the fallback below.
    HRESULT hr = E_FAIL;
    {
        // A member of an aggregate answers IvxItemUI4 with the aggregate's:
        // the aggregate knows which member's provider made it. The records
        // stay while itemLock_ is held.
        Tessel::CkwLock hold(&itemLock_);
        CvxBind* bind = nullptr;
        if (CvxAggregateItemUI* aggregate = FindAggregate(ui.Get(), &bind)) {
            // The aggregate and its record stand for several members, so neither names one member
            // to look up. Addresses are compared because item may be either object's own pointer.
            const bool isAggregate = static_cast<void*>(item) == static_cast<void*>(ui.Get()) ||
                                     item == static_cast<IUnknown*>(bind);
            if (!isAggregate) {
                hr = aggregate->GetItemProvider(item, &provider);
            }
        }
    }
    if (FAILED(hr)) {
        // Clears what a failed GetItemProvider may have left, so that the fallback starts from
        // null and held cannot adopt a stale pointer.
        provider = nullptr;
        ui->GetProvider(&provider);
    }
    CkwComPtr<IvxProvider3> held;
    // Adopts the reference that came with the provider and keeps it alive through the path lookup
    // below.
    held.Attach(provider);
    return static_cast<IvxProfilingHelper*>(this)->GetObjectModulePath(provider, path);
}
