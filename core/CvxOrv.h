// CvxOrv, the core object that the exported factories hand to the host: its
// interface map, the process-wide instance and private instances, the parts
// it owns (storage-event relay, change notifier, provider site, provider
// module manager, worker pool, item caches) and the release path that ends
// them.
//
// Lock order of the core, its parts and the aggregate, written here only (a
// lock on the left is taken before one on its right, never the other way
// round; the parts' headers point here):
//   singleton lock -> reference-count lock (runtime/com);
//   poolLock_ -> itemLock_ -> completion lock -> mainLock_;
//   poolLock_ -> the pool's lock; a pool worker's thread-start lock -> the
//   pool's lock (so a worker's thread is started outside it);
//   itemLock_ -> the module manager's lock -> the cross-process event
//   "KW:ORV:vxOrvCacheLock";
//   itemLock_ -> an aggregate's pending-bind lock (the core changes an
//   aggregate's members under itemLock_); it and the aggregate's overlay
//   lock are leaf locks;
//   an item's overlay-manager lock -> either overlay map's lock (the two map
//   locks are never held together);
//   any lock -> a snapshot cell's retire lock -> the process-wide lock of
//   deferred snapshot values (runtime/sync/CkwSnapshot.h; the member lists
//   of the aggregate, the site and the relays are such cells, and no other
//   lock is taken under these two).
// Every entry that can reach the manager's initialisation or a module load
// takes itemLock_ before the manager's lock, so a provider that calls back
// into the core from Initialize (under the manager's lock, with itemLock_
// already held by its own thread) cannot deadlock against a bind on another
// thread. The locks of the relay, the notifier, the site and the owner links
// are held only to copy or change their lists; nothing is called under them
// except where their headers say so. The pool, item, completion and main locks
// are recursive, so a provider may call back into the core on the thread
// that called it.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "IvxOrv.h"
#include "IvxOrvUI.h"
#include "IvxProfilingHelper.h"
#include "IvxServiceProvider.h"
#include "aggregate/CvxAggregateOwner.h"
#include "core/CvxOwnerLink.h"
#include "core/CvxSortedVector.h"
#include "core/moniker/CKWIM.h"
#include "core/site/CvxServerSite.h"
#include "kw/zul/StringBase.h"
#include "runtime/com/ComObject.h"
#include "runtime/sync/CkwCS.h"

struct IvxBindable;
struct IvxItemUI4;
class CvxAggregateItemUI;
class CvxBind;
class CvxExecutionThreadPool;
class CvxOrvChangeNotify;
class CvxProviderModuleMgr;
class CvxStorageNotifyMgr;

// An interface that the core refuses by name, {016a1c62-19f1-11d3-bffd-006097b78002}.
inline constexpr IID kCvxOrvRefusedIID = {
    0x016a1c62, 0x19f1, 0x11d3, {0xbf, 0xfd, 0x00, 0x60, 0x97, 0xb7, 0x80, 0x02}};

// The core object. All eight IvxOrv versions are one table at the object's
// start. The bind engine, the job entry and the filter query are in
// CvxOrvBinding.cpp, the item caches' bookkeeping in CvxOrvItemCache.cpp,
// the rest in CvxOrv.cpp.
//
// Its AddRef is the plain multi-threaded one; its Release (every core's,
// private ones included) runs under the singleton lock, so that the release
// that ends the process-wide core and the forgetting of that core happen
// together: a concurrent vxGetOrv either adds a reference to a live core or
// creates a new one, and never revives a core whose count has reached 0.
//
// The site reaches its owner through CvxServerSiteOwner (a C++ base, not an
// interface: it is not in the map and adds nothing to the interface tables).
class CvxOrv : public IvxOrv8,
               public CKWComObjectRootEx<CKWComMultiThreadModelNoCS>,
               public IvxOrvUI,
               public IvxServiceProvider,
               public IvxProfilingHelper,
               public CvxServerSiteOwner,
               public CvxAggregateOwner {
public:
    KW_BEGIN_COM_MAP(CvxOrv)
    KW_COM_INTERFACE_ENTRY_IID(IID_IvxOrv, IvxOrv8)
    KW_COM_INTERFACE_ENTRY_IID(IID_IvxOrv2, IvxOrv8)
    KW_COM_INTERFACE_ENTRY_IID(IID_IvxOrv3, IvxOrv8)
    KW_COM_INTERFACE_ENTRY_IID(IID_IvxOrv4, IvxOrv8)
    KW_COM_INTERFACE_ENTRY_IID(IID_IvxOrv5, IvxOrv8)
    KW_COM_INTERFACE_ENTRY_IID(IID_IvxOrv6, IvxOrv8)
    KW_COM_INTERFACE_ENTRY_IID(IID_IvxOrv7, IvxOrv8)
    KW_COM_INTERFACE_ENTRY_IID(IID_IvxOrv8, IvxOrv8)
    KW_COM_INTERFACE_ENTRY(IvxOrvUI)
    KW_COM_INTERFACE_ENTRY(IvxServiceProvider)
    KW_COM_INTERFACE_ENTRY(IvxProfilingHelper)
    KW_COM_INTERFACE_ENTRY_FUNC(kCvxOrvRefusedIID, 0, RefuseInterface)
    KW_END_COM_MAP()

    // Creates the parts in their order: the storage-event relay, the change
    // notifier (the relay's first observer), the provider site. A failure
    // undoes what was built and propagates.
    CvxOrv();
    ~CvxOrv();

    // The end of the core, with its count held at 1: the core marks itself
    // shutting down and the worker pool goes; the bound items are released;
    // the relay is detached and released; the providers are finalised,
    // released and unloaded (the manager is taken under itemLock_, where the
    // bind engine reads it, and ended outside it; a library that a record the
    // host still holds keeps goes with that record); the notifier and the
    // site go last. Parts that outlive the core (the notifier, the site, bind
    // records held by the host and their aggregates) are detached from it
    // first.
    void FinalRelease();

    // shared: the process-wide core, created when there is none and create
    // is set, else null when there is none; host is not used. Not shared: a
    // new private core that keeps host (a reference is taken when host is not
    // null). The result carries one reference for the caller. A failed
    // creation is thrown as a long holding its HRESULT (E_OUTOFMEMORY).
    static CvxOrv* CreateInstance(bool create, bool shared, IUnknown* host);

    bool IsShared() const { return shared_ != 0; }
    bool IsShuttingDown() const { return shuttingDown_.load(std::memory_order_acquire); }

    // --- For the core's parts (site, notifier, bind records, aggregate) ---

    // The parts, without a reference; the notifier and the site exist for
    // the core's whole life.
    CvxOrvChangeNotify* GetChangeNotify() const { return notifier_.Get(); }
    CvxServerSite* GetServerSite() const { return site_.Get(); }
    CvxStorageNotifyMgr* GetStorageNotify() const;

    // The main lock: it guards the per-system directory, and nothing else is
    // locked while it is held.
    Tessel::CkwCS& MainLock() { return mainLock_; }
    // The process-wide moniker-completion lock, which also guards every
    // core's target-system text. Made on first use and never destroyed, so
    // that a core released late at exit still has it; inline, as every
    // provider call of a bind takes it.
    static Tessel::CkwCS& CompletionLock() {
        static Tessel::CkwCS* const lock = new Tessel::CkwCS();
        return *lock;
    }
    // The gate that the links of the notifier and the bind records count
    // their calls on.
    CvxOwnerGate& OwnerGate() override { return ownerGate_; }

    // An empty text empties the target system (S_OK); any other goes through
    // ParseTargetSystem. Read and written under the completion lock.
    HRESULT SetTargetSystem(const kw::zul::String& text) override;
    // SetTargetSystem with k's host as text (an absent host is the empty
    // text), without a copy of the host when it is empty.
    HRESULT SetTargetSystemFromHost(const KWIM& k);
    // A copy of the target-system text.
    kw::zul::String GetTargetSystem() const;
    // S_OK when text begins with a dotted IPv4 address (four decimal parts
    // of 0 to 255, leading zeros allowed) followed by nothing, a fourth dot
    // or any other character; out then holds the address as written. E_FAIL
    // otherwise, out unchanged.
    static HRESULT ParseTargetSystem(const kw::zul::String& text, kw::zul::String& out);

    // The per-system lookups. The directory is never filled, so both find
    // nothing: FindSystemObject gives null, FindItemObject E_FAIL.
    IUnknown* FindSystemObject(vxsID id);
    HRESULT FindItemObject(const GUID& primary, const kw::zul::String& host, IUnknown** out);
    // CvxAggregateOwner: the core's identity in timing scopes.
    IUnknown* GetOwnerUnknown() override { return static_cast<IvxOrv8*>(this); }

    // The configuration store of a provider without IvxProvider2: always
    // E_FAIL, out untouched.
    HRESULT GetLegacyConfiguration(void** out);

    // --- The bind engine (CvxOrvBinding.cpp); GetCanonicalKWIM, the alias
    // records, DropBind and the purge are the item caches' bookkeeping
    // (CvxOrvItemCache.cpp) ---

    // Completes k in place (record: remember the completion; item: the
    // item's object, or null). E_FAIL while shutting down.
    HRESULT ResolveKWIM(KWIM* k, bool record, IUnknown* item) override;
    // ResolveKWIM's work, which BindToItem calls directly.
    HRESULT Resolve(KWIM* k, bool record, IUnknown* item);
    // Replaces k by the canonical moniker of the item it is an alias of.
    void GetCanonicalKWIM(KWIM* k) override;
    // Loads the item k names on this thread (k may be overwritten with the
    // item's own moniker); *out receives its record with a reference.
    HRESULT DoLoadItem(KWIM* k, IUnknown** out);
    // BindToItem's load of an item the cache did not hold, through its work
    // object; kept out of line so that a bind answered from the cache does
    // not set up the load's frame.
    [[gnu::noinline]] HRESULT LoadUncached(KWIM* k, IUnknown** out);
    // Brings a bound item's secondary members and aliases up to date.
    HRESULT DoReLoadItem(const KWIM* k);

    // Records the aliases an item reports; itemLock_ held.
    void RecordAliases(const KWIM* item, IEnumKWIM* aliases, CvxBind* bind);
    // Re-reads the aliases of a bound item.
    void RefreshAliases(const KWIM* k) override;
    // Erases every cache entry of bind, releasing nothing (bind's last
    // reference is going). Always 1.
    uint32_t DropBind(CvxBind* bind);
    // Tells a removed item once and gives up the cache's references to it
    // (its own entry and every alias entry) into going: S_OK, S_FALSE for an
    // alias, E_FAIL while shutting down. The caller lets them go once it has
    // left the core, item lock and owner gate: the last of them may end the
    // core, whose end waits for the calls through the gate.
    HRESULT PurgeRemovedItem(const KWIM* k, std::vector<CkwComPtr<IUnknown>>& going);
    // The same, letting the references go on the way out.
    HRESULT PurgeRemovedItem(const KWIM* k);

    // IvxOrv
    HRESULT QueryByFilterText(const wchar_t* filter, IUnknown** result) override;
    HRESULT Reserved4(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d, uintptr_t e,
                      void** out) override;
    HRESULT SystemObjectCall(vxsID id, uintptr_t a) override;
    HRESULT BindToItemID(vxsID id, IUnknown** out) override;
    HRESULT Reserved7(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d, void** out) override;
    HRESULT Reserved8() override;
    HRESULT GetItemIcon(vxsID id, uint32_t type, void** icon) override;
    HRESULT GetItemName(vxsID id, OLECHAR** name) override;
    HRESULT GetItemUIAttrib(vxsID id, uint32_t* uiAttrib) override;
    HRESULT SystemObjectCall12(vxsID id, uintptr_t a, uintptr_t b) override;
    HRESULT SystemObjectCall13(vxsID id, uintptr_t a, void** out) override;
    HRESULT SystemObjectCall14(vxsID id, uint32_t count, const void* array, const void* key,
                               void** outArray) override;
    HRESULT SystemObjectCall15(vxsID id, uintptr_t a, void** out) override;
    HRESULT SystemObjectCall16(vxsID id, uint32_t count, const void* array, const void* key,
                               void** outArray) override;
    HRESULT Reserved17() override;
    HRESULT Reserved18() override;
    HRESULT AddStorageObserver(IvxChangeNotify* observer, GUID source, uint32_t flags) override;
    HRESULT RemoveStorageObserver(IvxChangeNotify* observer) override;
    HRESULT QueryObjectCall21(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d) override;
    HRESULT QueryObjectCall22(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d) override;
    HRESULT Reserved23() override;
    HRESULT Reserved24() override;
    HRESULT Reserved25(void** out) override;
    HRESULT GetProviders(IvxProvider*** array, ULONG* count) override;
    // IvxOrv2
    HRESULT BindToItemObject(IvxsObject* object, IvxItemUI** out) override;
    HRESULT GetSystemObject(vxsID id, IUnknown** out) override;
    HRESULT Reserved29() override;
    HRESULT Reserved30() override;
    // IvxOrv3
    HRESULT GetProvider(GUID providerId, IvxProvider** out) override;
    HRESULT GetConfiguration(IvxsConfiguration** out) override;
    HRESULT AddChangeListener(IvxChangeNotify2* listener) override;
    HRESULT RemoveChangeListener(IvxChangeNotify2* listener) override;
    HRESULT BindToItem(KWIM* item, IUnknown** out) override;
    HRESULT GetProviderIDs(GUID** array, ULONG* count) override;
    HRESULT GetProvidersForClasses(GUID* classes, uint32_t count, GUID** providerIds,
                                   uint32_t* idCount) override;
    HRESULT GetBoundItems(IEnumKWIM** out) override;
    HRESULT CompleteKWIM(KWIM* item) override;
    HRESULT GetAnswers(GUID question, IEnumAnswers** out) override;
    // IvxOrv4
    HRESULT GetTypeString(const GUID* type, OLECHAR** text) override;
    HRESULT BindToItems(IEnumKWIM* monikers, IUnknown** items, ULONG count) override;
    HRESULT GetProvidersForItems(IEnumKWIM* items, IvxProvider*** array, ULONG* count) override;
    HRESULT QueryChangeNotify(IvxChangeNotify2** out) override;
    HRESULT FindBoundKWIM(KWIM* item) override;
    HRESULT Reserved46(void** out) override;
    // IvxOrv5
    HRESULT Reserved47() override;
    HRESULT ReleaseItems(const wchar_t* host) override;
    // IvxOrv6
    HRESULT BindToItem2(KWIM* item, IUnknown** out) override;
    // IvxOrv7
    HRESULT ReBindItem(KWIM* item) override;
    // IvxOrv8
    HRESULT ExecuteAsyncJob(IvxAsyncJob* job, uint32_t wait, const char* name) override;
    // IvxOrvUI
    HRESULT SetUIHost(IUnknown* host) override;
    HRESULT RemoveUIHost(IUnknown* host) override;
    HRESULT GetSiteObject(IvxServerSite** site) override;
    // IvxServiceProvider
    HRESULT QueryService(REFGUID service, REFIID iid, void** out) override;
    // IvxProfilingHelper
    HRESULT GetObjectModulePath(IUnknown* object, OLECHAR** path) override;
    HRESULT GetItemModulePath(IUnknown* item, OLECHAR** path) override;

private:
    friend class CvxOrvTestAccess;  // tests fill the item tables directly

    // Ordered by pointer value, as the module manager's look-ups give them.
    using ProviderSet = CvxSortedSet<IvxProvider*>;
    // The work objects of binding, batch binding and rebinding.
    class LoadItemUIFnc;
    class LoadItemUIsFnc;
    class ReLoadItemUIFnc;

    // The cached record of k with a reference added, or null when k is not
    // cached or its record is ending. itemLock_ held.
    CvxBind* FindCachedBind(const KWIM* k);
    // Enters k for bind in the item cache, holding the reference the caller
    // gives; an entry left by an ending record is replaced. itemLock_ held.
    void EnterBind(const KWIM* k, CvxBind* bind);
    // When a provider bound k from inside the load of k, hands the record
    // it entered to *out with a reference and answers true; the load then
    // drops its own record. itemLock_ held.
    bool TakeBoundMeanwhile(const KWIM* k, IUnknown** out);
    // Asks the primary providers in turn; the first object a provider binds
    // with success, or null (then the legacy providers are tried). *hr
    // receives the last provider's result.
    IUnknown* BindPrimary(KWIM* k, CvxBind* bind, IUnknown* outer, const ProviderSet& primaries,
                          HRESULT* hr);
    // Asks each provider for secondary members, index 0, 1, ... while it
    // answers S_OK, adding each to the aggregate (bind is the outer object)
    // and keeping the provider's library for bind.
    void BindSecondaries(KWIM* k, const ProviderSet& providers, IUnknown* primary, CvxBind* bind,
                         CvxAggregateItemUI* aggregate);
    // bind keeps a share in the library of the module whose provider that
    // is (nothing without a manager or such a module). itemLock_ held.
    void KeepLibraryOf(CvxBind* bind, IvxProvider* provider);
    // Records the item's aliases under its own moniker and binds the
    // secondary providers of each alias. itemLock_ held.
    void BindAliases(KWIM* k, CvxBind* bind, IvxBindable* bindable, IUnknown* primary,
                     CvxAggregateItemUI* aggregate);
    // Empties the target-system text under the completion lock.
    void ClearTargetSystem();
    // The one filling of a moniker from the completion map (steps 5 to 10 of
    // completion); completion lock held.
    HRESULT CompleteFromMap(KWIM* k, bool record, IUnknown* item);

    // The entry of the refused interface's map row.
    static HRESULT RefuseInterface(void* object, REFIID iid, void** out, uintptr_t offset);

    // A new core with one reference, its shared flag and host object set.
    static CvxOrv* CreateCore(bool shared, IUnknown* host);

    // Item queries by vxsID: binds the item, asks it for IvxItemUI and
    // hands it to query.
    template <class Query>
    HRESULT QueryItemUI(vxsID id, Query&& query);
    // Drops every alias entry of bind, whichever moniker its alias set is
    // kept under; the entries' references go to going. itemLock_ held.
    void DropAliasesOf(CvxBind* bind, std::vector<CkwComPtr<IUnknown>>& going);
    // Runs use(manager) with itemLock_ held, keeping the lock order (see the
    // top of this file); E_FAIL without a manager.
    template <class Use>
    HRESULT WithManager(Use&& use);
    // Notifies and releases the cached items: all of them, or those whose
    // own moniker has host. itemLock_ held.
    void ReleaseItemsLocked(bool onlyHost, const wchar_t* host);
    // Severs the bound records' and their aggregates' links to the core.
    // itemLock_ held.
    void DetachRecordsLocked();
    // The manager, taken under itemLock_; the core is left without one.
    std::unique_ptr<CvxProviderModuleMgr> TakeManager();
    // The aggregate (and its record) that answers IvxItemUI4 with ui, among
    // the bound items; null when none does. itemLock_ held.
    CvxAggregateItemUI* FindAggregate(IvxItemUI4* ui, CvxBind** bind);

    // Fields, in the order the parts are built and torn down.
    Tessel::CkwCS mainLock_;
    CkwComPtr<IUnknown> queryObject_;  // nothing sets it
    // Per-system store objects by system name; guarded by mainLock_ and
    // never filled.
    std::map<kw::zul::String, IUnknown*> systems_;
    CkwComPtr<CvxServerSite> site_;
    // Held as the object the relay was created as: its two interfaces each
    // have an AddRef of their own.
    CkwComPtr<CKWComObject<CvxStorageNotifyMgr>> relay_;
    CkwComPtr<CvxOrvChangeNotify> notifier_;
    // Set by CreateCore before the core is handed out, read-only afterwards.
    CkwComPtr<IUnknown> host_;  // private cores only

    // The item tables, all guarded by itemLock_. Each itemCache_ entry holds
    // one reference to its record; monikersOf_ is the reverse index; the two
    // mark sets say which entries were notified of their removal and which
    // no longer hold their reference.
    std::map<CKWIM, CvxBind*, CKWIMLess> itemCache_;
    std::set<CKWIM> removeNotified_;
    std::set<CKWIM> released_;
    std::map<CKWIM, std::set<CKWIM>> aliasesOf_;
    std::map<CKWIM, CKWIM> canonicalOf_;
    std::multimap<CvxBind*, CKWIM> monikersOf_;
    Tessel::CkwCS itemLock_;

    uint8_t shared_ = 0;  // 1 for the process-wide core; set by CreateCore
    std::unique_ptr<CvxExecutionThreadPool> pool_;  // guarded by poolLock_
    // Set by CreateCore before the core is handed out; read, and taken by
    // the core's end, under itemLock_.
    std::unique_ptr<CvxProviderModuleMgr> manager_;
    Tessel::CkwCS poolLock_;
    std::atomic<bool> shuttingDown_{false};  // set once, by FinalRelease
    kw::zul::String targetSystem_;           // guarded by CompletionLock()
    CvxOwnerGate ownerGate_;
};

// Every core's release takes the singleton lock (see CvxOrv).
template <>
ULONG CKWComObject<CvxOrv>::Release();
