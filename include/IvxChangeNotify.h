/* The change-notification interfaces: IvxChangeNotify, which the storage
 * events reach, and IvxChangeNotify2, which adds the forms that name an item
 * by its moniker. A core's change notifier answers both and passes every
 * notice to the listeners added through IvxOrv; providers that answer
 * IvxProvider2 receive it and report their changes to it. */
#pragma once

#include "KWIM.h"
#include "Unknown.h"
#include "vxsID.h"

/* Slots 3 to 7. The notices that carry a vxsID take a pointer-sized word
 * before it: the storage-event relay passes its owning core there. The
 * meaning of the 32-bit words is the configuration store's. The core's
 * notifier turns each vxsID notice into a completed moniker and passes it on
 * as the IvxChangeNotify2 counterpart: slot 5 as slot 8, 6 as 9, 7 as 10. */
/* clang-format off */
#define IvxChangeNotify_METHODS(I)                                                           \
    KW_METHOD(HRESULT, Notify3)(KW_THIS_(I) uint32_t a) KW_PURE                              \
    KW_METHOD(HRESULT, Notify4)(KW_THIS_(I) uint32_t a) KW_PURE                              \
    KW_METHOD(HRESULT, NotifyID5)(KW_THIS_(I) uintptr_t owner, vxsID id) KW_PURE             \
    KW_METHOD(HRESULT, NotifyIDRemoved)(KW_THIS_(I) uintptr_t owner, vxsID id, uint32_t c)   \
        KW_PURE                                                                              \
    KW_METHOD(HRESULT, NotifyID7)(KW_THIS_(I) uintptr_t owner, vxsID id, uint32_t c,         \
                                  uint32_t d) KW_PURE
/* clang-format on */
#define IvxChangeNotify_VTBL(I) IUnknown_VTBL(I) IvxChangeNotify_METHODS(I)

/* {16a14ae2-138e-11d3-9e89-006097b77fc1} */
KW_DEFINE_IID(IvxChangeNotify, 0x16a14ae2, 0x138e, 0x11d3, 0x9e, 0x89, 0x00, 0x60, 0x97, 0xb7, 0x7f,
              0xc1);
KW_INTERFACE(IvxChangeNotify, IUnknown);

/* Slots 8 to 10. The moniker stays the caller's. Slot 9 says that the item
 * was removed: after passing it on, the core's notifier lets the core forget
 * the item. */
/* clang-format off */
#define IvxChangeNotify2_METHODS(I)                                                       \
    KW_METHOD(HRESULT, NotifyKWIM8)(KW_THIS_(I) KWIM * item) KW_PURE                      \
    KW_METHOD(HRESULT, NotifyKWIMRemoved)(KW_THIS_(I) KWIM * item) KW_PURE                \
    KW_METHOD(HRESULT, NotifyKWIM10)(KW_THIS_(I) KWIM * item, uint32_t c, uint32_t d) KW_PURE
/* clang-format on */
#define IvxChangeNotify2_VTBL(I) IvxChangeNotify_VTBL(I) IvxChangeNotify2_METHODS(I)

/* {30631574-8c6c-49d8-baea-a85f405b6b71} */
KW_DEFINE_IID(IvxChangeNotify2, 0x30631574, 0x8c6c, 0x49d8, 0xba, 0xea, 0xa8, 0x5f, 0x40, 0x5b,
              0x6b, 0x71);
KW_INTERFACE(IvxChangeNotify2, IvxChangeNotify);
