// The aggregate item's create-new wizard, binding, command and persistence
// methods.
#include <iterator>
#include <memory>
#include <set>
#include <utility>

#include "IEnumKWIM.h"
#include "aggregate/CvxAggregateItemUI.h"
#include "aggregate/ForwardingRules.h"
#include "aggregate/TracedCalls.h"
#include "core/moniker/CKWIM.h"
#include "core/moniker/CvxpEnumKWIMOnSTL.h"

using namespace vxForwarding;

namespace {

// The types of the monikers under which an item whose primary has a
// create-new wizard is also known.
constexpr GUID kCreateNewAliasTypes[] = {
    {0x2914c7e3, 0x7e51, 0x4857, {0x8c, 0xc0, 0xa6, 0x06, 0x4b, 0x40, 0x6f, 0x76}},
    {0x76ebe674, 0x97a2, 0x4b83, {0x98, 0xcb, 0x38, 0x7d, 0x1b, 0x9e, 0x7c, 0x56}},
    {0xb5dbff19, 0x0c7f, 0x43d3, {0xbf, 0x59, 0xe9, 0x99, 0xfa, 0x12, 0xa9, 0x4c}},
    {0x2cfe91f2, 0xef48, 0x4df5, {0xae, 0x8f, 0xe0, 0x29, 0x80, 0xc1, 0xcf, 0xe3}},
    {0xdb0b6dc6, 0x4b48, 0x4da2, {0x9e, 0x8a, 0x84, 0x55, 0x85, 0xde, 0x4b, 0xbe}},
    {0xd40ef5eb, 0x564d, 0x4ed8, {0xac, 0xdb, 0xdc, 0xf2, 0xdd, 0xf5, 0x36, 0x0c}},
    {0x0becf518, 0xf440, 0x4c18, {0x93, 0x06, 0x30, 0x7c, 0x9d, 0xc2, 0x8d, 0xd5}},
    {0x8524f712, 0xef06, 0x44cc, {0x84, 0xcd, 0xd7, 0x17, 0x6e, 0x5e, 0xc8, 0x72}},
    {0x173e5372, 0xce57, 0x4352, {0x95, 0xae, 0xe2, 0x57, 0xa3, 0x60, 0x2d, 0x0d}},
    {0x43dc757e, 0x5a98, 0x45ec, {0xb6, 0x33, 0x37, 0x7d, 0xc4, 0x43, 0xc1, 0xc6}},
    {0x568434d2, 0x6001, 0x4a60, {0xbc, 0x35, 0x2c, 0x86, 0x9f, 0x4b, 0x71, 0x1b}},
    {0x28b0c7c8, 0xb204, 0x4c8c, {0x80, 0xa2, 0x40, 0x6c, 0x4f, 0xa4, 0x6b, 0x1f}},
    {0xab3a6122, 0xfc4b, 0x4d8d, {0x92, 0x8a, 0x34, 0xdb, 0xa1, 0x27, 0xf4, 0x5b}},
};
static_assert(sizeof(kCreateNewAliasTypes) == 13 * 16, "13 records of 16 bytes");

using AliasSet = std::set<CKWIM>;
using AliasEnumerator = CvxpEnumKWIMOnSTL<AliasSet>;

// Adds every moniker that aliases hands out (Next one at a time while it
// answers S_OK with one moniker) to set.
void Drain(IEnumKWIM* aliases, AliasSet& set) {
    CKWIM alias;
    ULONG fetched = 0;
    while (aliases->Next(1, &alias, &fetched) == S_OK && fetched == 1) {
        set.insert(alias);
        fetched = 0;
    }
}

}  // namespace

// --- Create-new wizard: the primary's, which the interface map guarantees

HRESULT CvxAggregateItemUI::GetNewItemList(vxsID classId, uint32_t* numItems,
                                           vxNewItem** ppNewItems) {
    CkwComPtr<IvxCreateNewWizard> wizard(Snapshot()->First());
    return wizard.Get() != nullptr
               ? Traced<vxTrace::GetNewItemList>(wizard.Get(), classId, numItems, ppNewItems)
               : E_UNEXPECTED;
}

HRESULT CvxAggregateItemUI::InitCreateNew(GUID type, vxCreateCookie** createCookie,
                                          IvxCreateNewPage** firstPage) {
    CkwComPtr<IvxCreateNewWizard> wizard(Snapshot()->First());
    return wizard.Get() != nullptr
               ? Traced<vxTrace::InitCreateNew>(wizard.Get(), type, createCookie, firstPage)
               : E_UNEXPECTED;
}

HRESULT CvxAggregateItemUI::FinalizeCreateNew(vxCreateCookie* createCookie, vxsID* createdObject) {
    CkwComPtr<IvxCreateNewWizard> wizard(Snapshot()->First());
    return wizard.Get() != nullptr
               ? Traced<vxTrace::FinalizeCreateNew>(wizard.Get(), createCookie, createdObject)
               : E_UNEXPECTED;
}

HRESULT CvxAggregateItemUI::CancelCreateNew(vxCreateCookie* createCookie) {
    CkwComPtr<IvxCreateNewWizard> wizard(Snapshot()->First());
    return wizard.Get() != nullptr ? Traced<vxTrace::CancelCreateNew>(wizard.Get(), createCookie)
                                   : E_UNEXPECTED;
}

HRESULT CvxAggregateItemUI::InitCreateNew2(uint32_t, REFGUID type, vxCreateCookie** createCookie,
                                           IvxCreateNewPage** firstPage) {
    return InitCreateNew(type, createCookie, firstPage);
}

// created gets the new object's ID (the null GUID when finalising failed)
// and is completed; the result is the finalising's.
HRESULT CvxAggregateItemUI::FinalizeCreateNew2(uint32_t, uint32_t, vxCreateCookie* createCookie,
                                               KWIM* created) {
    vxsID id = GUID_NULL;
    const HRESULT hr = FinalizeCreateNew(createCookie, &id);
    if (created != nullptr) {
        created->primary = id;
        if (CvxAggregateOwner* owner = Owner()) {
            owner->ResolveKWIM(created, false, nullptr);
        }
    }
    return hr;
}

HRESULT CvxAggregateItemUI::CancelCreateNew2(uint32_t, vxCreateCookie* createCookie) {
    return CancelCreateNew(createCookie);
}

// --- Binding

HRESULT CvxAggregateItemUI::GetBindingKWIM(KWIM* kwim) { return GetKWIM(kwim); }

// The union of the members' aliases and, with a wizard, the create-new
// aliases; S_FALSE with null when there are none.
HRESULT CvxAggregateItemUI::GetAliases(IEnumKWIM** aliases) {
    if (aliases == nullptr) {
        return E_POINTER;
    }
    auto set = std::make_unique<AliasSet>();
    const auto members = Snapshot();
    for (IUnknown* member : members->Members()) {
        CkwComPtr<IvxBindable> bindable(member);
        if (bindable.Get() == nullptr) {
            continue;
        }
        IEnumKWIM* raw = nullptr;
        Traced<vxTrace::GetAliases>(bindable.Get(), &raw, member);
        CkwComPtr<IEnumKWIM> memberAliases;
        memberAliases.Attach(raw);
        if (memberAliases.Get() != nullptr) {
            Drain(memberAliases.Get(), *set);
        }
    }
    if (members->hasCreateNewWizard) {
        for (const GUID& type : kCreateNewAliasTypes) {
            CKWIM alias;
            alias.primary = kwim_.primary;
            alias.secondary = type;
            set->insert(std::move(alias));
        }
    }
    *aliases = nullptr;
    if (set->empty()) {
        return S_FALSE;
    }
    CKWComObject<AliasEnumerator>* enumerator =
        CKWComObject<AliasEnumerator>::CreateInstanceOrThrow();
    enumerator->InitOwning(set.release());
    *aliases = enumerator;
    return S_OK;
}

// Tells the members added since the last call, detached first so that a
// member calling back finds nobody pending. Members pruned meanwhile are no
// longer in the snapshot and are skipped.
HRESULT CvxAggregateItemUI::BindingComplete() {
    std::vector<IUnknown*> pending;
    {
        std::lock_guard<std::mutex> lock(pendingLock_);
        pending.swap(pendingBind_);
    }
    const auto members = Snapshot();
    HRESULT result = S_FALSE;
    for (IUnknown* member : pending) {
        if (!members->Contains(member)) {
            continue;
        }
        CkwComPtr<IvxBindable> bindable(member);
        if (bindable.Get() != nullptr &&
            Traced<vxTrace::BindingComplete>(bindable.Get(), member) == S_OK) {
            result = S_OK;
        }
    }
    return result;
}

HRESULT CvxAggregateItemUI::ReBindingComplete() {
    HRESULT primary = S_FALSE;
    if (CkwComPtr<IvxBindable2> bindable(Snapshot()->First()); bindable.Get() != nullptr) {
        primary = Traced<vxTrace::ReBindingComplete>(bindable.Get());
    }
    const HRESULT added = BindingComplete();
    return primary == S_OK || added == S_OK ? S_OK : S_FALSE;
}

// --- Commands: every member asked for IvxCommand on each call

template <class F>
static HRESULT FirstCommandOk(const CvxAggregateMembers& members, F&& call) {
    return FirstOk(members.Members(), S_FALSE, [&](IUnknown* member) {
        CkwComPtr<IvxCommand> command(member);
        return command.Get() != nullptr ? call(command.Get(), member) : S_FALSE;
    });
}

HRESULT CvxAggregateItemUI::UpdateUIItemCommand(vxUIItemInfo* itemInfo) {
    return FirstCommandOk(*Snapshot(), [&](IvxCommand* command, IUnknown* member) {
        return Traced<vxTrace::UpdateUIItemCommand>(command, itemInfo, member);
    });
}

HRESULT CvxAggregateItemUI::GetCommandState(vxCmdID cmdID, uint32_t* state) {
    return FirstCommandOk(*Snapshot(), [&](IvxCommand* command, IUnknown* member) {
        return Traced<vxTrace::GetCommandState>(command, cmdID, state, member);
    });
}

HRESULT CvxAggregateItemUI::SetCommandState(vxCmdID cmdID, uint32_t newState, uint32_t* oldState) {
    return FirstCommandOk(*Snapshot(), [&](IvxCommand* command, IUnknown* member) {
        return Traced<vxTrace::SetCommandState>(command, cmdID, newState, oldState, member);
    });
}

// --- Persistence. A primary that owns persistence speaks for the item; else
// every member is asked in turn.

HRESULT CvxAggregateItemUI::OwnsPersistence() { return S_FALSE; }

HRESULT CvxAggregateItemUI::IsItemDirty() {
    const auto members = Snapshot();
    const std::span<IUnknown* const> list = members->Members();
    size_t next = 0;
    if (CkwComPtr<IvxPersistableItem2> primary(members->First()); primary.Get() != nullptr) {
        const HRESULT owns = primary->OwnsPersistence();
        if (Traced<vxTrace::IsItemDirty>(primary.Get(), list[0]) == S_OK) {
            return S_OK;
        }
        if (owns == S_OK) {
            return S_FALSE;
        }
        next = 1;
    }
    for (size_t i = next; i < list.size(); ++i) {
        CkwComPtr<IvxPersistableItem> item(list[i]);
        if (item.Get() != nullptr && Traced<vxTrace::IsItemDirty>(item.Get(), list[i]) == S_OK) {
            return S_OK;
        }
    }
    return S_FALSE;
}

// The primary first (it speaks for the item when it owns persistence), then
// every other member that answers Rest; the last failure wins.
template <class Row, class Rest>
HRESULT CvxAggregateItemUI::PersistEach() {
    const auto members = Snapshot();
    const std::span<IUnknown* const> list = members->Members();
    HRESULT result = S_OK;
    size_t next = 0;
    if (CkwComPtr<IvxPersistableItem2> primary(members->First()); primary.Get() != nullptr) {
        const HRESULT owns = primary->OwnsPersistence();
        if (const HRESULT hr = Traced<Row>(primary.Get(), list[0]); FAILED(hr)) {
            result = hr;
        }
        if (owns == S_OK) {
            return result;
        }
        next = 1;
    }
    for (size_t i = next; i < list.size(); ++i) {
        CkwComPtr<Rest> item(list[i]);
        if (item.Get() == nullptr) {
            continue;
        }
        if (const HRESULT hr = Traced<Row>(item.Get(), list[i]); FAILED(hr)) {
            result = hr;
        }
    }
    return result;
}

HRESULT CvxAggregateItemUI::CommitItem() {
    return PersistEach<vxTrace::CommitItem, IvxPersistableItem>();
}

// Only members with IvxPersistableItem2 are reverted.
HRESULT CvxAggregateItemUI::RevertItem() {
    return PersistEach<vxTrace::RevertItem, IvxPersistableItem2>();
}
