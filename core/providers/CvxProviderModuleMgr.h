// CvxProviderModuleMgr: the table of provider modules a core knows, the
// indexes over it (binding classes, interface identifiers, legacy providers),
// its one-time filling and the lookups of the core and the bind engine.
//
// Lock order: see core/CvxOrv.h. A core entry that can reach the first
// lookup or a load on demand takes the core's item lock before calling in,
// because provider code runs under the manager's lock and may call back into
// the core. Both locks are recursive, so a provider may call back on the
// same thread.
#pragma once

#include <atomic>
#include <set>

#include "IvxAnswer.h"
#include "IvxProvider.h"
#include "IvxsConfiguration.h"
#include "core/providers/CvxProviderCache.h"
#include "core/providers/CvxProviderModule.h"
#include "core/providers/CvxProviderOwner.h"
#include "kw/zul/StringBase.h"
#include "runtime/sync/CkwCS.h"

// Owned by one core (CvxOrv), made when the core is made and deleted in its
// final release. The first lookup fills the table once:
// - a private core (owner.shared false) enumerates the registrations of its
//   configuration store (component kinds 6, then 7) and loads every module at
//   once; it never reads or writes the cache file;
// - the process-wide core reads $HOME/.orvdata/vxOrv.vxc (not when HOME is
//   unset, empty or relative, nor when the file is older than this library's
//   file) and loads each module when its provider is first needed; it writes
//   the file back, without the modules whose files are gone.
// Both wait on the named event "KW:ORV:vxOrvCacheLock" while they fill the
// table, so one process at a time reads and rewrites the cache file.
//
// Every lookup takes the lock, copies what it hands out and returns; the
// providers handed out are used after the lock is released. Provider pointers
// come without an added reference unless a method says otherwise. Provider
// sets are ordered by pointer value.
class CvxProviderModuleMgr {
public:
    using ProviderSet = CvxSortedSet<IvxProvider*>;

    // The component kinds of provider registrations in the configuration
    // store, enumerated in this order.
    static constexpr uint32_t kProviderComponentKinds[] = {vxsUIProviderComponent,
                                                           vxsUIProviderComponent2};

    // The providers of the skip rule. {8d3fffb3-af12-11d3-8c20-0050049fd5a6}
    // is loaded only with an installed version of at least 2.2.0;
    // {f9c0b522-96c9-4769-8709-3aaff2e17368} not in versions 1.0.0 and 1.0.1.
    static constexpr GUID kVersionGatedProvider = {
        0x8d3fffb3, 0xaf12, 0x11d3, {0x8c, 0x20, 0x00, 0x50, 0x04, 0x9f, 0xd5, 0xa6}};
    static constexpr GUID kVersionBarredProvider = {
        0xf9c0b522, 0x96c9, 0x4769, {0x87, 0x09, 0x3a, 0xaf, 0xf2, 0xe1, 0x73, 0x68}};

    // owner's pointers must outlive the manager; owner is copied.
    explicit CvxProviderModuleMgr(const CvxProviderOwner& owner);
    // Finalises, releases and unloads every module, in GUID order (a library
    // that a bind record still holds is unloaded when the record goes).
    ~CvxProviderModuleMgr();
    CvxProviderModuleMgr(const CvxProviderModuleMgr&) = delete;
    CvxProviderModuleMgr& operator=(const CvxProviderModuleMgr&) = delete;

    // A task-memory array of the GUIDs of every module in GUID order, and
    // their count; null and 0 for an empty table. E_OUTOFMEMORY (count 0)
    // when the array cannot be allocated. E_POINTER for a null argument.
    HRESULT GetProviderIDs(GUID** array, ULONG* count);
    // A task-memory array of the providers of every module in GUID order,
    // each with one reference for the caller; modules without a provider are
    // left out, and with loadedOnly false they are loaded first. Null when the
    // count is 0. E_OUTOFMEMORY (nothing handed out) or E_POINTER as above.
    HRESULT GetProviders(IvxProvider*** array, ULONG* count, bool loadedOnly);
    // The provider of the module with that GUID, loaded on demand; a GUID
    // not in the table is looked up in the configuration store. Null when
    // there is none or it does not load.
    IvxProvider* GetProvider(const GUID& id);

    // The providers for an item, added to out: the modules registered for the
    // item's binding classes (every class when its secondary GUID is null;
    // else the classes GUID_NULL, the secondary and each further GUID), and
    // with allInterfaces every interface-indexed module, or, with a primary
    // object, the modules indexed under the interfaces that object answers.
    // Modules are loaded on demand; those that fail to load are removed from
    // the table. S_OK.
    HRESULT GetProvidersForItem(const KWIM* item, IUnknown* primary, bool allInterfaces,
                                ProviderSet& out);
    // The primary providers of an item (no object, not all interfaces).
    HRESULT GetProvidersForItem(const KWIM* item, ProviderSet& out);
    // The secondary providers of an item whose primary object *primary is.
    HRESULT GetProvidersForItem(const KWIM* item, IUnknown** primary, ProviderSet& out);
    // The providers of the modules without IvxProvider2 (only a cache file
    // can name such modules), loaded on demand. S_OK.
    HRESULT GetLegacyProviders(ProviderSet& out);
    // A task-memory array of the GUIDs of the modules registered for any of
    // the classes (in GUID order, no duplicates), followed by those of the
    // legacy modules (likewise); null and 0 when both are empty. S_OK, or
    // E_OUTOFMEMORY.
    HRESULT GetProvidersForClasses(const GUID* classes, uint32_t count, GUID** ids,
                                   uint32_t* idCount);
    // Every module's answers to question, modules in GUID order, in a new
    // enumerator with one reference for the caller. S_OK; E_POINTER for a null
    // out; E_OUTOFMEMORY when an object cannot be made.
    HRESULT GetAnswers(const GUID& question, IEnumAnswers** out);

    // The first module (GUID order) whose loaded provider is that pointer;
    // null when none. Fills nothing and loads nothing. The module stays valid
    // only while the caller holds the lock (see GetModulePath).
    CvxProviderModule* FindModule(IvxProvider* provider);
    // The path of FindModule(provider), copied under the lock; false when no
    // loaded module holds that provider.
    bool GetModulePath(IvxProvider* provider, kw::zul::String& path);
    // A share in the library of FindModule(provider); null when no loaded
    // module holds that provider.
    CvxModuleHold HoldLibraryOf(IvxProvider* provider);

    // Whether the table has been filled (or is being filled on some thread).
    bool IsInitialized() const { return initialized_.load(std::memory_order_acquire); }

    // Where the process-wide core keeps its cache file; "" for a private core
    // and when HOME is unset, empty or relative, so that no cache is read or
    // written.
    const kw::zul::String& GetCachePath() const { return cachePath_; }

    // The skip rule of registrations by provider GUID (see IsSkipped).
    static bool IsSkipped(const GUID& id);

private:
    void EnsureInitialized();
    void DoInitialize();
    // Fills the table from the configuration store (private core).
    void LoadRegistrations();
    void LoadComponents(IvxsEnumComponents* components);
    // Loads one registration; the provider, or null.
    IvxProvider* LoadProvider(const vxsComponentRecord& record);
    IvxProvider* LoadProviderByID(const GUID& id);
    void IndexProvider(CvxProviderModule* module);
    void RemoveModulesWithoutFile();
    void RemoveModule(const GUID& id);
    // Adds the providers of set to out, loading on demand; modules that give
    // no provider go to failed. set may be an entry of the tables: it is not
    // looked at once provider code has run.
    void CollectProviders(const CvxProviderTables::ModuleSet& set, ProviderSet& out,
                          std::set<GUID, CvxGuidLess>* failed);
    // CollectProviders for the entry of key in index, if there is one.
    void CollectEntry(const CvxProviderTables::Index& index, const GUID& key, ProviderSet& out,
                      std::set<GUID, CvxGuidLess>* failed);
    void UnloadAll();

    bool LoadCache();
    void SaveCache();
    // The module of a GUID met in the cache file: the table's, else the one
    // the configuration store's lookup enters (never for the process-wide
    // core).
    CvxProviderModule* FindModule(const GUID& id);

    CvxProviderOwner owner_;
    Tessel::CkwCS lock_;
    CvxProviderTables tables_;        // guarded by lock_
    kw::zul::String cacheDirectory_;  // read-only after construction
    kw::zul::String cachePath_;       // read-only after construction
    // Set (under lock_) before the table is filled, so that a provider that
    // calls back into the core while it loads finds the partly filled table.
    std::atomic<bool> initialized_{false};
};

// Compares two version texts part by part at the dots, each part read as the
// standard atoi reads it: 1 when a is larger, -1 when b is, else 0. When one
// text runs out first the longer one is larger only if a remaining part is
// above 0 ("2.2" and "2.2.0" compare equal).
int32_t vxCompareVersions(const kw::zul::String& a, const kw::zul::String& b);
