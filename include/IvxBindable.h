/* The binding interfaces of an item: its own moniker, its aliases, and the
 * notices that binding or rebinding is complete. */
#pragma once

#include "IvxItemUI.h"

/* Slot 3 is IvxItemUI3 slot 30 and slot 5 answers as it does. GetAliases
 * gives an enumerator of the item's further monikers, or S_FALSE with null. */
/* clang-format off */
#define IvxBindable_METHODS(I) \
    /* 3 */ KW_METHOD(HRESULT, GetKWIM)(KW_THIS_(I) KWIM* kwim) KW_PURE \
    /* 4 */ KW_METHOD(HRESULT, GetAliases)(KW_THIS_(I) IEnumKWIM** aliases) KW_PURE \
    /* 5 */ KW_METHOD(HRESULT, GetBindingKWIM)(KW_THIS_(I) KWIM* kwim) KW_PURE \
    /* 6 */ KW_METHOD(HRESULT, BindingComplete)(KW_THIS(I)) KW_PURE
/* clang-format on */
#define IvxBindable_VTBL(I) IUnknown_VTBL(I) IvxBindable_METHODS(I)

/* {d90e2bd6-3ef6-463c-a783-5bc307b7a4f6} */
KW_DEFINE_IID(IvxBindable, 0xd90e2bd6, 0x3ef6, 0x463c, 0xa7, 0x83, 0x5b, 0xc3, 0x07, 0xb7, 0xa4,
              0xf6);
KW_INTERFACE(IvxBindable, IUnknown);

/* Slot 7. */
/* clang-format off */
#define IvxBindable2_METHODS(I) \
    /* 7 */ KW_METHOD(HRESULT, ReBindingComplete)(KW_THIS(I)) KW_PURE
/* clang-format on */
#define IvxBindable2_VTBL(I) IvxBindable_VTBL(I) IvxBindable2_METHODS(I)

/* {30008506-992a-42a5-825f-cc98a7c9da08} */
KW_DEFINE_IID(IvxBindable2, 0x30008506, 0x992a, 0x42a5, 0x82, 0x5f, 0xcc, 0x98, 0xa7, 0xc9, 0xda,
              0x08);
KW_INTERFACE(IvxBindable2, IvxBindable);
