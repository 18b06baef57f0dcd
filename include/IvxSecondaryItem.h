/* IvxSecondaryItem: what a secondary provider's item object answers when the
 * aggregate item asks, on rebinding, whether it still belongs to the item. */
#pragma once

#include "KWIM.h"
#include "Unknown.h"

/* S_FALSE means that this member no longer belongs to item, whose primary
 * member is primary; any other result keeps it. */
/* clang-format off */
#define IvxSecondaryItem_METHODS(I) \
    /* 3 */ KW_METHOD(HRESULT, CheckMembership)(KW_THIS_(I) KWIM* item, IUnknown* primary) KW_PURE
/* clang-format on */
#define IvxSecondaryItem_VTBL(I) IUnknown_VTBL(I) IvxSecondaryItem_METHODS(I)

/* {046f23b6-5eef-4b69-9cee-76cd5e86e155} */
KW_DEFINE_IID(IvxSecondaryItem, 0x046f23b6, 0x5eef, 0x4b69, 0x9c, 0xee, 0x76, 0xcd, 0x5e, 0x86,
              0xe1, 0x55);
KW_INTERFACE(IvxSecondaryItem, IUnknown);
