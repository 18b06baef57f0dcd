// The core object: creation of the process-wide and private cores, the
// release that ends them, and the core's interface methods.
#include "core/CvxOrv.h"

#include "IvxsConfiguration.h"
#include "runtime/sync/CkwCS.h"

namespace {

// Guards gSingleton and every core's release. Built when the library is
// loaded and never destroyed, so that a core released by a static destructor
// or a thread still running at exit finds it.
Tessel::CkwCS& SingletonLock() {
    static Tessel::CkwCS* const lock = new Tessel::CkwCS();
    return *lock;
}
[[maybe_unused]] const bool kSingletonLockBuilt = (SingletonLock(), true);

// The process-wide core, without a reference of its own: set when the core
// is created and cleared by the release that ends it.
CvxOrv* gSingleton = nullptr;  // guarded by SingletonLock()

}  // namespace

template <>
ULONG CKWComObject<CvxOrv>::Release() {
    int32_t count = 0;
    {
        Tessel::CkwLock hold(&SingletonLock());
        // Aborts on a count below 1.
        count = CKWComMultiThreadModelNoCS::Decrement(&refCount_);
        if (count == 0 && IsShared()) {
            gSingleton = nullptr;
        }
    }
    if (count == 0) {
        Destroy(this);
    }
    return static_cast<ULONG>(count);
}

CvxOrv::~CvxOrv() {
    if (host_ != nullptr) {
        host_->Release();
    }
}

CvxOrv* CvxOrv::CreateCore(bool shared, IUnknown* host) {
    CvxOrv* core = CKWComObject<CvxOrv>::CreateInstanceOrThrow();
    core->shared_ = shared ? 1 : 0;
    core->host_ = CkwComAddRef(host);
    // Whatever else the factory gives a new core belongs here, before the
    // core is published: a failure must release the core before it leaves.
    return core;
}

CvxOrv* CvxOrv::CreateInstance(bool create, bool shared, IUnknown* host) {
    if (!shared) {
        return CreateCore(false, host);
    }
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

HRESULT CvxOrv::GetConfiguration(IvxsConfiguration** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    if (host_ == nullptr) {
        return E_FAIL;
    }
    return host_->QueryInterface(IID_IvxsConfiguration, reinterpret_cast<void**>(out));
}

// The methods below are the core's work that is not built yet.

HRESULT CvxOrv::QueryByFilterText(const wchar_t*, IUnknown**) { return E_NOTIMPL; }
HRESULT CvxOrv::Reserved4(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, void**) {
    return E_NOTIMPL;
}
HRESULT CvxOrv::SystemObjectCall(vxsID, uintptr_t) { return E_NOTIMPL; }
HRESULT CvxOrv::BindToItemID(vxsID, IUnknown**) { return E_NOTIMPL; }
HRESULT CvxOrv::Reserved7(uintptr_t, uintptr_t, uintptr_t, uintptr_t, void**) { return E_NOTIMPL; }
HRESULT CvxOrv::Reserved8() { return E_NOTIMPL; }
HRESULT CvxOrv::GetItemIcon(vxsID, uint32_t, void**) { return E_NOTIMPL; }
HRESULT CvxOrv::GetItemName(vxsID, OLECHAR**) { return E_NOTIMPL; }
HRESULT CvxOrv::GetItemUIAttrib(vxsID, uint32_t*) { return E_NOTIMPL; }
HRESULT CvxOrv::SystemObjectCall12(vxsID, uintptr_t, uintptr_t) { return E_NOTIMPL; }
HRESULT CvxOrv::SystemObjectCall13(vxsID, uintptr_t, void**) { return E_NOTIMPL; }
HRESULT CvxOrv::SystemObjectCall14(vxsID, uint32_t, const void*, const void*, void**) {
    return E_NOTIMPL;
}
HRESULT CvxOrv::SystemObjectCall15(vxsID, uintptr_t, void**) { return E_NOTIMPL; }
HRESULT CvxOrv::SystemObjectCall16(vxsID, uint32_t, const void*, const void*, void**) {
    return E_NOTIMPL;
}
HRESULT CvxOrv::Reserved17() { return E_NOTIMPL; }
HRESULT CvxOrv::Reserved18() { return E_NOTIMPL; }
HRESULT CvxOrv::AddStorageObserver(IvxChangeNotify*, GUID, uint32_t) { return E_NOTIMPL; }
HRESULT CvxOrv::RemoveStorageObserver(IvxChangeNotify*) { return E_NOTIMPL; }
HRESULT CvxOrv::QueryObjectCall21(uintptr_t, uintptr_t, uintptr_t, uintptr_t) { return E_NOTIMPL; }
HRESULT CvxOrv::QueryObjectCall22(uintptr_t, uintptr_t, uintptr_t, uintptr_t) { return E_NOTIMPL; }
HRESULT CvxOrv::Reserved23() { return E_NOTIMPL; }
HRESULT CvxOrv::Reserved24() { return E_NOTIMPL; }
HRESULT CvxOrv::Reserved25(void**) { return E_NOTIMPL; }
HRESULT CvxOrv::GetProviders(IvxProvider***, ULONG*) { return E_NOTIMPL; }
HRESULT CvxOrv::BindToItemObject(IvxsObject*, IvxItemUI**) { return E_NOTIMPL; }
HRESULT CvxOrv::GetSystemObject(vxsID, IUnknown**) { return E_NOTIMPL; }
HRESULT CvxOrv::Reserved29() { return E_NOTIMPL; }
HRESULT CvxOrv::Reserved30() { return E_NOTIMPL; }
HRESULT CvxOrv::GetProvider(GUID, IvxProvider**) { return E_NOTIMPL; }
HRESULT CvxOrv::AddChangeListener(IvxChangeNotify2*) { return E_NOTIMPL; }
HRESULT CvxOrv::RemoveChangeListener(IvxChangeNotify2*) { return E_NOTIMPL; }
HRESULT CvxOrv::BindToItem(KWIM*, IUnknown**) { return E_NOTIMPL; }
HRESULT CvxOrv::GetProviderIDs(GUID**, ULONG*) { return E_NOTIMPL; }
HRESULT CvxOrv::GetProvidersForClasses(GUID*, uint32_t, GUID**, uint32_t*) { return E_NOTIMPL; }
HRESULT CvxOrv::GetBoundItems(IEnumKWIM**) { return E_NOTIMPL; }
HRESULT CvxOrv::CompleteKWIM(KWIM*) { return E_NOTIMPL; }
HRESULT CvxOrv::GetAnswers(GUID, IEnumAnswers**) { return E_NOTIMPL; }
HRESULT CvxOrv::GetTypeString(const GUID*, OLECHAR**) { return E_NOTIMPL; }
HRESULT CvxOrv::BindToItems(IEnumKWIM*, IUnknown**, ULONG) { return E_NOTIMPL; }
HRESULT CvxOrv::GetProvidersForItems(IEnumKWIM*, IvxProvider***, ULONG*) { return E_NOTIMPL; }
HRESULT CvxOrv::QueryChangeNotify(IvxChangeNotify2**) { return E_NOTIMPL; }
HRESULT CvxOrv::FindBoundKWIM(KWIM*) { return E_NOTIMPL; }
HRESULT CvxOrv::Reserved46(void**) { return E_NOTIMPL; }
HRESULT CvxOrv::Reserved47() { return E_NOTIMPL; }
HRESULT CvxOrv::ReleaseItems(const wchar_t*) { return E_NOTIMPL; }
HRESULT CvxOrv::BindToItem2(KWIM*, IUnknown**) { return E_NOTIMPL; }
HRESULT CvxOrv::ReBindItem(KWIM*) { return E_NOTIMPL; }
HRESULT CvxOrv::ExecuteAsyncJob(IvxAsyncJob*, uint32_t, const char*) { return E_NOTIMPL; }
HRESULT CvxOrv::SetUIHost(IUnknown*) { return E_NOTIMPL; }
HRESULT CvxOrv::RemoveUIHost(IUnknown*) { return E_NOTIMPL; }
HRESULT CvxOrv::GetSiteObject(IvxServerSite**) { return E_NOTIMPL; }
HRESULT CvxOrv::QueryService(REFGUID, REFIID, void**) { return E_NOTIMPL; }
HRESULT CvxOrv::GetObjectModulePath(IUnknown*, OLECHAR**) { return E_NOTIMPL; }
HRESULT CvxOrv::GetItemModulePath(IUnknown*, OLECHAR**) { return E_NOTIMPL; }
