/* The aggregate item's own interfaces: access to its member item objects and
 * the registration and switching of icon overlays. Members never have them. */
#pragma once

#include "IvxItemUI.h"

KW_FORWARD_INTERFACE(IvxEnumUnknown);

/* Slot 3: the primary member with a reference, or S_FALSE with null.
 * Slot 4: an enumerator of the secondary members in the order added. */
/* clang-format off */
#define IvxAggregatedItem_METHODS(I) \
    /* 3 */ KW_METHOD(HRESULT, GetPrimaryItem)(KW_THIS_(I) IUnknown** primary) KW_PURE \
    /* 4 */ KW_METHOD(HRESULT, EnumSecondaryItems)(KW_THIS_(I) IvxEnumUnknown** items) KW_PURE
/* clang-format on */
#define IvxAggregatedItem_VTBL(I) IUnknown_VTBL(I) IvxAggregatedItem_METHODS(I)

/* {5c0e8291-a080-4951-b196-e2b14687450a} */
KW_DEFINE_IID(IvxAggregatedItem, 0x5c0e8291, 0xa080, 0x4951, 0xb1, 0x96, 0xe2, 0xb1, 0x46, 0x87,
              0x45, 0x0a);
KW_INTERFACE(IvxAggregatedItem, IUnknown);

/* Slots 5-6, each over count overlay records. */
/* clang-format off */
#define IvxAggregatedItem2_METHODS(I) \
    /* 5 */ KW_METHOD(HRESULT, RegisterOverlays)(KW_THIS_(I) const vxIconOverlay* overlays, uint32_t count) KW_PURE \
    /* 6 */ KW_METHOD(HRESULT, SetItemOverlays)(KW_THIS_(I) const vxIconOverlay* overlays, uint32_t count) KW_PURE
/* clang-format on */
#define IvxAggregatedItem2_VTBL(I) IvxAggregatedItem_VTBL(I) IvxAggregatedItem2_METHODS(I)

/* {c51e001e-10fd-4c95-b5d3-27011e3b1f7d} */
KW_DEFINE_IID(IvxAggregatedItem2, 0xc51e001e, 0x10fd, 0x4c95, 0xb5, 0xd3, 0x27, 0x01, 0x1e, 0x3b,
              0x1f, 0x7d);
KW_INTERFACE(IvxAggregatedItem2, IvxAggregatedItem);
