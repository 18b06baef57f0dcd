// The aggregate item's methods that merge what all members return: view
// lists and view objects, UI attribute bits and attribute objects, and the
// display-children arrays. Counts come from members, so every size computed
// from them is checked before it is used.
#include <algorithm>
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

// Appends members' task-memory arrays to an output array and count, taking
// each member's array over: it becomes the output or is freed once copied. A
// null member array adds nothing, whatever its count. The first growth makes
// room for as many entries from every member as the growing one gives, later
// ones double (within bounds), so the output's block may hold more than its
// count. When the output cannot grow, the output keeps what it had,
// discard(array, count) drops what the member's entries hold, and
// E_OUTOFMEMORY comes back.
template <class T, class Count>
class TaskArrayAppender {
public:
    // output and outputCount may hold an array already; members is the
    // number of members that may append.
    TaskArrayAppender(T** output, Count* outputCount, size_t members)
        : output_(output),
          count_(outputCount),
          capacity_(*output != nullptr ? *outputCount : 0),
          members_(members) {}

    template <class Discard>
    HRESULT Append(T* memberArray, Count memberCount, Discard&& discard) {
        if (memberArray == nullptr || memberCount == 0) {
            kwTaskMemFree(memberArray);
            return S_OK;
        }
        if (*output_ == nullptr) {
            *output_ = memberArray;
            *count_ = memberCount;
            capacity_ = memberCount;
            return S_OK;
        }
        const uint64_t total = uint64_t{*count_} + memberCount;
        if (total > capacity_ && !Grow(total, memberCount)) {
            discard(memberArray, memberCount);
            kwTaskMemFree(memberArray);
            return E_OUTOFMEMORY;
        }
        std::memcpy(*output_ + *count_, memberArray, size_t{memberCount} * sizeof(T));
        kwTaskMemFree(memberArray);
        *count_ = static_cast<Count>(total);
        return S_OK;
    }

    HRESULT Append(T* memberArray, Count memberCount) {
        return Append(memberArray, memberCount, [](T*, Count) {});
    }

private:
    // Room for at least total entries; false when that does not fit or the
    // heap has none.
    bool Grow(uint64_t total, Count memberCount) {
        uint32_t bytes = 0;
        if (total > std::numeric_limits<Count>::max() || !ByteSize<T>(total, &bytes)) {
            return false;
        }
        // What is hoped for beyond total is at most total again or 64 KiB.
        const uint64_t hoped = grown_ ? capacity_ * 2 : uint64_t{memberCount} * members_;
        const uint64_t bound = total + std::max<uint64_t>(total, kHopedBytes / sizeof(T));
        uint64_t room = std::max(total, std::min(hoped, bound));
        uint32_t roomBytes = 0;
        if (room > std::numeric_limits<Count>::max() || !ByteSize<T>(room, &roomBytes)) {
            room = total;
            roomBytes = bytes;
        }
        void* grown = kwTaskMemRealloc(*output_, roomBytes);
        if (grown == nullptr) {
            return false;
        }
        *output_ = static_cast<T*>(grown);
        capacity_ = room;
        grown_ = true;
        return true;
    }

    static constexpr uint64_t kHopedBytes = 64 * 1024;

    T** output_;
    Count* count_;
    uint64_t capacity_;  // entries the output's block holds
    size_t members_;
    bool grown_ = false;
};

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
    TaskArrayAppender<vxViewData, uint32_t> merged(viewList, count, members->ItemUIs().size());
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
        if (merged.Append(memberList, memberCount) == E_OUTOFMEMORY) {
            return E_OUTOFMEMORY;
        }
    }
    return S_OK;
}

// Every member's views count, whatever its result; counts that do not fit
// give no views and E_OUTOFMEMORY.
HRESULT CvxAggregateItemUI::GetViews(vxViewType whichOnes, IvxItemView*** views, UINT* count) {
    if (views == nullptr || count == nullptr) {
        return E_POINTER;
    }
    *views = nullptr;
    *count = 0;
    const auto members = Snapshot();
    IvxItemView** gathered = nullptr;
    UINT gatheredCount = 0;
    TaskArrayAppender<IvxItemView*, UINT> merged(&gathered, &gatheredCount,
                                                 members->ItemUIs3().size());
    for (IvxItemUI3* m : members->ItemUIs3()) {
        IvxItemView** memberViews = nullptr;
        UINT memberCount = 0;
        Traced<vxTrace::GetViews>(m, whichOnes, &memberViews, &memberCount);
        uint32_t bytes = 0;
        if (memberViews != nullptr &&
            !ByteSize<IvxItemView*>(uint64_t{gatheredCount} + memberCount, &bytes)) {
            kwTaskMemFree(memberViews);
            kwTaskMemFree(gathered);
            return E_OUTOFMEMORY;
        }
        if (merged.Append(memberViews, memberCount) == E_OUTOFMEMORY) {
            kwTaskMemFree(gathered);
            return E_OUTOFMEMORY;
        }
    }
    *views = gathered;
    *count = gatheredCount;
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
    TaskArrayAppender<uintptr_t, ULONG> merged(children, count, members->ItemUIs2().size());
    for (IvxItemUI2* m : members->ItemUIs2()) {
        uintptr_t* memberChildren = nullptr;
        ULONG memberCount = 0;
        const HRESULT hr = Timed("IvxItemUI::_GetDisplayChildren", m, [&] {
            return m->_GetDisplayChildren(&memberChildren, &memberCount);
        });
        if (SUCCEEDED(hr) && merged.Append(memberChildren, memberCount) == E_OUTOFMEMORY) {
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

// Merges the display-children objects of the members (at most members) that
// call gives, into what the caller passes. result starts as none and becomes
// S_OK when a member answers exactly S_OK.
template <class Walk>
static HRESULT MergeDisplayObjects(IvxsObject*** list, ULONG* count, size_t members, HRESULT none,
                                   Walk&& walk) {
    HRESULT result = none;
    HRESULT failure = S_OK;
    TaskArrayAppender<IvxsObject*, ULONG> merged(list, count, members);
    walk([&](auto&& call) {
        if (failure != S_OK) {
            return;
        }
        IvxsObject** memberList = nullptr;
        ULONG memberCount = 0;
        const HRESULT hr = call(&memberList, &memberCount);
        if (SUCCEEDED(hr)) {
            failure = merged.Append(memberList, memberCount, &ReleaseObjects);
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
    return MergeDisplayObjects(list, count, members->ItemUIs2().size(), S_FALSE, [&](auto&& each) {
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
    return MergeDisplayObjects(currentList, currentCount, members->ItemUIs2().size(), E_NOTIMPL,
                               [&](auto&& each) {
                                   for (const CvxAggregateMember& entry : members->Entries()) {
                                       if (entry.v2 == nullptr) {
                                           continue;
                                       }
                                       each([&](IvxsObject*** memberList, ULONG* memberCount) {
                                           return Traced<vxTrace::GetAsyncDisplayChildrenAsObjects>(
                                               entry.v2, entry.v5, memberList, memberCount);
                                       });
                                   }
                               });
}
