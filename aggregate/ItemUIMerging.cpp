// The aggregate item's methods that merge what all members return: view
// lists and view objects, UI attribute bits and attribute objects, and the
// display-children arrays. Counts come from members, so every size computed
// from them is checked before it is used.
#include <cstring>
#include <limits>
#include <vector>

#include "IvxEnumItemUIAttributes.h"
#include "IvxsObject.h"
#include "aggregate/CvxAggregateItemUI.h"
#include "aggregate/TracedCalls.h"
#include "runtime/com/Enumerators.h"
#include "runtime/com/TaskMemory.h"

namespace {

// The byte size of count elements of T, or false when it does not fit the
// task allocator's 32-bit sizes.
template <class T>
bool ByteSize(uint64_t count, uint32_t* bytes) {
    const uint64_t size = count * sizeof(T);
    if (count > std::numeric_limits<uint32_t>::max() / sizeof(T) ||
        size > std::numeric_limits<uint32_t>::max()) {
        return false;
    }
    *bytes = static_cast<uint32_t>(size);
    return true;
}

// Appends a member's task-memory array of memberCount entries to the output
// array and count, and takes the member's array over (it is freed or becomes
// the output). A null member array adds nothing, whatever its count. When the
// output cannot grow, the output keeps what it had, discard(array, count)
// drops what the member's entries hold, and E_OUTOFMEMORY comes back.
template <class T, class Count, class Discard>
HRESULT AppendTaskArray(T** output, Count* outputCount, T* memberArray, Count memberCount,
                        Discard&& discard) {
    if (memberArray == nullptr || memberCount == 0) {
        kwTaskMemFree(memberArray);
        return S_OK;
    }
    if (*output == nullptr) {
        *output = memberArray;
        *outputCount = memberCount;
        return S_OK;
    }
    const uint64_t total = uint64_t{*outputCount} + memberCount;
    uint32_t bytes = 0;
    void* grown = nullptr;
    if (total <= std::numeric_limits<Count>::max() && ByteSize<T>(total, &bytes)) {
        grown = kwTaskMemRealloc(*output, bytes);
    }
    if (grown == nullptr) {
        discard(memberArray, memberCount);
        kwTaskMemFree(memberArray);
        return E_OUTOFMEMORY;
    }
    T* merged = static_cast<T*>(grown);
    std::memcpy(merged + *outputCount, memberArray, size_t{memberCount} * sizeof(T));
    kwTaskMemFree(memberArray);
    *output = merged;
    *outputCount = static_cast<Count>(total);
    return S_OK;
}

template <class T, class Count>
HRESULT AppendTaskArray(T** output, Count* outputCount, T* memberArray, Count memberCount) {
    return AppendTaskArray(output, outputCount, memberArray, memberCount, [](T*, Count) {});
}

// The objects of an array that could not be merged: their references go.
void ReleaseObjects(IvxsObject** objects, ULONG count) {
    for (ULONG i = 0; i < count; ++i) {
        if (objects[i] != nullptr) {
            objects[i]->Release();
        }
    }
}

using AttributeList = std::vector<CkwAdapt<CkwComPtr<IvxItemUIAttribute>>>;
using AttributeEnumerator = CvxpEnumItemUIAttributeOnSTL<AttributeList>;

}  // namespace

HRESULT CvxAggregateItemUI::GetViewList(uint32_t reason, uint32_t* count, vxViewData** viewList) {
    if (count == nullptr || viewList == nullptr) {
        return E_POINTER;
    }
    *count = 0;
    *viewList = nullptr;
    const auto members = Snapshot();
    for (IvxItemUI* m : members->ItemUIs()) {
        if (m == nullptr) {
            continue;
        }
        uint32_t memberCount = 0;
        vxViewData* memberList = nullptr;
        const HRESULT hr = Traced<vxTrace::GetViewList>(m, reason, &memberCount, &memberList);
        if (FAILED(hr)) {
            kwTaskMemFree(memberList);
            continue;
        }
        if (AppendTaskArray(viewList, count, memberList, memberCount) == E_OUTOFMEMORY) {
            return E_OUTOFMEMORY;
        }
    }
    return S_OK;
}

HRESULT CvxAggregateItemUI::GetViews(vxViewType whichOnes, IvxItemView*** views, UINT* count) {
    if (views == nullptr || count == nullptr) {
        return E_POINTER;
    }
    *views = nullptr;
    *count = 0;
    std::vector<IvxItemView*> gathered;
    gathered.reserve(8);
    const auto members = Snapshot();
    for (IvxItemUI3* m : members->ItemUIs3()) {
        IvxItemView** memberViews = nullptr;
        UINT memberCount = 0;
        Traced<vxTrace::GetViews>(m, whichOnes, &memberViews, &memberCount);
        uint32_t bytes = 0;
        if (memberViews != nullptr &&
            !ByteSize<IvxItemView*>(uint64_t{gathered.size()} + memberCount, &bytes)) {
            kwTaskMemFree(memberViews);
            return E_OUTOFMEMORY;
        }
        if (memberViews != nullptr) {
            gathered.insert(gathered.end(), memberViews, memberViews + memberCount);
        }
        kwTaskMemFree(memberViews);
    }
    if (gathered.empty()) {
        return S_OK;
    }
    uint32_t bytes = 0;
    void* array = nullptr;
    if (ByteSize<IvxItemView*>(gathered.size(), &bytes)) {
        array = kwTaskMemAlloc(bytes);
    }
    if (array == nullptr) {
        return E_OUTOFMEMORY;
    }
    std::memcpy(array, gathered.data(), bytes);
    *views = static_cast<IvxItemView**>(array);
    *count = static_cast<UINT>(gathered.size());
    return S_OK;
}

HRESULT CvxAggregateItemUI::GetUIAttrib(uint32_t* uiAttrib) {
    if (uiAttrib == nullptr) {
        return E_POINTER;
    }
    *uiAttrib = 0;
    const auto members = Snapshot();
    for (IvxItemUI* m : members->ItemUIs()) {
        if (m == nullptr) {
            continue;
        }
        uint32_t bits = 0;
        if (SUCCEEDED(Traced<vxTrace::GetUIAttrib>(m, &bits))) {
            *uiAttrib |= bits;
        }
    }
    return S_OK;
}

// A null enumerator when no member gives an attribute.
HRESULT CvxAggregateItemUI::GetItemUIAttributes(IvxEnumItemUIAttributes** attributes) {
    if (attributes == nullptr) {
        return E_POINTER;
    }
    auto gathered = std::make_unique<AttributeList>();
    gathered->reserve(1);
    const auto members = Snapshot();
    for (IvxItemUI4* m : members->ItemUIs4()) {
        CkwComPtr<IvxEnumItemUIAttributes> enumerator;
        IvxEnumItemUIAttributes* raw = nullptr;
        Traced<vxTrace::GetItemUIAttributes>(m, &raw);
        enumerator.Attach(raw);
        if (enumerator.Get() == nullptr) {
            continue;
        }
        for (;;) {
            IvxItemUIAttribute* attribute = nullptr;
            ULONG fetched = 0;
            const HRESULT hr = enumerator->Next(1, &attribute, &fetched);
            CkwComPtr<IvxItemUIAttribute> held;
            held.Attach(attribute);
            if (hr != S_OK) {
                break;
            }
            gathered->emplace_back(held);
        }
    }
    *attributes = nullptr;
    if (gathered->empty()) {
        return S_OK;
    }
    CKWComObject<AttributeEnumerator>* enumerator =
        CKWComObject<AttributeEnumerator>::CreateInstanceOrThrow();
    enumerator->Init(gathered.release());
    *attributes = enumerator;
    return S_OK;
}

// Appends to what the caller passes; S_FALSE, outputs untouched, without
// IvxItemUI2 members. Called direct: a member's exception passes on.
HRESULT CvxAggregateItemUI::_GetDisplayChildren(uintptr_t** children, ULONG* count) {
    const auto members = Snapshot();
    if (members->ItemUIs2().empty()) {
        return S_FALSE;
    }
    if (children == nullptr || count == nullptr) {
        return E_POINTER;
    }
    HRESULT result = S_FALSE;
    for (IvxItemUI2* m : members->ItemUIs2()) {
        uintptr_t* memberChildren = nullptr;
        ULONG memberCount = 0;
        const HRESULT hr = Timed("IvxItemUI::_GetDisplayChildren", m, [&] {
            return m->_GetDisplayChildren(&memberChildren, &memberCount);
        });
        if (SUCCEEDED(hr) &&
            AppendTaskArray(children, count, memberChildren, memberCount) == E_OUTOFMEMORY) {
            return E_OUTOFMEMORY;
        }
        if (FAILED(hr)) {
            kwTaskMemFree(memberChildren);
        }
        if (hr == S_OK) {
            result = S_OK;
        }
    }
    return result;
}

// Merges the display-children objects of the members that call gives, into
// what the caller passes. result starts as none and becomes S_OK when a
// member answers exactly S_OK.
template <class Walk>
static HRESULT MergeDisplayObjects(IvxsObject*** list, ULONG* count, HRESULT none, Walk&& walk) {
    HRESULT result = none;
    HRESULT failure = S_OK;
    walk([&](auto&& call) {
        if (failure != S_OK) {
            return;
        }
        IvxsObject** memberList = nullptr;
        ULONG memberCount = 0;
        const HRESULT hr = call(&memberList, &memberCount);
        if (SUCCEEDED(hr)) {
            failure = AppendTaskArray(list, count, memberList, memberCount, &ReleaseObjects);
        } else {
            // A failing member contributes nothing; the array it left goes.
            kwTaskMemFree(memberList);
        }
        if (hr == S_OK) {
            result = S_OK;
        }
    });
    return failure != S_OK ? failure : result;
}

HRESULT CvxAggregateItemUI::GetDisplayChildrenAsObjects(IvxsObject*** list, ULONG* count) {
    const auto members = Snapshot();
    if (members->ItemUIs2().empty()) {
        return S_FALSE;
    }
    if (list == nullptr || count == nullptr) {
        return E_POINTER;
    }
    return MergeDisplayObjects(list, count, S_FALSE, [&](auto&& each) {
        for (IvxItemUI2* m : members->ItemUIs2()) {
            each([&](IvxsObject*** memberList, ULONG* memberCount) {
                return Traced<vxTrace::GetDisplayChildrenAsObjects>(
                    m, static_cast<IvxItemUI5*>(nullptr), memberList, memberCount);
            });
        }
    });
}

HRESULT CvxAggregateItemUI::GetAsyncDisplayChildrenAsObjects(IvxsObject*** currentList,
                                                             ULONG* currentCount) {
    const auto members = Snapshot();
    if (members->ItemUIs2().empty()) {
        return E_NOTIMPL;
    }
    if (currentList == nullptr || currentCount == nullptr) {
        return E_POINTER;
    }
    return MergeDisplayObjects(currentList, currentCount, E_NOTIMPL, [&](auto&& each) {
        for (const CvxAggregateMember& entry : members->Entries()) {
            if (entry.v2 == nullptr) {
                continue;
            }
            each([&](IvxsObject*** memberList, ULONG* memberCount) {
                return Traced<vxTrace::GetAsyncDisplayChildrenAsObjects>(entry.v2, entry.v5,
                                                                         memberList, memberCount);
            });
        }
    });
}
