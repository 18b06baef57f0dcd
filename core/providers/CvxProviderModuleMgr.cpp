// The provider module manager: filling the module table once (registrations
// or the cache file), the lookups over it, and the cache file's reading and
// rewriting.
#include "core/providers/CvxProviderModuleMgr.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "IvxOrv.h"
#include "core/providers/CoreFiles.h"
#include "core/providers/CvxProviderAnswers.h"
#include "core/providers/CvxProviderWrapper.h"
#include "kw/zul/osdep/GetFileSize.h"
#include "kw/zul/osdep/NamedEvent.h"
#include "kw/zul/osdep/path.h"
#include "runtime/com/ComObject.h"
#include "runtime/com/TaskMemory.h"
#include "runtime/trace/Timing.h"

namespace osdep = kw::zul::osdep;
using kw::zul::String;

namespace {

constexpr const wchar_t* kCacheEventName = L"KW:ORV:vxOrvCacheLock";
constexpr const wchar_t* kCacheFileName = L"vxOrv.vxc";

// The version readers of the skip rule. What they read lives in a store this
// platform does not have, so both read the empty text. Their keys:
//   "KW-LENTIK for Windows 95/NT", value "CurrentVersion";
//   "Halverin\2.0\Storage\UI Providers\f9c0b522-96c9-4769-8709-3aaff2e17368",
//   value "File Path".
String ReadInstalledVersion() { return String(); }
String ReadModuleVersion() { return String(); }

// How many cache-event holds this thread has: a thread that holds the event
// (a provider reaching another core's first lookup from inside Initialize)
// neither waits on it again nor sets it early.
thread_local uint32_t tCacheEventHolds = 0;

// The named event around a table filling: opened and waited on unless this
// thread holds it already; set and closed on every way out. When the event
// cannot be had the filling goes on without it. The wait takes the event
// over from a process that died holding it, so a crashed process does not
// stall every later one.
class CacheEventHold {
public:
    CacheEventHold() {
        if (tCacheEventHolds == 0) {
            try {
                event_ = std::make_unique<osdep::NamedEvent>(String(kCacheEventName), false, true);
                event_->WaitAsLock();
            } catch (...) {
                event_.reset();
            }
        }
        ++tCacheEventHolds;
    }
    ~CacheEventHold() {
        --tCacheEventHolds;
        if (event_ != nullptr) {
            try {
                event_->Set();
            } catch (...) {
                // Nothing more can be done; closing the event below still runs.
            }
            try {
                event_.reset();
            } catch (...) {
            }
        }
    }
    CacheEventHold(const CacheEventHold&) = delete;
    CacheEventHold& operator=(const CacheEventHold&) = delete;

private:
    std::unique_ptr<osdep::NamedEvent> event_;
};

// The owner's configuration store, or null (always for the process-wide core).
CkwComPtr<IvxsConfiguration> ConfigurationOf(IvxOrv* core) {
    CkwComPtr<IvxsConfiguration> store;
    if (core == nullptr) {
        return store;
    }
    CkwComPtr<IvxOrv3> core3;
    core3.Attach(CkwComQI<IvxOrv3>(IID_IvxOrv3, core));
    IvxsConfiguration* given = nullptr;
    if (core3 != nullptr && SUCCEEDED(core3->GetConfiguration(&given))) {
        store.Attach(given);
    }
    return store;
}

// The two strings of a registration record go; the record is left empty.
void ClearRecord(vxsComponentRecord* record) noexcept {
    kwFreeString(&record->path);
    kwFreeString(&record->name);
    *record = vxsComponentRecord{};
}

// Registration records as a configuration store fills them.
using RecordArray = CkwTaskMemArray<vxsComponentRecord, ClearRecord>;

// The GUIDs of a module set, taken before any module is loaded: loading runs
// provider code, which may call back and change the tables.
std::vector<GUID> IdsOf(const CvxProviderTables::ModuleSet& set) {
    std::vector<GUID> ids;
    ids.reserve(set.size());
    for (const CvxProviderModule* module : set) {
        ids.push_back(module->GetProviderID());
    }
    return ids;
}

// Whether object answers iid; the answer is released.
bool Answers(IUnknown* object, const GUID& iid) {
    void* answer = nullptr;
    if (FAILED(object->QueryInterface(iid, &answer)) || answer == nullptr) {
        return false;
    }
    static_cast<IUnknown*>(answer)->Release();
    return true;
}

}  // namespace

CvxProviderModuleMgr::CvxProviderModuleMgr(const CvxProviderOwner& owner) : owner_(owner) {
    // An unset, empty or relative HOME names no cache: a relative one would
    // put the cache wherever the process happens to run.
    const char* home = std::getenv("HOME");
    if (owner_.shared && home != nullptr && home[0] == '/') {
        cacheDirectory_ = osdep::CombinePaths(String(home), String(L".orvdata/"));
        osdep::AddTrailingSlash(cacheDirectory_);
        cachePath_ = osdep::CombinePaths(cacheDirectory_, String(kCacheFileName));
    }
}

CvxProviderModuleMgr::~CvxProviderModuleMgr() { UnloadAll(); }

// --- Filling the table ------------------------------------------------------

void CvxProviderModuleMgr::EnsureInitialized() {
    if (!initialized_.load(std::memory_order_acquire)) {
        DoInitialize();
    }
}

void CvxProviderModuleMgr::DoInitialize() {
    CvxTimingScope timing(vxModuleManagerTimingGate(), "CvxProviderModuleMgr::DoInitialize",
                          nullptr, owner_.core, "UI Load Time", true, 0);
    Tessel::CkwLock hold(&lock_);
    if (initialized_.load(std::memory_order_acquire)) {
        return;
    }
    // Set first: a provider that calls back into the core from Initialize
    // finds the partly filled table instead of starting a second filling.
    initialized_.store(true, std::memory_order_release);
    const CacheEventHold event;
    // Every step keeps what it managed; a failure in one (a store or a file
    // system that raises) must not keep the others from running, nor leave
    // a lookup by exception.
    try {
        LoadCache();
    } catch (...) {
    }
    try {
        LoadRegistrations();
    } catch (...) {
    }
    try {
        RemoveModulesWithoutFile();
    } catch (...) {
    }
    try {
        SaveCache();
    } catch (...) {
        // The old cache file stays as it was (see SaveFile).
    }
    timing.Stop(true);
}

void CvxProviderModuleMgr::LoadRegistrations() {
    CkwComPtr<IvxsConfiguration> store = ConfigurationOf(owner_.core);
    if (store == nullptr) {
        return;
    }
    CvxTimingScope timing(vxModuleManagerTimingGate(), "EnumComponents", nullptr, owner_.core, "",
                          true, 0);
    for (uint32_t kind : kProviderComponentKinds) {
        const char* what = kind == vxsUIProviderComponent ? "Load vxsUIProviderComponents"
                                                          : "Load vxsUIProviderComponent2s";
        CvxTimingScope kindTiming(vxModuleManagerTimingGate(), "EnumComponents", nullptr,
                                  owner_.core, what, true, 0);
        IvxsEnumComponents* given = nullptr;
        if (SUCCEEDED(store->EnumComponents(kind, &given)) && given != nullptr) {
            CkwComPtr<IvxsEnumComponents> components;
            components.Attach(given);
            LoadComponents(components);
        }
        kindTiming.Stop(true);
    }
    timing.Stop(true);
}

void CvxProviderModuleMgr::LoadComponents(IvxsEnumComponents* components) {
    RecordArray record;
    if (!record.Allocate(1)) {
        return;
    }
    ULONG fetched = 0;
    while (components->Next(1, record.data(), &fetched) == S_OK) {
        LoadProvider(record[0]);
        ClearRecord(record.data());
    }
}

IvxProvider* CvxProviderModuleMgr::LoadProvider(const vxsComponentRecord& record) {
    CvxTimingScope timing(vxModuleManagerTimingGate(), "CvxProviderModuleMgr::LoadProvider",
                          nullptr, owner_.core, "", true, 0);
    if (record.path == nullptr || record.path[0] == L'\0' || IsSkipped(record.id)) {
        return nullptr;
    }
    IvxProvider* provider = nullptr;
    try {
        if (auto at = tables_.modules.find(record.id); at != tables_.modules.end()) {
            if (at->second->IsCacheCurrent()) {
                return nullptr;
            }
            RemoveModule(record.id);
        }
        const String path(record.path);
        auto module = std::make_unique<CvxProviderModule>(owner_);
        const kw::zul::AnsiString description(String(L"Loading ") + osdep::GetFileName(path));
        CvxTimingScope loading(vxModuleManagerTimingGate(), "CvxProviderModuleMgr::LoadProvider",
                               nullptr, owner_.core, description.c_str(), true, 0);
        if (!module->Load(record.id, path)) {
            return nullptr;
        }
        loading.Stop(true);
        CvxProviderModule* entered = module.get();
        tables_.modules.emplace(record.id, std::move(module));
        provider = entered->GetProvider(false);
        IndexProvider(entered);
    } catch (...) {
        // The registration is skipped; a module entered before the failure
        // stays.
    }
    return provider;
}

void CvxProviderModuleMgr::IndexProvider(CvxProviderModule* module) {
    IvxProvider* provider = module->GetProvider(false);
    CkwComPtr<IvxProvider2> provider2;
    provider2.Attach(CkwComQI<IvxProvider2>(IID_IvxProvider2, provider));
    if (provider2 == nullptr) {
        tables_.legacy.insert(module);
        return;
    }
    {
        CvxTimingScope timing(vxModuleManagerTimingGate(), "IvxProvider::GetBindingClasses",
                              nullptr, owner_.core, "", true, 0);
        CkwTaskMemArray<GUID> classes;
        if (SUCCEEDED(CvxProviderWrapper::GetBindingClasses(provider2, owner_.core, classes.Out(),
                                                            classes.Count()))) {
            for (const GUID& id : classes) {
                tables_.classes[id].insert(module);
            }
        }
    }
    CkwComPtr<IvxProvider4> provider4;
    provider4.Attach(CkwComQI<IvxProvider4>(IID_IvxProvider4, provider));
    if (provider4 != nullptr) {
        CvxTimingScope timing(vxModuleManagerTimingGate(), "IvxProvider::GetBindingInterfaceIDs",
                              nullptr, owner_.core, "", true, 0);
        CkwTaskMemArray<GUID> iids;
        if (SUCCEEDED(CvxProviderWrapper::GetBindingInterfaceIDs(provider4, owner_.core, iids.Out(),
                                                                 iids.Count()))) {
            for (const GUID& id : iids) {
                tables_.interfaces[id].insert(module);
            }
        }
    }
}

IvxProvider* CvxProviderModuleMgr::LoadProviderByID(const GUID& id) {
    CkwComPtr<IvxsConfiguration> store = ConfigurationOf(owner_.core);
    if (store == nullptr) {
        return nullptr;
    }
    RecordArray record;
    if (!record.Allocate(1) || FAILED(store->GetComponent(id, record.data()))) {
        return nullptr;
    }
    return LoadProvider(record[0]);
}

void CvxProviderModuleMgr::RemoveModulesWithoutFile() {
    for (bool removed = true; removed;) {
        removed = false;
        for (const auto& [id, module] : tables_.modules) {
            bool valid = false;
            try {
                valid = module->IsPathValid();
            } catch (...) {
                // A path that cannot be examined cannot be loaded either.
            }
            if (!valid) {
                RemoveModule(id);
                removed = true;
                break;
            }
        }
    }
}

void CvxProviderModuleMgr::RemoveModule(const GUID& id) {
    const auto at = tables_.modules.find(id);
    if (at == tables_.modules.end()) {
        return;
    }
    const std::unique_ptr<CvxProviderModule> removed = tables_.Detach(at->second.get());
}  // removed finalises, releases and unloads

void CvxProviderModuleMgr::UnloadAll() {
    // One at a time and detached first: a provider's Finalize may call back
    // into the manager and must find consistent tables. Each module goes
    // outside lock_: its Finalize, and the trace record around it, may call
    // the core, whose item lock comes before lock_.
    for (;;) {
        std::unique_ptr<CvxProviderModule> module;
        {
            Tessel::CkwLock hold(&lock_);
            if (tables_.modules.empty()) {
                return;
            }
            module = tables_.Detach(tables_.modules.begin()->second.get());
        }
        module.reset();  // finalises, releases, unloads
    }
}

// --- The cache file ---------------------------------------------------------

bool CvxProviderModuleMgr::LoadCache() {
    if (!owner_.shared) {
        return true;
    }
    if (cachePath_.empty() || !vxPathExists(cachePath_)) {
        return false;
    }
    String library;
    vxGetModulePath(library, 1);
    if (osdep::GetFileModificationTime(cachePath_) < osdep::GetFileModificationTime(library)) {
        return false;
    }
    return CvxProviderCache::LoadFile(cachePath_, tables_, owner_,
                                      [this](const GUID& id) { return FindModule(id); });
}

void CvxProviderModuleMgr::SaveCache() {
    if (!owner_.shared || cachePath_.empty()) {
        return;
    }
    if (!osdep::IsDirectory(cacheDirectory_)) {
        try {
            osdep::CreateDirectory(cacheDirectory_);
        } catch (...) {
        }
        if (!osdep::IsDirectory(cacheDirectory_)) {
            return;
        }
    }
    CvxProviderCache::SaveFile(cachePath_, CvxProviderCache::Write(tables_));
}

CvxProviderModule* CvxProviderModuleMgr::FindModule(const GUID& id) {
    Tessel::CkwLock hold(&lock_);
    auto at = tables_.modules.find(id);
    if (at == tables_.modules.end()) {
        LoadProviderByID(id);
        at = tables_.modules.find(id);
    }
    return at == tables_.modules.end() ? nullptr : at->second.get();
}

// --- Lookups ----------------------------------------------------------------

HRESULT CvxProviderModuleMgr::GetProviderIDs(GUID** array, ULONG* count) {
    if (array == nullptr || count == nullptr) {
        return E_POINTER;
    }
    EnsureInitialized();
    Tessel::CkwLock hold(&lock_);
    std::vector<GUID> ids;
    ids.reserve(tables_.modules.size());
    for (const auto& [id, module] : tables_.modules) {
        ids.push_back(id);
    }
    return CkwTaskMemArray<GUID>::HandOut(ids, array, count) ? S_OK : E_OUTOFMEMORY;
}

HRESULT CvxProviderModuleMgr::GetProviders(IvxProvider*** array, ULONG* count, bool loadedOnly) {
    if (array == nullptr || count == nullptr) {
        return E_POINTER;
    }
    EnsureInitialized();
    Tessel::CkwLock hold(&lock_);
    std::vector<GUID> ids;
    for (const auto& [id, module] : tables_.modules) {
        ids.push_back(id);
    }
    std::vector<IvxProvider*> providers;
    for (const GUID& id : ids) {
        const auto at = tables_.modules.find(id);
        if (at == tables_.modules.end()) {
            continue;
        }
        if (IvxProvider* provider = at->second->GetProvider(!loadedOnly)) {
            providers.push_back(provider);
        }
    }
    return CkwInterfaceArray<IvxProvider>::HandOut(providers, array, count) ? S_OK : E_OUTOFMEMORY;
}

IvxProvider* CvxProviderModuleMgr::GetProvider(const GUID& id) {
    EnsureInitialized();
    Tessel::CkwLock hold(&lock_);
    const auto at = tables_.modules.find(id);
    if (at == tables_.modules.end()) {
        return LoadProviderByID(id);
    }
    return at->second->GetProvider(true);
}

void CvxProviderModuleMgr::CollectProviders(const CvxProviderTables::ModuleSet& set,
                                            ProviderSet& out, std::set<GUID, CvxGuidLess>* failed) {
    const bool allLoaded = std::all_of(set.begin(), set.end(), [](CvxProviderModule* module) {
        return module->GetProvider(false) != nullptr;
    });
    if (allLoaded) {
        // No load, so no provider code that could change the tables.
        if (out.empty()) {
            out.reserve(set.size());
        }
        for (CvxProviderModule* module : set) {
            out.insert(module->GetProvider(false));
        }
        return;
    }
    for (const GUID& id : IdsOf(set)) {
        const auto at = tables_.modules.find(id);
        if (at == tables_.modules.end()) {
            continue;  // removed by provider code that called back
        }
        if (IvxProvider* provider = at->second->GetProvider(true)) {
            out.insert(provider);
        } else if (failed != nullptr) {
            failed->insert(id);
        }
    }
}

void CvxProviderModuleMgr::CollectEntry(const CvxProviderTables::Index& index, const GUID& key,
                                        ProviderSet& out, std::set<GUID, CvxGuidLess>* failed) {
    if (const auto at = index.find(key); at != index.end()) {
        CollectProviders(at->second, out, failed);
    }
}

HRESULT CvxProviderModuleMgr::GetProvidersForItem(const KWIM* item, IUnknown* primary,
                                                  bool allInterfaces, ProviderSet& out) {
    if (item == nullptr) {
        return E_POINTER;
    }
    EnsureInitialized();
    Tessel::CkwLock hold(&lock_);
    std::set<GUID, CvxGuidLess> failed;
    // The indexes are walked key by key, each step finding the next key
    // afresh: provider code (a load on demand, the primary object's
    // QueryInterface) may change them between steps.
    const auto walk = [](CvxProviderTables::Index& index, const auto& visit) {
        for (auto at = index.begin(); at != index.end();) {
            const GUID key = at->first;
            visit(key);
            at = index.upper_bound(key);
        }
    };
    if (item->secondary == GUID_NULL) {
        walk(tables_.classes,
             [&](const GUID& key) { CollectEntry(tables_.classes, key, out, &failed); });
    } else {
        CollectEntry(tables_.classes, GUID_NULL, out, &failed);
        CollectEntry(tables_.classes, item->secondary, out, &failed);
        for (uint32_t i = 0; i < item->extraCount && item->extra != nullptr; ++i) {
            CollectEntry(tables_.classes, item->extra[i], out, &failed);
        }
    }
    // Without allInterfaces and without a primary object no interface entry
    // is wanted.
    if (allInterfaces || primary != nullptr) {
        walk(tables_.interfaces, [&](const GUID& iid) {
            if (allInterfaces || Answers(primary, iid)) {
                CollectEntry(tables_.interfaces, iid, out, &failed);
            }
        });
    }
    for (const GUID& id : failed) {
        RemoveModule(id);
    }
    return S_OK;
}

HRESULT CvxProviderModuleMgr::GetProvidersForItem(const KWIM* item, ProviderSet& out) {
    return GetProvidersForItem(item, nullptr, false, out);
}

HRESULT CvxProviderModuleMgr::GetProvidersForItem(const KWIM* item, IUnknown** primary,
                                                  ProviderSet& out) {
    return GetProvidersForItem(item, primary != nullptr ? *primary : nullptr, false, out);
}

HRESULT CvxProviderModuleMgr::GetLegacyProviders(ProviderSet& out) {
    EnsureInitialized();
    Tessel::CkwLock hold(&lock_);
    CollectProviders(tables_.legacy, out, nullptr);
    return S_OK;
}

HRESULT CvxProviderModuleMgr::GetProvidersForClasses(const GUID* classes, uint32_t count,
                                                     GUID** ids, uint32_t* idCount) {
    if (ids == nullptr || idCount == nullptr || (classes == nullptr && count > 0)) {
        return E_POINTER;
    }
    *ids = nullptr;
    *idCount = 0;
    EnsureInitialized();
    Tessel::CkwLock hold(&lock_);
    std::set<GUID, CvxGuidLess> forClasses;
    for (uint32_t i = 0; i < count; ++i) {
        if (auto at = tables_.classes.find(classes[i]); at != tables_.classes.end()) {
            for (const GUID& id : IdsOf(at->second)) {
                forClasses.insert(id);
            }
        }
    }
    std::vector<GUID> all(forClasses.begin(), forClasses.end());
    const std::vector<GUID> legacy = IdsOf(tables_.legacy);
    const std::set<GUID, CvxGuidLess> legacySorted(legacy.begin(), legacy.end());
    all.insert(all.end(), legacySorted.begin(), legacySorted.end());
    return CkwTaskMemArray<GUID>::HandOut(all, ids, idCount) ? S_OK : E_OUTOFMEMORY;
}

HRESULT CvxProviderModuleMgr::GetAnswers(const GUID& question, IEnumAnswers** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    EnsureInitialized();
    Tessel::CkwLock hold(&lock_);
    std::vector<CkwComPtr<IvxAnswer>> answers;
    try {
        for (const auto& [id, module] : tables_.modules) {
            for (IvxAnswer* answer : module->GetAnswers(question)) {
                CkwComPtr<IvxAnswer> held;
                held.Attach(answer);
                answers.push_back(std::move(held));
            }
        }
        CkwComPtr<CvxEnumAnswers> enumerator;
        enumerator.Attach(CKWComObject<CvxEnumAnswers>::CreateInstanceOrThrow());
        for (const CkwComPtr<IvxAnswer>& answer : answers) {
            enumerator->Add(answer);
        }
        *out = enumerator.Detach();
        return S_OK;
    } catch (long hr) {
        return static_cast<HRESULT>(hr);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

CvxProviderModule* CvxProviderModuleMgr::FindModule(IvxProvider* provider) {
    Tessel::CkwLock hold(&lock_);
    if (provider == nullptr) {
        return nullptr;
    }
    for (const auto& [id, module] : tables_.modules) {
        if (module->GetProvider(false) == provider) {
            return module.get();
        }
    }
    return nullptr;
}

bool CvxProviderModuleMgr::GetModulePath(IvxProvider* provider, String& path) {
    Tessel::CkwLock hold(&lock_);
    const CvxProviderModule* module = FindModule(provider);
    if (module == nullptr) {
        return false;
    }
    path = module->GetPath();
    return true;
}

CvxModuleHold CvxProviderModuleMgr::HoldLibraryOf(IvxProvider* provider) {
    Tessel::CkwLock hold(&lock_);
    const CvxProviderModule* module = FindModule(provider);
    return module != nullptr ? module->HoldLibrary() : nullptr;
}

// --- The skip rule ----------------------------------------------------------

bool CvxProviderModuleMgr::IsSkipped(const GUID& id) {
    if (id == kVersionGatedProvider) {
        return vxCompareVersions(ReadInstalledVersion(), String(L"2.2.0")) < 0;
    }
    if (id == kVersionBarredProvider) {
        const String version = ReadModuleVersion();
        return vxCompareVersions(version, String(L"1.0.0")) == 0 ||
               vxCompareVersions(version, String(L"1.0.1")) == 0;
    }
    return false;
}

namespace {

// The parts of a version text between its dots, each as atoi reads it; a
// trailing dot adds no part, the empty text has none.
std::vector<int> VersionParts(const String& text) {
    const kw::zul::AnsiString narrow(text);
    std::vector<int> parts;
    const char* rest = narrow.c_str();
    while (*rest != '\0') {
        parts.push_back(std::atoi(rest));
        const char* dot = std::strchr(rest, '.');
        if (dot == nullptr) {
            break;
        }
        rest = dot + 1;
    }
    return parts;
}

}  // namespace

int32_t vxCompareVersions(const String& a, const String& b) {
    const std::vector<int> left = VersionParts(a);
    const std::vector<int> right = VersionParts(b);
    const size_t common = std::min(left.size(), right.size());
    for (size_t i = 0; i < common; ++i) {
        if (left[i] != right[i]) {
            return left[i] > right[i] ? 1 : -1;
        }
    }
    const std::vector<int>& longer = left.size() > right.size() ? left : right;
    for (size_t i = common; i < longer.size(); ++i) {
        if (longer[i] > 0) {
            return &longer == &left ? 1 : -1;
        }
    }
    return 0;
}
