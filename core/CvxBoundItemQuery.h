// What FindBoundKWIM asks of the items it must choose between: an interface
// that some providers' items answer, {5736ade7-eb18-4774-891a-15c50460c57e},
// whose slot 4 gives an object whose slot 6 counts the item's entries. The
// interfaces belong to those providers; the core relies only on these two
// slots, and the placeholders keep them in place.
#pragma once

#include <cstdint>

#include "IvxOrv.h"

// {5736ade7-eb18-4774-891a-15c50460c57e}
KW_DEFINE_IID(IvxItemEntrySource, 0x5736ade7, 0xeb18, 0x4774, 0x89, 0x1a, 0x15, 0xc5, 0x04, 0x60,
              0xc5, 0x7e);

struct IvxItemEntrySource : public IUnknown {
    virtual HRESULT EntrySourceSlot3() = 0;
    // Slot 4: the object that counts the item's entries, with a reference.
    virtual HRESULT GetEntries(IUnknown** entries) = 0;
};

struct IvxItemEntries : public IUnknown {
    virtual HRESULT EntriesSlot3() = 0;
    virtual HRESULT EntriesSlot4() = 0;
    virtual HRESULT EntriesSlot5() = 0;
    // Slot 6, called with (0, 0, 1, &count).
    virtual HRESULT CountEntries(uintptr_t a, uintptr_t b, uint32_t c, uint32_t* count) = 0;
};

// Binds k in core and counts the bound item's entries through the two slots
// above; 0 when the bind gives no object, the object does not answer the
// interface or a call fails.
uint32_t CvxCountBoundItemEntries(IvxOrv8* core, const KWIM* k);
