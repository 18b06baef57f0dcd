// The aggregate item's methods that merge what all members return: view
// lists and view objects, UI attribute bits and attribute objects, and the
// display-children arrays. Counts come from members, so every size computed
// from them is checked before it is used.
#include <algorithm>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include "IvxEnumItemUIAttributes.h"
#include "IvxsObject.h"
#include "aggregate/CvxAggregateItemUI.h"
#include "aggregate/TracedCalls.h"
#include "runtime/com/Enumerators.h"
#include "runtime/com/TaskMemory.h"

namespace {

// Whether n entries of T fit one task-memory block (the task allocator's
// sizes are 32-bit).
template <class T>
bool FitsBlock(uint64_t n) {
    return n <= std::numeric_limits<uint32_t>::max() / sizeof(T);
}

// Frees a member's block without dropping its entries: what a failing
// member leaves is not taken to carry references.
template <class Array>
void FreeBlockAlone(Array& member) {
    *member.Count() = 0;  // the block then holds no entries to drop
    member.Reset();
}

// Drops a member's array that is not merged. A count no task-memory block
// could hold is not believed: the block goes alone, since dropping that many
// entries would read past its end.
template <class Array>
void Discard(Array& member) {
    if (FitsBlock<std::remove_pointer_t<decltype(member.data())>>(member.size())) {
        member.Reset();
    } else {
        FreeBlockAlone(member);
    }
}

// The host's view interface is known here by its name alone; like every
// interface it begins with IUnknown's methods, through which its reference
// goes.
void ReleaseView(IvxItemView** view) noexcept {
    kwReleaseInterface(reinterpret_cast<IUnknown**>(view));
}
using ViewArray = CkwTaskMemArray<IvxItemView*, ReleaseView>;

// Merges members' task-memory arrays, each held in an Array (a
// CkwTaskMemArray), in member order: a member's array becomes the merged one
// when there is none yet, otherwise its entries are appended and its block
// freed. The first growth makes room for as many entries from every member
// as the growing one gives, later ones double (within bounds), so the
// merged block may hold more than its count.
//
// The merge appends to the array a caller passes (null for none), which gets
// the merged array back when the merge ends, whatever ends it (a failure, a
// member's exception), if the merge holds one; or it holds its own result,
// which Detach hands out and the merge's end otherwise drops.
template <class Array>
class MergedArray {
    using Entry = std::remove_pointer_t<decltype(std::declval<Array&>().data())>;

public:
    // members is the number of members that may append.
    explicit MergedArray(size_t members) : members_(members) {}
    MergedArray(Entry** array, ULONG* count, size_t members)
        : array_(array), count_(count), members_(members) {
        if (*array != nullptr) {
            *merged_.Out() = *array;
            *merged_.Count() = *count;
        }
    }
    MergedArray(const MergedArray&) = delete;
    MergedArray& operator=(const MergedArray&) = delete;
    ~MergedArray() {
        if (array_ != nullptr && merged_.data() != nullptr) {
            merged_.Detach(array_, count_);
        }
    }

    // Takes member's array over. False when the merged array cannot grow:
    // it keeps what it had and member's entries are dropped (Discard).
    bool Append(Array&& member) {
        const ULONG added = member.size();
        if (!merged_.Append(std::move(member), [&](size_t total) { return Room(total, added); })) {
            Discard(member);
            return false;
        }
        return true;
    }

    ULONG size() const { return merged_.size(); }
    template <class Size>
    void Detach(Entry** array, Size* count) {
        merged_.Detach(array, count);
    }

private:
    // The room to make for total entries, added of them from the growing
    // member: what is hoped for beyond total is at most total again or
    // 64 KiB; total alone when that does not fit.
    size_t Room(size_t total, ULONG added) {
        const uint64_t hoped =
            grown_ ? uint64_t{merged_.capacity()} * 2 : uint64_t{added} * members_;
        const uint64_t bound = total + std::max<uint64_t>(total, kHopedBytes / sizeof(Entry));
        const uint64_t room = std::max<uint64_t>(total, std::min(hoped, bound));
        grown_ = true;
        return FitsBlock<Entry>(room) ? static_cast<size_t>(room) : total;
    }

    static constexpr uint64_t kHopedBytes = 64 * 1024;

    Array merged_;
    Entry** array_ = nullptr;  // the caller's array and count, or null
    ULONG* count_ = nullptr;
    size_t members_;
    bool grown_ = false;
};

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
    MergedArray<CkwTaskMemArray<vxViewData>> merged(viewList, count, members->ItemUIs().size());
    for (IvxItemUI* m : members->ItemUIs()) {
        if (m == nullptr) {
            continue;
        }
        CkwTaskMemArray<vxViewData> memberList;
        const HRESULT hr =
            Traced<vxTrace::GetViewList>(m, reason, memberList.Count(), memberList.Out());
        if (SUCCEEDED(hr) && !merged.Append(std::move(memberList))) {
            return E_OUTOFMEMORY;
        }
    }
    return S_OK;
}

// Every member's views count, whatever its result; counts that do not fit
// give no views and E_OUTOFMEMORY, the views gathered being released.
HRESULT CvxAggregateItemUI::GetViews(vxViewType whichOnes, IvxItemView*** views, UINT* count) {
    if (views == nullptr || count == nullptr) {
        return E_POINTER;
    }
    *views = nullptr;
    *count = 0;
    const auto members = Snapshot();
    MergedArray<ViewArray> merged(members->ItemUIs3().size());
    for (IvxItemUI3* m : members->ItemUIs3()) {
        ViewArray memberViews;
        Traced<vxTrace::GetViews>(m, whichOnes, memberViews.Out(), memberViews.Count());
        if (memberViews.data() != nullptr &&
            !FitsBlock<IvxItemView*>(uint64_t{merged.size()} + memberViews.size())) {
            Discard(memberViews);
            return E_OUTOFMEMORY;
        }
        if (!merged.Append(std::move(memberViews))) {
            return E_OUTOFMEMORY;
        }
    }
    merged.Detach(views, count);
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
    MergedArray<CkwTaskMemArray<uintptr_t>> merged(children, count, members->ItemUIs2().size());
    for (IvxItemUI2* m : members->ItemUIs2()) {
        CkwTaskMemArray<uintptr_t> memberChildren;
        const HRESULT hr = Timed("IvxItemUI::_GetDisplayChildren", m, [&] {
            return m->_GetDisplayChildren(memberChildren.Out(), memberChildren.Count());
        });
        if (SUCCEEDED(hr) && !merged.Append(std::move(memberChildren))) {
            return E_OUTOFMEMORY;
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
    MergedArray<CkwInterfaceArray<IvxsObject>> merged(list, count, members);
    walk([&](auto&& call) {
        if (failure != S_OK) {
            return;
        }
        CkwInterfaceArray<IvxsObject> memberList;
        const HRESULT hr = call(memberList.Out(), memberList.Count());
        if (FAILED(hr)) {
            FreeBlockAlone(memberList);  // a failing member contributes nothing
        } else if (!merged.Append(std::move(memberList))) {
            failure = E_OUTOFMEMORY;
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
