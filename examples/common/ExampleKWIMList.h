// A moniker enumerator over a fixed list, for the C++ examples. The monikers
// it gives carry no host and no further GUIDs, so a caller frees nothing.
#pragma once

#include <vxorv/IEnumKWIM.h>

#include "ExampleObjects.h"
#include "ExampleProvider.h"

inline void ExampleCopyKWIM(const KWIM& item, KWIM* out) { *out = item; }

using ExampleKWIMList = ExampleEnumerator<IEnumKWIM, KWIM, KWIM, ExampleCopyKWIM>;

// An example item's moniker: no host, the item's GUID and number, the
// example item type.
inline KWIM ExampleItemMoniker(uint8_t number) {
    KWIM k{};
    k.cbSize = KWIM_CBSIZE;
    k.primary = EXAMPLE_ITEM_ID(number);
    k.number = number;
    k.secondary = EXAMPLE_ITEM_CLASS;
    return k;
}
