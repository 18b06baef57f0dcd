/* The single-method menu and toolbar interfaces and the command interface of
 * an item. Their first methods are the item-UI methods of the same names: an
 * object that has both answers them alike. */
#pragma once

#include "IvxItemUI.h"

/* As IvxItemUI slot 16. */
/* clang-format off */
#define IvxToolbar_METHODS(I) \
    /* 3 */ KW_METHOD(HRESULT, GetToolbar)(KW_THIS_(I) uint32_t reason, IvxToolbarSite* toolbar) KW_PURE
/* clang-format on */
#define IvxToolbar_VTBL(I) IUnknown_VTBL(I) IvxToolbar_METHODS(I)

/* {797ac146-d70b-4cfb-a3e6-3901dbf5ea94} */
KW_DEFINE_IID(IvxToolbar, 0x797ac146, 0xd70b, 0x4cfb, 0xa3, 0xe6, 0x39, 0x01, 0xdb, 0xf5, 0xea,
              0x94);
KW_INTERFACE(IvxToolbar, IUnknown);

/* As IvxItemUI slot 13. */
/* clang-format off */
#define IvxPopupMenu_METHODS(I) \
    /* 3 */ KW_METHOD(HRESULT, GetPopupMenu)(KW_THIS_(I) uint32_t reason, IvxMenuSite* menu) KW_PURE
/* clang-format on */
#define IvxPopupMenu_VTBL(I) IUnknown_VTBL(I) IvxPopupMenu_METHODS(I)

/* {b9eeaaff-a33e-45b0-a3ea-48cc642b2204} */
KW_DEFINE_IID(IvxPopupMenu, 0xb9eeaaff, 0xa33e, 0x45b0, 0xa3, 0xea, 0x48, 0xcc, 0x64, 0x2b, 0x22,
              0x04);
KW_INTERFACE(IvxPopupMenu, IUnknown);

/* As IvxItemUI slot 14. */
/* clang-format off */
#define IvxMenu_METHODS(I) \
    /* 3 */ KW_METHOD(HRESULT, GetMenu)(KW_THIS_(I) uint32_t reason, IvxMenuSite* menu) KW_PURE
/* clang-format on */
#define IvxMenu_VTBL(I) IUnknown_VTBL(I) IvxMenu_METHODS(I)

/* {983654e4-10ea-48d9-8b40-2667c8647f33} */
KW_DEFINE_IID(IvxMenu, 0x983654e4, 0x10ea, 0x48d9, 0x8b, 0x40, 0x26, 0x67, 0xc8, 0x64, 0x7f, 0x33);
KW_INTERFACE(IvxMenu, IUnknown);

/* Slot 3 is IvxItemUI slot 12; commands pass by value. */
/* clang-format off */
#define IvxCommand_METHODS(I) \
    /* 3 */ KW_METHOD(HRESULT, InvokeCommand)(KW_THIS_(I) vxCmdID cmdID) KW_PURE \
    /* 4 */ KW_METHOD(HRESULT, UpdateUIItemCommand)(KW_THIS_(I) vxUIItemInfo* itemInfo) KW_PURE \
    /* 5 */ KW_METHOD(HRESULT, GetCommandState)(KW_THIS_(I) vxCmdID cmdID, uint32_t* state) KW_PURE \
    /* 6 */ KW_METHOD(HRESULT, SetCommandState)(KW_THIS_(I) vxCmdID cmdID, uint32_t newState, uint32_t* oldState) KW_PURE
/* clang-format on */
#define IvxCommand_VTBL(I) IUnknown_VTBL(I) IvxCommand_METHODS(I)

/* {89f2a0a9-2e9a-42dc-8c72-6203687e283e} */
KW_DEFINE_IID(IvxCommand, 0x89f2a0a9, 0x2e9a, 0x42dc, 0x8c, 0x72, 0x62, 0x03, 0x68, 0x7e, 0x28,
              0x3e);
KW_INTERFACE(IvxCommand, IUnknown);
