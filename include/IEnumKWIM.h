// The moniker enumerator interface: lists of item monikers cross interfaces
// as objects that the receiver pulls the monikers out of.
#pragma once

#include "KWIM.h"
#include "Unknown.h"

// {827d9992-2923-4779-8f59-4282fe78d4f5}
KW_DEFINE_IID(IEnumKWIM, 0x827d9992, 0x2923, 0x4779, 0x8f, 0x59, 0x42, 0x82, 0xfe, 0x78, 0xd4,
              0xf5);

// Slots 3 to 6 after IUnknown. Next copies into the caller's records the way
// the moniker copy does, freeing what they held, so out must point to n valid
// (at least cleared) monikers; fetched may be null. How many come back and
// which result says so differs between enumerators: callers loop until
// fetched is 0.
struct IEnumKWIM : public IUnknown {
    virtual HRESULT Next(ULONG n, KWIM* out, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG n) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumKWIM** out) = 0;
};
