// Counting a bound item's entries for FindBoundKWIM.
#include "core/CvxBoundItemQuery.h"

#include "core/moniker/CKWIM.h"
#include "runtime/com/ComObject.h"

uint32_t CvxCountBoundItemEntries(IvxOrv8* core, const KWIM* k) {
    CKWIM copy(*k);
    IUnknown* bound = nullptr;
    if (FAILED(core->BindToItem(&copy, &bound)) || bound == nullptr) {
        return 0;
    }
    CkwComPtr<IUnknown> item;
    item.Attach(bound);
    CkwComPtr<IvxItemEntrySource> source{item.Get()};
    if (!source) {
        return 0;
    }
    IUnknown* object = nullptr;
    if (FAILED(source->GetEntries(&object)) || object == nullptr) {
        return 0;
    }
    CkwComPtr<IUnknown> held;
    held.Attach(object);
    uint32_t count = 0;
    // The counting object is used as the interface the slot belongs to,
    // without a query, as the items that offer it expect.
    if (FAILED(static_cast<IvxItemEntries*>(object)->CountEntries(0, 0, 1, &count))) {
        return 0;
    }
    return count;
}
