/* The configuration store's observer interfaces, as far as the core answers
 * them, and the store's event source that an observer attaches to. The store
 * owns these interfaces and gives their methods their meaning; the core's
 * storage-event relay answers the two observers and passes each event on to
 * its own observers as IvxChangeNotify calls. */
#pragma once

#include "Unknown.h"
#include "vxsID.h"

KW_FORWARD_INTERFACE(IvxsObject); /* the store object: IvxsObject.h; its slot 3 fills its ID */

/* Slots 3 to 9. The words are the store's 32-bit values. */
/* clang-format off */
#define IvxsStorageObserver_METHODS(I)                                                          \
    KW_METHOD(HRESULT, StorageObserverMethod3)(KW_THIS_(I) uint32_t a) KW_PURE                  \
    KW_METHOD(HRESULT, StorageObserverMethod4)(KW_THIS_(I) uint32_t a) KW_PURE                  \
    KW_METHOD(HRESULT, StorageObserverMethod5)(KW_THIS(I)) KW_PURE                              \
    KW_METHOD(HRESULT, StorageObserverMethod6)(KW_THIS_(I) uint32_t a, IvxsObject * object)     \
        KW_PURE                                                                                 \
    KW_METHOD(HRESULT, StorageObserverMethod7)(KW_THIS_(I) uint32_t a, vxsID id, uint32_t c)    \
        KW_PURE                                                                                 \
    KW_METHOD(HRESULT, StorageObserverMethod8)(KW_THIS_(I) uint32_t a, IvxsObject * object,     \
                                               uint32_t c, uint32_t d) KW_PURE                  \
    KW_METHOD(HRESULT, StorageObserverMethod9)(KW_THIS(I)) KW_PURE
/* clang-format on */
#define IvxsStorageObserver_VTBL(I) IUnknown_VTBL(I) IvxsStorageObserver_METHODS(I)

/* {f43df305-ff3d-11d2-bff4-006097b78002} */
KW_DEFINE_IID(IvxsStorageObserver, 0xf43df305, 0xff3d, 0x11d2, 0xbf, 0xf4, 0x00, 0x60, 0x97, 0xb7,
              0x80, 0x02);
KW_INTERFACE(IvxsStorageObserver, IUnknown);

/* Slots 3 and 4: the store's connection events. */
/* clang-format off */
#define IvxsConnectionObserver_METHODS(I)                                         \
    KW_METHOD(HRESULT, ConnectionObserverMethod3)(KW_THIS_(I) uint32_t a) KW_PURE \
    KW_METHOD(HRESULT, ConnectionObserverMethod4)(KW_THIS_(I) uint32_t a) KW_PURE
/* clang-format on */
#define IvxsConnectionObserver_VTBL(I) IUnknown_VTBL(I) IvxsConnectionObserver_METHODS(I)

/* {88ec04a1-41ed-4dc3-8275-e839d77bd53c} */
KW_DEFINE_IID(IvxsConnectionObserver, 0x88ec04a1, 0x41ed, 0x4dc3, 0x82, 0x75, 0xe8, 0x39, 0xd7,
              0x7b, 0xd5, 0x3c);
KW_INTERFACE(IvxsConnectionObserver, IUnknown);

/* A store object that sends storage events. The core relies on slot 10
 * (attach an observer: a 32-bit word, a GUID by value, the observer) and
 * slot 11 (detach it); slots 3 to 9 are the store's and the core never calls
 * them. The core asks no identifier for it: it is handed the pointer. */
/* clang-format off */
#define IvxsStorageEventSource_METHODS(I)                                                     \
    KW_METHOD(HRESULT, EventSourceSlot3)(KW_THIS(I)) KW_PURE                                  \
    KW_METHOD(HRESULT, EventSourceSlot4)(KW_THIS(I)) KW_PURE                                  \
    KW_METHOD(HRESULT, EventSourceSlot5)(KW_THIS(I)) KW_PURE                                  \
    KW_METHOD(HRESULT, EventSourceSlot6)(KW_THIS(I)) KW_PURE                                  \
    KW_METHOD(HRESULT, EventSourceSlot7)(KW_THIS(I)) KW_PURE                                  \
    KW_METHOD(HRESULT, EventSourceSlot8)(KW_THIS(I)) KW_PURE                                  \
    KW_METHOD(HRESULT, EventSourceSlot9)(KW_THIS(I)) KW_PURE                                  \
    KW_METHOD(HRESULT, AttachObserver)(KW_THIS_(I) uint32_t flags, GUID filter,               \
                                       IvxsStorageObserver * observer) KW_PURE                \
    KW_METHOD(HRESULT, DetachObserver)(KW_THIS_(I) IvxsStorageObserver * observer) KW_PURE
/* clang-format on */
#define IvxsStorageEventSource_VTBL(I) IUnknown_VTBL(I) IvxsStorageEventSource_METHODS(I)

KW_FORWARD_INTERFACE(IvxsStorageEventSource);
KW_INTERFACE(IvxsStorageEventSource, IUnknown);
