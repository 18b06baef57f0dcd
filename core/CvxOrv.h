// CvxOrv, the core object that the exported factories hand to the host: its
// interface map, the process-wide instance and private instances, and the
// release path that ends them.
//
// Lock order: the singleton lock (in CvxOrv.cpp) before the reference-count
// lock of the component-object runtime.
#pragma once

#include <cstdint>

#include "IvxOrv.h"
#include "IvxOrvUI.h"
#include "IvxProfilingHelper.h"
#include "IvxServiceProvider.h"
#include "runtime/com/ComObject.h"

// An interface that the core refuses by name, {016a1c62-19f1-11d3-bffd-006097b78002}.
inline constexpr IID kCvxOrvRefusedIID = {
    0x016a1c62, 0x19f1, 0x11d3, {0xbf, 0xfd, 0x00, 0x60, 0x97, 0xb7, 0x80, 0x02}};

// The core object. All eight IvxOrv versions are one table at the object's
// start. The methods that do the core's work are not built yet and answer
// E_NOTIMPL; GetConfiguration is built, as it only reads the host object.
//
// Its AddRef is the plain multi-threaded one; its Release (every core's,
// private ones included) runs under the singleton lock, so that the release
// that ends the process-wide core and the forgetting of that core happen
// together: a concurrent vxGetOrv either adds a reference to a live core or
// creates a new one, and never revives a core whose count has reached 0.
class CvxOrv : public IvxOrv8,
               public CKWComObjectRootEx<CKWComMultiThreadModelNoCS>,
               public IvxOrvUI,
               public IvxServiceProvider,
               public IvxProfilingHelper {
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

    CvxOrv() = default;
    ~CvxOrv();

    // shared: the process-wide core, created when there is none and create
    // is set, else null when there is none; host is not used. Not shared: a
    // new private core that keeps host (a reference is taken when host is not
    // null). The result carries one reference for the caller. A failed
    // creation is thrown as a long holding its HRESULT (E_OUTOFMEMORY).
    static CvxOrv* CreateInstance(bool create, bool shared, IUnknown* host);

    bool IsShared() const { return shared_ != 0; }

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
    // The entry of the refused interface's map row.
    static HRESULT RefuseInterface(void* object, REFIID iid, void** out, uintptr_t offset);

    // A new core with one reference, its shared flag and host object set.
    static CvxOrv* CreateCore(bool shared, IUnknown* host);

    // Both are set by CreateCore before the core is handed out, and read-only
    // afterwards.
    IUnknown* host_ = nullptr;  // one reference; private cores only
    uint8_t shared_ = 0;        // 1 for the process-wide core
};

// Every core's release takes the singleton lock (see CvxOrv).
template <>
ULONG CKWComObject<CvxOrv>::Release();
