// The core object's main interface, IvxOrv, and its successors IvxOrv2 to
// IvxOrv8. Each version extends the one before with methods at the end, so the
// eight are the leading parts of one table and one object answers them all
// with the same pointer.
#pragma once

#include <stdint.h>

#include "IEnumKWIM.h"
#include "KWIM.h"
#include "Unknown.h"
#include "vxsID.h"

// Interfaces of the providers, the host and the configuration store that the
// core's methods pass along; their declarations live in their own headers.
struct IvxAsyncJob;
struct IvxChangeNotify;
struct IvxChangeNotify2;
struct IvxItemUI;
struct IvxProvider;
struct IvxsConfiguration;
struct IvxsObject;
struct IEnumAnswers;

// Methods named Reserved... or ...Call<slot> keep their slot and argument
// words; what each answers is part of the core's contract. Argument words that
// may carry a pointer are pointer-sized.

// {33672992-d7e8-11d2-954b-006097b77fc1}
KW_DEFINE_IID(IvxOrv, 0x33672992, 0xd7e8, 0x11d2, 0x95, 0x4b, 0x00, 0x60, 0x97, 0xb7, 0x7f, 0xc1);

struct IvxOrv : public IUnknown {
    virtual HRESULT QueryByFilterText(const wchar_t* filter, IUnknown** result) = 0;  // 3
    virtual HRESULT Reserved4(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d, uintptr_t e,
                              void** out) = 0;                    // 4
    virtual HRESULT SystemObjectCall(vxsID id, uintptr_t a) = 0;  // 5
    virtual HRESULT BindToItemID(vxsID id, IUnknown** out) = 0;   // 6
    virtual HRESULT Reserved7(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d,
                              void** out) = 0;                                   // 7
    virtual HRESULT Reserved8() = 0;                                             // 8
    virtual HRESULT GetItemIcon(vxsID id, uint32_t type, void** icon) = 0;       // 9
    virtual HRESULT GetItemName(vxsID id, OLECHAR** name) = 0;                   // 10
    virtual HRESULT GetItemUIAttrib(vxsID id, uint32_t* uiAttrib) = 0;           // 11
    virtual HRESULT SystemObjectCall12(vxsID id, uintptr_t a, uintptr_t b) = 0;  // 12
    virtual HRESULT SystemObjectCall13(vxsID id, uintptr_t a, void** out) = 0;   // 13
    virtual HRESULT SystemObjectCall14(vxsID id, uint32_t count, const void* array, const void* key,
                                       void** outArray) = 0;                    // 14
    virtual HRESULT SystemObjectCall15(vxsID id, uintptr_t a, void** out) = 0;  // 15
    virtual HRESULT SystemObjectCall16(vxsID id, uint32_t count, const void* array, const void* key,
                                       void** outArray) = 0;  // 16
    virtual HRESULT Reserved17() = 0;                         // 17
    virtual HRESULT Reserved18() = 0;                         // 18
    virtual HRESULT AddStorageObserver(IvxChangeNotify* observer, GUID source,
                                       uint32_t flags) = 0;                // 19
    virtual HRESULT RemoveStorageObserver(IvxChangeNotify* observer) = 0;  // 20
    virtual HRESULT QueryObjectCall21(uintptr_t a, uintptr_t b, uintptr_t c,
                                      uintptr_t d) = 0;  // 21
    virtual HRESULT QueryObjectCall22(uintptr_t a, uintptr_t b, uintptr_t c,
                                      uintptr_t d) = 0;  // 22
    virtual HRESULT Reserved23() = 0;                    // 23
    virtual HRESULT Reserved24() = 0;                    // 24
    virtual HRESULT Reserved25(void** out) = 0;          // 25
    // A task-memory array of referenced providers of the modules already loaded.
    virtual HRESULT GetProviders(IvxProvider*** array, ULONG* count) = 0;  // 26
};

// {2e653914-ba0a-453e-82b6-96de66a00747}
KW_DEFINE_IID(IvxOrv2, 0x2e653914, 0xba0a, 0x453e, 0x82, 0xb6, 0x96, 0xde, 0x66, 0xa0, 0x07, 0x47);

struct IvxOrv2 : public IvxOrv {
    virtual HRESULT BindToItemObject(IvxsObject* object, IvxItemUI** out) = 0;  // 27
    virtual HRESULT GetSystemObject(vxsID id, IUnknown** out) = 0;              // 28
    virtual HRESULT Reserved29() = 0;                                           // 29
    virtual HRESULT Reserved30() = 0;                                           // 30
};

// {324ca316-40bf-4e06-b01e-81db40dc5ce7}
KW_DEFINE_IID(IvxOrv3, 0x324ca316, 0x40bf, 0x4e06, 0xb0, 0x1e, 0x81, 0xdb, 0x40, 0xdc, 0x5c, 0xe7);

struct IvxOrv3 : public IvxOrv2 {
    virtual HRESULT GetProvider(GUID providerId, IvxProvider** out) = 0;  // 31
    // The configuration store of a private core's host object; E_FAIL without one.
    virtual HRESULT GetConfiguration(IvxsConfiguration** out) = 0;         // 32
    virtual HRESULT AddChangeListener(IvxChangeNotify2* listener) = 0;     // 33
    virtual HRESULT RemoveChangeListener(IvxChangeNotify2* listener) = 0;  // 34
    // The host receives the bound item's IUnknown.
    virtual HRESULT BindToItem(KWIM* item, IUnknown** out) = 0;      // 35
    virtual HRESULT GetProviderIDs(GUID** array, ULONG* count) = 0;  // 36
    virtual HRESULT GetProvidersForClasses(GUID* classes, uint32_t count, GUID** providerIds,
                                           uint32_t* idCount) = 0;      // 37
    virtual HRESULT GetBoundItems(IEnumKWIM** out) = 0;                 // 38
    virtual HRESULT CompleteKWIM(KWIM* item) = 0;                       // 39
    virtual HRESULT GetAnswers(GUID question, IEnumAnswers** out) = 0;  // 40
};

// {b87624ee-3e58-40df-bc43-f64b25862315}
KW_DEFINE_IID(IvxOrv4, 0xb87624ee, 0x3e58, 0x40df, 0xbc, 0x43, 0xf6, 0x4b, 0x25, 0x86, 0x23, 0x15);

struct IvxOrv4 : public IvxOrv3 {
    virtual HRESULT GetTypeString(const GUID* type, OLECHAR** text) = 0;  // 41
    // items has room for one entry per moniker; the call releases monikers once.
    virtual HRESULT BindToItems(IEnumKWIM* monikers, IUnknown** items, ULONG count) = 0;  // 42
    virtual HRESULT GetProvidersForItems(IEnumKWIM* items, IvxProvider*** array,
                                         ULONG* count) = 0;         // 43
    virtual HRESULT QueryChangeNotify(IvxChangeNotify2** out) = 0;  // 44
    virtual HRESULT FindBoundKWIM(KWIM* item) = 0;                  // 45
    virtual HRESULT Reserved46(void** out) = 0;                     // 46
};

// {8704fa7b-58b4-40bb-91bd-4de31204357a}
KW_DEFINE_IID(IvxOrv5, 0x8704fa7b, 0x58b4, 0x40bb, 0x91, 0xbd, 0x4d, 0xe3, 0x12, 0x04, 0x35, 0x7a);

struct IvxOrv5 : public IvxOrv4 {
    virtual HRESULT Reserved47() = 0;                       // 47
    virtual HRESULT ReleaseItems(const wchar_t* host) = 0;  // 48
};

// {a351fc93-9a96-4114-8b65-13d4e6e37451}
KW_DEFINE_IID(IvxOrv6, 0xa351fc93, 0x9a96, 0x4114, 0x8b, 0x65, 0x13, 0xd4, 0xe6, 0xe3, 0x74, 0x51);

struct IvxOrv6 : public IvxOrv5 {
    virtual HRESULT BindToItem2(KWIM* item, IUnknown** out) = 0;  // 49
};

// {1249df70-ddec-4916-8c4a-441025f87452}
KW_DEFINE_IID(IvxOrv7, 0x1249df70, 0xddec, 0x4916, 0x8c, 0x4a, 0x44, 0x10, 0x25, 0xf8, 0x74, 0x52);

struct IvxOrv7 : public IvxOrv6 {
    virtual HRESULT ReBindItem(KWIM* item) = 0;  // 50
};

// {3375c712-f3b5-4afc-b85e-7963b9960124}
KW_DEFINE_IID(IvxOrv8, 0x3375c712, 0xf3b5, 0x4afc, 0xb8, 0x5e, 0x79, 0x63, 0xb9, 0x96, 0x01, 0x24);

struct IvxOrv8 : public IvxOrv7 {
    // wait 0 returns at once; otherwise the call returns the job's result.
    virtual HRESULT ExecuteAsyncJob(IvxAsyncJob* job, uint32_t wait, const char* name) = 0;  // 51
};
