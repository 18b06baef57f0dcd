/* IvxEnumItemUIAttributes: an enumerator of an item UI's attribute objects. */
#pragma once

#include "IvxItemUIAttribute.h"
#include "Unknown.h"

/* Slots 3 to 6. Next works as IvxEnumUnknown's; an element that is no
 * attribute object is handed out as null and still counted. */
/* clang-format off */
#define IvxEnumItemUIAttributes_METHODS(I)                                                   \
    KW_METHOD(HRESULT, Next)(KW_THIS_(I) ULONG n, IvxItemUIAttribute** out, ULONG* fetched) \
        KW_PURE                                                                              \
    KW_METHOD(HRESULT, Skip)(KW_THIS_(I) ULONG n) KW_PURE                                    \
    KW_METHOD(HRESULT, Reset)(KW_THIS(I)) KW_PURE                                            \
    KW_METHOD(HRESULT, Clone)(KW_THIS_(I) IvxEnumItemUIAttributes** out) KW_PURE
/* clang-format on */
#define IvxEnumItemUIAttributes_VTBL(I) IUnknown_VTBL(I) IvxEnumItemUIAttributes_METHODS(I)

/* {8916edba-9ecf-4b75-8957-916caf1dca08} */
KW_DEFINE_IID(IvxEnumItemUIAttributes, 0x8916edba, 0x9ecf, 0x4b75, 0x89, 0x57, 0x91, 0x6c, 0xaf,
              0x1d, 0xca, 0x08);
KW_INTERFACE(IvxEnumItemUIAttributes, IUnknown);
