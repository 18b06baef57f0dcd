/* The persistence interfaces of an item: whether it has unsaved changes, and
 * committing or reverting them. */
#pragma once

#include "Unknown.h"

/* Slot 3: S_OK when the item has unsaved changes. */
/* clang-format off */
#define IvxPersistableItem_METHODS(I) \
    /* 3 */ KW_METHOD(HRESULT, IsItemDirty)(KW_THIS(I)) KW_PURE \
    /* 4 */ KW_METHOD(HRESULT, CommitItem)(KW_THIS(I)) KW_PURE
/* clang-format on */
#define IvxPersistableItem_VTBL(I) IUnknown_VTBL(I) IvxPersistableItem_METHODS(I)

/* {3a95b318-2fe2-44b3-af29-9fde042f89e6} */
KW_DEFINE_IID(IvxPersistableItem, 0x3a95b318, 0x2fe2, 0x44b3, 0xaf, 0x29, 0x9f, 0xde, 0x04, 0x2f,
              0x89, 0xe6);
KW_INTERFACE(IvxPersistableItem, IUnknown);

/* Slot 5: S_OK means that this object persists the whole item. */
/* clang-format off */
#define IvxPersistableItem2_METHODS(I) \
    /* 5 */ KW_METHOD(HRESULT, OwnsPersistence)(KW_THIS(I)) KW_PURE \
    /* 6 */ KW_METHOD(HRESULT, RevertItem)(KW_THIS(I)) KW_PURE
/* clang-format on */
#define IvxPersistableItem2_VTBL(I) IvxPersistableItem_VTBL(I) IvxPersistableItem2_METHODS(I)

/* {009b8c2b-b205-423d-b348-be5debd72174} */
KW_DEFINE_IID(IvxPersistableItem2, 0x009b8c2b, 0xb205, 0x423d, 0xb3, 0x48, 0xbe, 0x5d, 0xeb, 0xd7,
              0x21, 0x74);
KW_INTERFACE(IvxPersistableItem2, IvxPersistableItem);
