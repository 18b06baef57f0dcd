/* The create-new wizard of an item: the kinds of new items it offers and the
 * steps that create one. The leading 32-bit words of the second version's
 * methods are context words that the aggregate item passes over. */
#pragma once

#include "IvxItemUI.h"

/* Slots 3-6. */
/* clang-format off */
#define IvxCreateNewWizard_METHODS(I) \
    /* 3 */ KW_METHOD(HRESULT, GetNewItemList)(KW_THIS_(I) vxsID classId, uint32_t* numItems, vxNewItem** ppNewItems) KW_PURE \
    /* 4 */ KW_METHOD(HRESULT, InitCreateNew)(KW_THIS_(I) GUID type, vxCreateCookie** createCookie, IvxCreateNewPage** firstPage) KW_PURE \
    /* 5 */ KW_METHOD(HRESULT, FinalizeCreateNew)(KW_THIS_(I) vxCreateCookie* createCookie, vxsID* createdObject) KW_PURE \
    /* 6 */ KW_METHOD(HRESULT, CancelCreateNew)(KW_THIS_(I) vxCreateCookie* createCookie) KW_PURE
/* clang-format on */
#define IvxCreateNewWizard_VTBL(I) IUnknown_VTBL(I) IvxCreateNewWizard_METHODS(I)

/* {9d370e12-5a3d-11d3-9e8f-006097b77fc1} */
KW_DEFINE_IID(IvxCreateNewWizard, 0x9d370e12, 0x5a3d, 0x11d3, 0x9e, 0x8f, 0x00, 0x60, 0x97, 0xb7,
              0x7f, 0xc1);
KW_INTERFACE(IvxCreateNewWizard, IUnknown);

/* Slots 7-9. FinalizeCreateNew2 stores the created object's ID as created's
 * primary GUID and completes that moniker. */
/* clang-format off */
#define IvxCreateNewWizard2_METHODS(I) \
    /* 7 */ KW_METHOD(HRESULT, InitCreateNew2)(KW_THIS_(I) uint32_t context, REFGUID type, vxCreateCookie** createCookie, IvxCreateNewPage** firstPage) KW_PURE \
    /* 8 */ KW_METHOD(HRESULT, FinalizeCreateNew2)(KW_THIS_(I) uint32_t context, uint32_t flags, vxCreateCookie* createCookie, KWIM* created) KW_PURE \
    /* 9 */ KW_METHOD(HRESULT, CancelCreateNew2)(KW_THIS_(I) uint32_t context, vxCreateCookie* createCookie) KW_PURE
/* clang-format on */
#define IvxCreateNewWizard2_VTBL(I) IvxCreateNewWizard_VTBL(I) IvxCreateNewWizard2_METHODS(I)

/* {fbf64f2c-3a38-47fc-8203-265c50e2cbb4} */
KW_DEFINE_IID(IvxCreateNewWizard2, 0xfbf64f2c, 0x3a38, 0x47fc, 0x82, 0x03, 0x26, 0x5c, 0x50, 0xe2,
              0xcb, 0xb4);
KW_INTERFACE(IvxCreateNewWizard2, IvxCreateNewWizard);
