// IvxEnumItemUIAttributes: an enumerator of an item UI's attribute objects.
#pragma once

#include "IvxItemUIAttribute.h"
#include "Unknown.h"

// {8916edba-9ecf-4b75-8957-916caf1dca08}
KW_DEFINE_IID(IvxEnumItemUIAttributes, 0x8916edba, 0x9ecf, 0x4b75, 0x89, 0x57, 0x91, 0x6c, 0xaf,
              0x1d, 0xca, 0x08);

struct IvxEnumItemUIAttributes : public IUnknown {
    // As IvxEnumUnknown::Next; an element that is no attribute object is
    // handed out as null and still counted.
    virtual HRESULT Next(ULONG n, IvxItemUIAttribute** out, ULONG* fetched) = 0;  // 3
    virtual HRESULT Skip(ULONG n) = 0;                                            // 4
    virtual HRESULT Reset() = 0;                                                  // 5
    virtual HRESULT Clone(IvxEnumItemUIAttributes** out) = 0;                     // 6
};
