/* The core object's main interface, IvxOrv, and its successors IvxOrv2 to
 * IvxOrv8. Each version extends the one before with methods at the end, so the
 * eight are the leading parts of one table and one object answers them all
 * with the same pointer. */
#pragma once

#include <stdint.h>

#include "IEnumKWIM.h"
#include "KWIM.h"
#include "Unknown.h"
#include "vxsID.h"

/* Interfaces of the providers, the host and the configuration store that the
 * core's methods pass along; their declarations live in their own headers. */
KW_FORWARD_INTERFACE(IvxAsyncJob);
KW_FORWARD_INTERFACE(IvxChangeNotify);
KW_FORWARD_INTERFACE(IvxChangeNotify2);
KW_FORWARD_INTERFACE(IvxItemUI);
KW_FORWARD_INTERFACE(IvxProvider);
KW_FORWARD_INTERFACE(IvxsConfiguration);
KW_FORWARD_INTERFACE(IvxsObject);
KW_FORWARD_INTERFACE(IEnumAnswers);

/* Methods named Reserved... or ...Call<slot> keep their slot and argument
 * words; what each answers is part of the core's contract. Argument words that
 * may carry a pointer are pointer-sized. The number before each method is its
 * slot.
 *
 * Where the providers come from. A private core (vxGetOrv2) asks its host
 * object for IvxsConfiguration and reads the store's registrations of
 * component kinds 6 (vxsUIProviderComponent) and 7 (vxsUIProviderComponent2),
 * in that order; the core treats both kinds alike, and a provider registered
 * under both is loaded once. A host object that does not answer
 * IvxsConfiguration (or none at all) gives a core without providers. The
 * process-wide core (vxGetOrv) reads the provider cache file instead
 * (docs/provider-cache.md).
 *
 * Memory: what a method hands out is the caller's: texts are length-prefixed
 * strings, arrays task memory (vxTypes.h), objects and enumerators come with
 * one reference. */

/* clang-format off */
#define IvxOrv_METHODS(I)                                                                          \
    /* 3 */ KW_METHOD(HRESULT, QueryByFilterText)(KW_THIS_(I) const wchar_t* filter,                \
                                                 IUnknown** result) KW_PURE                       \
    /* 4 */ KW_METHOD(HRESULT, Reserved4)(KW_THIS_(I) uintptr_t a, uintptr_t b, uintptr_t c,       \
                                         uintptr_t d, uintptr_t e, void** out) KW_PURE            \
    /* 5 */ KW_METHOD(HRESULT, SystemObjectCall)(KW_THIS_(I) vxsID id, uintptr_t a) KW_PURE        \
    /* 6 */ KW_METHOD(HRESULT, BindToItemID)(KW_THIS_(I) vxsID id, IUnknown** out) KW_PURE         \
    /* 7 */ KW_METHOD(HRESULT, Reserved7)(KW_THIS_(I) uintptr_t a, uintptr_t b, uintptr_t c,       \
                                         uintptr_t d, void** out) KW_PURE                         \
    /* 8 */ KW_METHOD(HRESULT, Reserved8)(KW_THIS(I)) KW_PURE                                      \
    /* 9 */ KW_METHOD(HRESULT, GetItemIcon)(KW_THIS_(I) vxsID id, uint32_t type, void** icon)      \
        KW_PURE                                                                                    \
    /* 10 */ KW_METHOD(HRESULT, GetItemName)(KW_THIS_(I) vxsID id, OLECHAR** name) KW_PURE         \
    /* 11 */ KW_METHOD(HRESULT, GetItemUIAttrib)(KW_THIS_(I) vxsID id, uint32_t* uiAttrib) KW_PURE \
    /* 12 */ KW_METHOD(HRESULT, SystemObjectCall12)(KW_THIS_(I) vxsID id, uintptr_t a,             \
                                                    uintptr_t b) KW_PURE                          \
    /* 13 */ KW_METHOD(HRESULT, SystemObjectCall13)(KW_THIS_(I) vxsID id, uintptr_t a,             \
                                                    void** out) KW_PURE                           \
    /* 14 */ KW_METHOD(HRESULT, SystemObjectCall14)(KW_THIS_(I) vxsID id, uint32_t count,          \
                                                    const void* array, const void* key,           \
                                                    void** outArray) KW_PURE                      \
    /* 15 */ KW_METHOD(HRESULT, SystemObjectCall15)(KW_THIS_(I) vxsID id, uintptr_t a,             \
                                                    void** out) KW_PURE                           \
    /* 16 */ KW_METHOD(HRESULT, SystemObjectCall16)(KW_THIS_(I) vxsID id, uint32_t count,          \
                                                    const void* array, const void* key,           \
                                                    void** outArray) KW_PURE                      \
    /* 17 */ KW_METHOD(HRESULT, Reserved17)(KW_THIS(I)) KW_PURE                                    \
    /* 18 */ KW_METHOD(HRESULT, Reserved18)(KW_THIS(I)) KW_PURE                                    \
    /* 19 */ KW_METHOD(HRESULT, AddStorageObserver)(KW_THIS_(I) IvxChangeNotify* observer,         \
                                                    GUID source, uint32_t flags) KW_PURE          \
    /* 20 */ KW_METHOD(HRESULT, RemoveStorageObserver)(KW_THIS_(I) IvxChangeNotify* observer)      \
        KW_PURE                                                                                    \
    /* 21 */ KW_METHOD(HRESULT, QueryObjectCall21)(KW_THIS_(I) uintptr_t a, uintptr_t b,           \
                                                   uintptr_t c, uintptr_t d) KW_PURE              \
    /* 22 */ KW_METHOD(HRESULT, QueryObjectCall22)(KW_THIS_(I) uintptr_t a, uintptr_t b,           \
                                                   uintptr_t c, uintptr_t d) KW_PURE              \
    /* 23 */ KW_METHOD(HRESULT, Reserved23)(KW_THIS(I)) KW_PURE                                    \
    /* 24 */ KW_METHOD(HRESULT, Reserved24)(KW_THIS(I)) KW_PURE                                    \
    /* 25 */ KW_METHOD(HRESULT, Reserved25)(KW_THIS_(I) void** out) KW_PURE                        \
    /* 26: a task-memory array of referenced providers of the modules already loaded; the       \
       caller releases each and frees the array */                                                 \
    KW_METHOD(HRESULT, GetProviders)(KW_THIS_(I) IvxProvider*** array, ULONG* count)      \
        KW_PURE
/* clang-format on */
#define IvxOrv_VTBL(I) IUnknown_VTBL(I) IvxOrv_METHODS(I)

/* {33672992-d7e8-11d2-954b-006097b77fc1} */
KW_DEFINE_IID(IvxOrv, 0x33672992, 0xd7e8, 0x11d2, 0x95, 0x4b, 0x00, 0x60, 0x97, 0xb7, 0x7f, 0xc1);
/* The second argument names the base and has to agree with the table macro that IvxOrv_VTBL starts
   from; the versions below keep the same pairing. */
KW_INTERFACE(IvxOrv, IUnknown);

/* clang-format off */
#define IvxOrv2_METHODS(I)                                                                         \
    /* 27 */ KW_METHOD(HRESULT, BindToItemObject)(KW_THIS_(I) IvxsObject* object,                  \
                                                  IvxItemUI** out) KW_PURE                        \
    /* 28 */ KW_METHOD(HRESULT, GetSystemObject)(KW_THIS_(I) vxsID id, IUnknown** out) KW_PURE     \
    /* 29 */ KW_METHOD(HRESULT, Reserved29)(KW_THIS(I)) KW_PURE                                    \
    /* 30 */ KW_METHOD(HRESULT, Reserved30)(KW_THIS(I)) KW_PURE
/* clang-format on */
#define IvxOrv2_VTBL(I) IvxOrv_VTBL(I) IvxOrv2_METHODS(I)

/* {2e653914-ba0a-453e-82b6-96de66a00747} */
KW_DEFINE_IID(IvxOrv2, 0x2e653914, 0xba0a, 0x453e, 0x82, 0xb6, 0x96, 0xde, 0x66, 0xa0, 0x07, 0x47);
/* A caller holding this version may use slots 0 to 30; to reach slot 31 it first has to query for
   IvxOrv3. */
KW_INTERFACE(IvxOrv2, IvxOrv);

/* 32: the configuration store of a private core's host object; E_FAIL
 *     without one.
 * 35: the host receives the bound item's IUnknown (with one reference); an
 *     item already bound is handed out again.
 * 36, 37: task-memory arrays of provider GUIDs. */
/* clang-format off */
#define IvxOrv3_METHODS(I)                                                                         \
    /* 31 */ KW_METHOD(HRESULT, GetProvider)(KW_THIS_(I) GUID providerId, IvxProvider** out)       \
        KW_PURE                                                                                    \
    /* 32 */ KW_METHOD(HRESULT, GetConfiguration)(KW_THIS_(I) IvxsConfiguration** out) KW_PURE     \
    /* 33 */ KW_METHOD(HRESULT, AddChangeListener)(KW_THIS_(I) IvxChangeNotify2* listener) KW_PURE \
    /* 34 */ KW_METHOD(HRESULT, RemoveChangeListener)(KW_THIS_(I) IvxChangeNotify2* listener)      \
        KW_PURE                                                                                    \
    /* 35 */ KW_METHOD(HRESULT, BindToItem)(KW_THIS_(I) KWIM* item, IUnknown** out) KW_PURE        \
    /* 36 */ KW_METHOD(HRESULT, GetProviderIDs)(KW_THIS_(I) GUID** array, ULONG* count) KW_PURE    \
    /* 37 */ KW_METHOD(HRESULT, GetProvidersForClasses)(KW_THIS_(I) GUID* classes, uint32_t count, \
                                                        GUID** providerIds, uint32_t* idCount)    \
        KW_PURE                                                                                    \
    /* 38 */ KW_METHOD(HRESULT, GetBoundItems)(KW_THIS_(I) IEnumKWIM** out) KW_PURE                \
    /* 39 */ KW_METHOD(HRESULT, CompleteKWIM)(KW_THIS_(I) KWIM* item) KW_PURE                      \
    /* 40 */ KW_METHOD(HRESULT, GetAnswers)(KW_THIS_(I) GUID question, IEnumAnswers** out) KW_PURE
/* clang-format on */
#define IvxOrv3_VTBL(I) IvxOrv2_VTBL(I) IvxOrv3_METHODS(I)

/* {324ca316-40bf-4e06-b01e-81db40dc5ce7} */
KW_DEFINE_IID(IvxOrv3, 0x324ca316, 0x40bf, 0x4e06, 0xb0, 0x1e, 0x81, 0xdb, 0x40, 0xdc, 0x5c, 0xe7);
KW_INTERFACE(IvxOrv3, IvxOrv2);

/* 41: a new length-prefixed string.
 * 42: items has room for one entry per moniker; the call releases monikers
 *     once.
 * 43: as slot 26. */
/* clang-format off */
#define IvxOrv4_METHODS(I)                                                                         \
    /* 41 */ KW_METHOD(HRESULT, GetTypeString)(KW_THIS_(I) const GUID* type, OLECHAR** text)       \
        KW_PURE                                                                                    \
    /* 42 */ KW_METHOD(HRESULT, BindToItems)(KW_THIS_(I) IEnumKWIM* monikers, IUnknown** items,    \
                                             ULONG count) KW_PURE                                 \
    /* 43 */ KW_METHOD(HRESULT, GetProvidersForItems)(KW_THIS_(I) IEnumKWIM* items,                \
                                                      IvxProvider*** array, ULONG* count) KW_PURE \
    /* 44 */ KW_METHOD(HRESULT, QueryChangeNotify)(KW_THIS_(I) IvxChangeNotify2** out) KW_PURE     \
    /* 45 */ KW_METHOD(HRESULT, FindBoundKWIM)(KW_THIS_(I) KWIM* item) KW_PURE                     \
    /* 46 */ KW_METHOD(HRESULT, Reserved46)(KW_THIS_(I) void** out) KW_PURE
/* clang-format on */
#define IvxOrv4_VTBL(I) IvxOrv3_VTBL(I) IvxOrv4_METHODS(I)

/* {b87624ee-3e58-40df-bc43-f64b25862315} */
KW_DEFINE_IID(IvxOrv4, 0xb87624ee, 0x3e58, 0x40df, 0xbc, 0x43, 0xf6, 0x4b, 0x25, 0x86, 0x23, 0x15);
KW_INTERFACE(IvxOrv4, IvxOrv3);

/* clang-format off */
#define IvxOrv5_METHODS(I)                                           \
    /* 47 */ KW_METHOD(HRESULT, Reserved47)(KW_THIS(I)) KW_PURE      \
    /* 48 */ KW_METHOD(HRESULT, ReleaseItems)(KW_THIS_(I) const wchar_t* host) KW_PURE
/* clang-format on */
#define IvxOrv5_VTBL(I) IvxOrv4_VTBL(I) IvxOrv5_METHODS(I)

/* {8704fa7b-58b4-40bb-91bd-4de31204357a} */
KW_DEFINE_IID(IvxOrv5, 0x8704fa7b, 0x58b4, 0x40bb, 0x91, 0xbd, 0x4d, 0xe3, 0x12, 0x04, 0x35, 0x7a);
KW_INTERFACE(IvxOrv5, IvxOrv4);

/* 49: the same call as BindToItem (slot 35), under a later identifier. */
/* clang-format off */
#define IvxOrv6_METHODS(I) \
    /* 49 */ KW_METHOD(HRESULT, BindToItem2)(KW_THIS_(I) KWIM* item, IUnknown** out) KW_PURE
/* clang-format on */
#define IvxOrv6_VTBL(I) IvxOrv5_VTBL(I) IvxOrv6_METHODS(I)

/* {a351fc93-9a96-4114-8b65-13d4e6e37451} */
KW_DEFINE_IID(IvxOrv6, 0xa351fc93, 0x9a96, 0x4114, 0x8b, 0x65, 0x13, 0xd4, 0xe6, 0xe3, 0x74, 0x51);
KW_INTERFACE(IvxOrv6, IvxOrv5);

/* clang-format off */
#define IvxOrv7_METHODS(I) /* 50 */ KW_METHOD(HRESULT, ReBindItem)(KW_THIS_(I) KWIM* item) KW_PURE
/* clang-format on */
#define IvxOrv7_VTBL(I) IvxOrv6_VTBL(I) IvxOrv7_METHODS(I)

/* {1249df70-ddec-4916-8c4a-441025f87452} */
KW_DEFINE_IID(IvxOrv7, 0x1249df70, 0xddec, 0x4916, 0x8c, 0x4a, 0x44, 0x10, 0x25, 0xf8, 0x74, 0x52);
KW_INTERFACE(IvxOrv7, IvxOrv6);

/* 51: wait 0 returns at once; otherwise the call returns the job's result. */
/* clang-format off */
#define IvxOrv8_METHODS(I)                                                                    \
    /* 51 */ KW_METHOD(HRESULT, ExecuteAsyncJob)(KW_THIS_(I) IvxAsyncJob* job, uint32_t wait, \
                                                 const char* name) KW_PURE
/* clang-format on */
#define IvxOrv8_VTBL(I) IvxOrv7_VTBL(I) IvxOrv8_METHODS(I)

/* {3375c712-f3b5-4afc-b85e-7963b9960124} */
KW_DEFINE_IID(IvxOrv8, 0x3375c712, 0xf3b5, 0x4afc, 0xb8, 0x5e, 0x79, 0x63, 0xb9, 0x96, 0x01, 0x24);
/* The end of the chain. A further version would derive from IvxOrv8, start at slot 52 and need an
   identifier of its own, since a published COM identifier stands for one fixed table. */
KW_INTERFACE(IvxOrv8, IvxOrv7);
