// IvxEnumUnknown: an enumerator of objects, each handed out with a reference.
#pragma once

#include "Unknown.h"

// {8f4dea09-bedb-45cc-8ac1-6195432b8f63}
KW_DEFINE_IID(IvxEnumUnknown, 0x8f4dea09, 0xbedb, 0x45cc, 0x8a, 0xc1, 0x61, 0x95, 0x43, 0x2b, 0x8f,
              0x63);

struct IvxEnumUnknown : public IUnknown {
    // Up to n objects into out[0..n-1], each with one reference for the
    // caller; S_OK when n were given, S_FALSE when the end came first (and
    // for n > 0 at the end). fetched may be null.
    virtual HRESULT Next(ULONG n, IUnknown** out, ULONG* fetched) = 0;  // 3
    virtual HRESULT Skip(ULONG n) = 0;                                  // 4
    virtual HRESULT Reset() = 0;                                        // 5
    // A new enumerator over the same elements, starting at the first.
    virtual HRESULT Clone(IvxEnumUnknown** out) = 0;  // 6
};
