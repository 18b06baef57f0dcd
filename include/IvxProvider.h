/* The provider module contract: the entry point a provider module exports,
 * the provider interfaces IvxProvider to IvxProvider4 in slot order, and the
 * answers interface a provider may offer.
 *
 * One object, one pointer. A provider object implements IvxProvider4's whole
 * table (the four interfaces are one single-inheritance chain) and answers
 * every version it supports with the same pointer, so that a pointer taken as
 * IvxProvider, IvxProvider2, IvxProvider3 or IvxProvider4 compares equal for
 * one provider. The core keeps, orders and compares providers by that
 * pointer. The core never asks for IvxProvider by identifier; a provider that
 * does not answer IvxProvider2 is not loaded.
 *
 * Where the versions begin. The core relies only on slot indexes; for this
 * header IvxProvider holds slots 3-8, IvxProvider2 begins at slot 9,
 * IvxProvider3 at slot 16 and IvxProvider4 at slot 21.
 *
 * Slots named Reserved<slot> are never called by the core; they hold their
 * place in the table, and a provider answers them with E_NOTIMPL.
 *
 * Memory. Arrays and texts that a provider hands out are task memory and
 * length-prefixed strings (vxTypes.h) that the core frees; objects are
 * handed out with one reference for the receiver. After a failure a provider
 * leaves its out arguments null.
 *
 * Item objects. BindPrimary, BindSecondary and BindToItemID make one object
 * for one item, aggregated into the object that stands for the whole item
 * (outer, never null from the core):
 * - the object has an IUnknown of its own, the inner one, which alone counts
 *   its references and answers QueryInterface for IUnknown with itself and
 *   for the object's other interfaces (IvxItemUI... among them);
 * - those other interfaces pass QueryInterface, AddRef and Release to outer
 *   and hold no reference on it, so an interface asked of any member answers
 *   for the whole item;
 * - *inner receives the inner IUnknown with one reference: the core holds
 *   the object through it and releases it when the item goes.
 * The examples' ExamplePrimaryItem.c (C) and ExampleSecondaryItem.cpp (C++)
 * are such objects. The aggregate walks its members (the primary first, then
 * the secondaries in the order bound) to answer IvxItemUI calls (IvxItemUI.h
 * says how each method combines their results), and asks them in turn for
 * any interface it does not answer itself. A primary object without
 * IvxItemUI becomes the item on its own, without secondary members. */
#pragma once

#include "KWIM.h"
#include "Unknown.h"
#include "vxsID.h"

KW_FORWARD_INTERFACE(IvxOrv);
KW_FORWARD_INTERFACE(IvxsConfiguration);
KW_FORWARD_INTERFACE(IvxServerSite);
KW_FORWARD_INTERFACE(IvxChangeNotify2);
KW_FORWARD_INTERFACE(IvxProvider);

/* Flag values of the entry point. */
#define VX_PROVIDER_FROM_SHARED_CORE 0u  /* loaded by the process-wide core */
#define VX_PROVIDER_FROM_PRIVATE_CORE 1u /* loaded by a core made for a host object */

/* C linkage and default visibility: what the loader needs of the entry
 * point, and of any other function a module exports. A module built with
 * hidden visibility defines its entry point as
 *     VXORV_PROVIDER_ENTRY HRESULT vxGetProvider(uint32_t flag, IvxProvider** out) { ... } */
#ifdef __cplusplus
#define VXORV_PROVIDER_ENTRY extern "C" __attribute__((visibility("default")))
#else
#define VXORV_PROVIDER_ENTRY __attribute__((visibility("default")))
#endif

/* The entry point, looked up as "vxGetProvider" (the loader falls back to
 * "_vxGetProvider@8") each time the module is loaded, with flag one of the
 * values above. *out is null on entry; a provider stores its object there
 * with one reference, which the core releases after Finalize. The result is
 * not looked at: a non-null *out is success. The library itself defines no
 * such function. */
VXORV_PROVIDER_ENTRY HRESULT vxGetProvider(uint32_t flag, IvxProvider** out);
typedef HRESULT (*vxGetProviderFunc)(uint32_t flag, IvxProvider** out);
#define VX_GET_PROVIDER_NAME "vxGetProvider"
#define VX_GET_PROVIDER_FALLBACK_NAME "_vxGetProvider@8"

/* Slot 3: configuration is null and flags 1 from the core; a failure code
 * keeps the module from loading. The core and the site may be kept (with a
 * reference) and called back, also from inside Initialize.
 * Slot 4: called once, before the core's last Release of the provider.
 * Slot 8: binds an item by its ID alone: the last resort of a primary
 * binding, asked only of the providers of the cache file's legacy set when
 * no primary provider bound the item; outer and *inner as for BindPrimary. */
/* clang-format off */
#define IvxProvider_METHODS(I)                                                                  \
    KW_METHOD(HRESULT, Initialize)(KW_THIS_(I) IvxOrv * core, IvxsConfiguration * configuration, \
                                   IvxServerSite * site, uint32_t flags) KW_PURE                 \
    KW_METHOD(HRESULT, Finalize)(KW_THIS(I)) KW_PURE                                            \
    KW_METHOD(HRESULT, Reserved5)(KW_THIS(I)) KW_PURE                                           \
    KW_METHOD(HRESULT, Reserved6)(KW_THIS(I)) KW_PURE                                           \
    KW_METHOD(HRESULT, Reserved7)(KW_THIS(I)) KW_PURE                                           \
    KW_METHOD(HRESULT, BindToItemID)(KW_THIS_(I) vxsID id, IUnknown * outer, IUnknown * *inner) \
        KW_PURE
/* clang-format on */
#define IvxProvider_VTBL(I) IUnknown_VTBL(I) IvxProvider_METHODS(I)

KW_INTERFACE(IvxProvider, IUnknown);

/* Slot 10: *classes, a task-memory array of the count binding classes (item
 * type GUIDs) the provider binds, which the core frees; GUID_NULL stands for
 * every type. A private core asks once, when it loads the module; the
 * process-wide core never asks and takes the classes from its provider cache
 * file instead.
 * Slot 12: with S_OK, *patterns, a task-memory array of count glob patterns
 * (length-prefixed strings) naming the files whose change makes a cached
 * module stale; any other result means none. The core frees each pattern
 * and the array. flags is 1 from the core.
 * Slot 13: binds the item as its primary provider: a success code with the
 * item object in *inner (see "Item objects" above); anything else, and the
 * next primary provider is asked. The core owns item; the provider copies
 * what it keeps.
 * Slot 14: binds secondary member number index of the item whose primary
 * object is primary. The core asks with index 0, 1, 2, ... for as long as the
 * provider answers S_OK with a member in *inner; S_FALSE (or any other
 * result) past the last member ends the walk, and an object left in *inner
 * with it is released. A provider with no member for the item answers
 * S_FALSE at index 0.
 * Slot 15: the core's change notifier; the result is ignored. */
/* clang-format off */
#define IvxProvider2_METHODS(I)                                                                 \
    KW_METHOD(HRESULT, Reserved9)(KW_THIS(I)) KW_PURE                                           \
    KW_METHOD(HRESULT, GetBindingClasses)(KW_THIS_(I) GUID * *classes, ULONG * count) KW_PURE   \
    KW_METHOD(HRESULT, Reserved11)(KW_THIS(I)) KW_PURE                                          \
    KW_METHOD(HRESULT, GetCacheDependencyFiles)(KW_THIS_(I) OLECHAR * **patterns, ULONG * count, \
                                                uint32_t flags) KW_PURE                          \
    KW_METHOD(HRESULT, BindPrimary)(KW_THIS_(I) KWIM * item, IUnknown * outer, IUnknown * *inner) \
        KW_PURE                                                                                  \
    KW_METHOD(HRESULT, BindSecondary)(KW_THIS_(I) KWIM * item, IUnknown * primary, ULONG index,  \
                                      IUnknown * outer, IUnknown * *inner) KW_PURE               \
    KW_METHOD(HRESULT, RegisterNotification)(KW_THIS_(I) IvxChangeNotify2 * notify) KW_PURE
/* clang-format on */
#define IvxProvider2_VTBL(I) IvxProvider_VTBL(I) IvxProvider2_METHODS(I)

/* {e047c79c-91eb-4cb0-afee-bec28df50ea1} */
KW_DEFINE_IID(IvxProvider2, 0xe047c79c, 0x91eb, 0x4cb0, 0xaf, 0xee, 0xbe, 0xc2, 0x8d, 0xf5, 0x0e,
              0xa1);
KW_INTERFACE(IvxProvider2, IvxProvider);

/* Slot 16: with S_OK, the display text of an item type, a new
 * length-prefixed string that goes on to the caller of
 * IvxOrv4::GetTypeString, who frees it; any other result, and the next
 * provider of that type is asked.
 * Slot 19: a batch of binds follows; with a success code EndBatchBind comes
 * after it.
 * Slot 20: the batch's bound objects (count of them), the core's array and
 * references: a provider that keeps one adds its own. The result is
 * ignored. */
/* clang-format off */
#define IvxProvider3_METHODS(I)                                                           \
    KW_METHOD(HRESULT, GetTypeString)(KW_THIS_(I) REFGUID type, OLECHAR * *text) KW_PURE  \
    KW_METHOD(HRESULT, Reserved17)(KW_THIS(I)) KW_PURE                                    \
    KW_METHOD(HRESULT, Reserved18)(KW_THIS(I)) KW_PURE                                    \
    KW_METHOD(HRESULT, BeginBatchBind)(KW_THIS(I)) KW_PURE                                \
    KW_METHOD(HRESULT, EndBatchBind)(KW_THIS_(I) IUnknown * *items, uint32_t count) KW_PURE
/* clang-format on */
#define IvxProvider3_VTBL(I) IvxProvider2_VTBL(I) IvxProvider3_METHODS(I)

/* {a85b2124-afda-4e38-931e-b9e4aca22bdd} */
KW_DEFINE_IID(IvxProvider3, 0xa85b2124, 0xafda, 0x4e38, 0x93, 0x1e, 0xb9, 0xe4, 0xac, 0xa2, 0x2b,
              0xdd);
KW_INTERFACE(IvxProvider3, IvxProvider2);

/* Slot 23: *iids, a task-memory array of count interface identifiers, which
 * the core frees; an item whose primary object answers one of them is also
 * offered to this provider as a secondary. Asked as GetBindingClasses is. */
/* clang-format off */
#define IvxProvider4_METHODS(I)                                                              \
    KW_METHOD(HRESULT, Reserved21)(KW_THIS(I)) KW_PURE                                       \
    KW_METHOD(HRESULT, Reserved22)(KW_THIS(I)) KW_PURE                                       \
    KW_METHOD(HRESULT, GetBindingInterfaceIDs)(KW_THIS_(I) GUID * *iids, ULONG * count) KW_PURE
/* clang-format on */
#define IvxProvider4_VTBL(I) IvxProvider3_VTBL(I) IvxProvider4_METHODS(I)

/* {6e07eb5c-51a8-4d27-af45-58644ef9d5eb} */
KW_DEFINE_IID(IvxProvider4, 0x6e07eb5c, 0x51a8, 0x4d27, 0xaf, 0x45, 0x58, 0x64, 0x4e, 0xf9, 0xd5,
              0xeb);
KW_INTERFACE(IvxProvider4, IvxProvider3);

/* The answers a provider gives to questions, asked of the provider object
 * when its module loads. Slot 3: parallel task-memory arrays of count
 * question GUIDs and answer texts (length-prefixed strings, null allowed);
 * the core keeps the texts and frees both arrays (and, after a failure code,
 * the texts too). */
/* clang-format off */
#define IvxProviderAnswers_METHODS(I)                                                 \
    KW_METHOD(HRESULT, GetAnswers)(KW_THIS_(I) GUID * *questions, OLECHAR * **texts, \
                                   ULONG * count) KW_PURE
/* clang-format on */
#define IvxProviderAnswers_VTBL(I) IUnknown_VTBL(I) IvxProviderAnswers_METHODS(I)

/* {b410a108-717c-4dec-9b21-763c17eb459a} */
KW_DEFINE_IID(IvxProviderAnswers, 0xb410a108, 0x717c, 0x4dec, 0x9b, 0x21, 0x76, 0x3c, 0x17, 0xeb,
              0x45, 0x9a);
KW_INTERFACE(IvxProviderAnswers, IUnknown);
