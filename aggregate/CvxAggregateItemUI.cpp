// The aggregate item object: its member snapshots, membership operations,
// interface-map entries, its own aggregated-item interfaces and its end.
#include "aggregate/CvxAggregateItemUI.h"

#include <algorithm>
#include <utility>

#include "IvxEnumUnknown.h"
#include "IvxProvider.h"
#include "IvxSecondaryItem.h"
#include "aggregate/CvxIconOverlayMgr.h"
#include "aggregate/TracedCalls.h"
#include "core/moniker/CKWIM.h"
#include "runtime/com/Enumerators.h"

namespace {

// Room kept in each list for the usual number of members.
constexpr size_t kReservedMembers = 8;

void ReleaseProvider(IvxProvider3* provider) {
    if (provider != nullptr) {
        provider->Release();
    }
}

// The secondary members as the enumerator hands them out: each element holds
// a reference, so the enumerator stays valid after a prune or the item's end.
using MemberList = std::vector<CkwAdapt<CkwComPtr<IUnknown>>>;

struct HeldUnknownExtractor {
    static void Extract(IUnknown** out, const CkwAdapt<CkwComPtr<IUnknown>>& element) {
        *out = CkwComAddRef(element.m_T.Get());
    }
};

using SecondaryEnumerator = CvxpEnumUnknownOnSTL<MemberList, HeldUnknownExtractor>;

}  // namespace

// ---------------------------------------------------------------------------
// CvxAggregateMembers

CvxAggregateMembers::~CvxAggregateMembers() {
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        if (it->unknown != nullptr) {
            it->unknown->Release();
        }
    }
}

std::unique_ptr<CvxAggregateMembers> CvxAggregateMembers::Copy() const {
    auto copy = std::make_unique<CvxAggregateMembers>();
    copy->entries_.reserve(std::max(kReservedMembers, entries_.size() + 1));
    for (const CvxAggregateMember& entry : entries_) {
        CkwComAddRef(entry.unknown);
        copy->entries_.push_back(entry);
    }
    copy->primaryItemUI = primaryItemUI;
    copy->hasCreateNewWizard = hasCreateNewWizard;
    copy->Rebuild();
    return copy;
}

void CvxAggregateMembers::Append(const CvxAggregateMember& member) {
    entries_.push_back(member);
    Rebuild();
}

void CvxAggregateMembers::RemoveMember(IUnknown* member) {
    const auto found = std::find_if(entries_.begin(), entries_.end(), [member](const auto& entry) {
        return entry.unknown == member;
    });
    if (found == entries_.end()) {
        return;
    }
    entries_.erase(found);
    Rebuild();
    member->Release();
}

std::vector<IUnknown*> CvxAggregateMembers::TakeMembers() {
    std::vector<IUnknown*> taken = std::move(members_);
    entries_.clear();
    Rebuild();
    return taken;
}

bool CvxAggregateMembers::Contains(IUnknown* member) const {
    return std::find(members_.begin(), members_.end(), member) != members_.end();
}

// Every list is derived from the entries, so removal by index keeps itemUIs
// aligned with members and leaves no pointer of a dropped member behind,
// whatever versions it answered and with whichever pointers.
void CvxAggregateMembers::Rebuild() {
    members_.clear();
    itemUIs_.clear();
    itemUIs2_.clear();
    itemUIs3_.clear();
    itemUIs4_.clear();
    itemUIs5_.clear();
    members_.reserve(kReservedMembers);
    itemUIs_.reserve(kReservedMembers);
    itemUIs2_.reserve(kReservedMembers);
    itemUIs3_.reserve(kReservedMembers);
    itemUIs4_.reserve(kReservedMembers);
    itemUIs5_.reserve(kReservedMembers);
    for (const CvxAggregateMember& entry : entries_) {
        members_.push_back(entry.unknown);
        itemUIs_.push_back(entry.v1);
        if (entry.v2 != nullptr) {
            itemUIs2_.push_back(entry.v2);
        }
        if (entry.v3 != nullptr) {
            itemUIs3_.push_back(entry.v3);
        }
        if (entry.v4 != nullptr) {
            itemUIs4_.push_back(entry.v4);
        }
        if (entry.v5 != nullptr) {
            itemUIs5_.push_back(entry.v5);
        }
    }
}

// ---------------------------------------------------------------------------
// Creation, membership

CvxMembersHold::CvxMembersHold(const CvxAggregateItemUI& item) : item_(&item) {
    item.readers_.fetch_add(1);
    members_ = item.current_.load();
}

CvxMembersHold::~CvxMembersHold() {
    if (item_ != nullptr && item_->readers_.fetch_sub(1) == 1) {
        item_->ReclaimRetired();
    }
}

CvxAggregateItemUI::CvxAggregateItemUI() : current_(new CvxAggregateMembers()) {
    vxInitKWIM(&kwim_);
}

CvxAggregateItemUI::~CvxAggregateItemUI() {
    delete overlayMgr_.load();
    ReclaimRetired();
    delete current_.load();
    vxClearKWIM(&kwim_);
}

void CvxAggregateItemUI::Init(CvxAggregateOwner* owner, const KWIM* kwim) {
    vxCopyKWIM(&kwim_, kwim);
    owner_.store(owner, std::memory_order_release);
}

void CvxAggregateItemUI::DetachOwner() { owner_.store(nullptr, std::memory_order_release); }

void CvxAggregateItemUI::Publish(std::unique_ptr<CvxAggregateMembers> next) {
    CvxAggregateMembers* replaced = current_.exchange(next.release());
    {
        std::lock_guard<std::mutex> lock(retiredLock_);
        retired_.push_back(replaced);
    }
    if (readers_.load() == 0) {
        ReclaimRetired();
    }
}

void CvxAggregateItemUI::ReclaimRetired() const {
    std::vector<CvxAggregateMembers*> unused;
    {
        std::lock_guard<std::mutex> lock(retiredLock_);
        if (readers_.load() != 0) {
            return;
        }
        unused.swap(retired_);
    }
    // Member references go outside the lock.
    for (CvxAggregateMembers* members : unused) {
        delete members;
    }
}

IUnknown* CvxAggregateItemUI::OwnerUnknown() const {
    CvxAggregateOwner* owner = Owner();
    return owner != nullptr ? owner->GetOwnerUnknown() : nullptr;
}

void CvxAggregateItemUI::AddItemUI(IUnknown* itemUI) {
    std::unique_ptr<CvxAggregateMembers> next = Snapshot()->Copy();
    if (next->Entries().empty()) {
        CkwComPtr<IvxCreateNewWizard> wizard(itemUI);
        next->hasCreateNewWizard = wizard.Get() != nullptr;
        CkwComPtr<IvxItemUI> primary(itemUI);
        next->primaryItemUI = primary.Get();
    }
    // The version pointers stay valid through the member's reference.
    CvxAggregateMember member;
    member.unknown = CkwComAddRef(itemUI);
    member.v1 = CkwComPtr<IvxItemUI>(itemUI).Get();
    member.v2 = CkwComPtr<IvxItemUI2>(itemUI).Get();
    member.v3 = CkwComPtr<IvxItemUI3>(itemUI).Get();
    member.v4 = CkwComPtr<IvxItemUI4>(itemUI).Get();
    member.v5 = CkwComPtr<IvxItemUI5>(itemUI).Get();
    next->Append(member);
    Publish(std::move(next));
    std::lock_guard<std::mutex> lock(pendingLock_);
    pendingBind_.push_back(itemUI);
}

void CvxAggregateItemUI::RemoveBoundProviders(std::set<IvxProvider*>& providers) {
    const auto members = Snapshot();
    for (IvxItemUI4* member : members->ItemUIs4()) {
        IvxProvider3* provider = nullptr;
        if (SUCCEEDED(member->GetProvider(&provider))) {
            // One provider object answers every version with one pointer.
            providers.erase(provider);
        }
        ReleaseProvider(provider);
    }
}

void CvxAggregateItemUI::PruneItemUIs() {
    const auto current = Snapshot();
    const std::vector<IUnknown*>& members = current->Members();
    if (members.size() < 2) {
        return;
    }
    // The members to drop; current keeps them alive meanwhile.
    std::vector<IUnknown*> dropped;
    // Publishes the drops decided so far, also when a member's direct call
    // throws: the members told NotifyRemoveItem are gone either way. The
    // drops apply to the latest members, so that a change that a member's
    // call-back made meanwhile stays.
    struct Commit {
        CvxAggregateItemUI* self;
        std::vector<IUnknown*>& dropped;
        ~Commit() {
            if (dropped.empty()) {
                return;
            }
            std::unique_ptr<CvxAggregateMembers> next = self->Snapshot()->Copy();
            for (IUnknown* member : dropped) {
                next->RemoveMember(member);
            }
            self->Publish(std::move(next));
            std::lock_guard<std::mutex> lock(self->pendingLock_);
            for (IUnknown* member : dropped) {
                std::erase(self->pendingBind_, member);
            }
        }
    } commit{this, dropped};

    IUnknown* const primary = members[0];
    for (size_t i = 1; i < members.size(); ++i) {
        CkwComPtr<IvxSecondaryItem> secondary(members[i]);
        if (secondary.Get() == nullptr || secondary->CheckMembership(&kwim_, primary) != S_FALSE) {
            continue;
        }
        if (CkwComPtr<IvxItemUI3> v3(members[i]); v3.Get() != nullptr) {
            v3->NotifyRemoveItem();
        }
        dropped.push_back(members[i]);
    }
}

int CvxAggregateItemUI::GetSecondaryCount() const {
    return static_cast<int>(Snapshot()->Members().size()) - 1;
}

HRESULT CvxAggregateItemUI::GetItemProvider(IUnknown* item, IvxProvider3** provider) const {
    const auto members = Snapshot();
    const std::vector<IvxItemUI*>& itemUIs = members->ItemUIs();
    IUnknown* object = item;
    const auto found = std::find_if(itemUIs.begin(), itemUIs.end(), [item](IvxItemUI* itemUI) {
        return static_cast<void*>(itemUI) == static_cast<void*>(item);
    });
    if (found != itemUIs.end() && item != nullptr) {
        IUnknown* member = members->Members()[static_cast<size_t>(found - itemUIs.begin())];
        object = member != nullptr ? member : item;
    }
    CkwComPtr<IvxItemUI4> v4(object);
    if (v4.Get() == nullptr) {
        return E_FAIL;
    }
    return v4->GetProvider(provider);
}

void CvxAggregateItemUI::FinalRelease() {
    // Nobody calls into an item whose count has reached 0: no call holds a
    // snapshot, and the last one holds the member references.
    ReclaimRetired();
    std::unique_ptr<CvxAggregateMembers> last(current_.exchange(new CvxAggregateMembers()));
    std::vector<IUnknown*> members = last->TakeMembers();
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
        IvxProvider3* provider = nullptr;
        try {
            GetItemProvider(*it, &provider);
        } catch (...) {
            // The lookup only names the provider in the trace: a member that
            // throws from it is still released, and so are the others.
            provider = nullptr;
        }
        Traced<vxTrace::FinalRelease>(*it, provider);
        ReleaseProvider(provider);
    }
}

// ---------------------------------------------------------------------------
// Interface-map entries

HRESULT CvxAggregateItemUI::QueryWizard(void** out) {
    *out = nullptr;
    if (!Snapshot()->hasCreateNewWizard) {
        return E_NOINTERFACE;
    }
    IvxCreateNewWizard2* wizard = this;
    wizard->AddRef();
    *out = wizard;
    return S_OK;
}

HRESULT CvxAggregateItemUI::_QueryCreateNewWizard(void* object, REFIID, void** out, uintptr_t) {
    return static_cast<CvxAggregateItemUI*>(object)->QueryWizard(out);
}

HRESULT CvxAggregateItemUI::_QueryCreateNewWizard2(void* object, REFIID, void** out, uintptr_t) {
    return static_cast<CvxAggregateItemUI*>(object)->QueryWizard(out);
}

HRESULT CvxAggregateItemUI::_QueryMembersEntry(void* object, REFIID iid, void** out, uintptr_t) {
    return static_cast<const CvxAggregateItemUI*>(object)->QueryMembers(iid, out);
}

HRESULT CvxAggregateItemUI::QueryMembers(REFIID iid, void** out) const {
    const auto members = Snapshot();
    for (IUnknown* member : members->Members()) {
        if (member != nullptr && member->QueryInterface(iid, out) == S_OK) {
            return S_OK;
        }
    }
    *out = nullptr;
    return S_FALSE;
}

// ---------------------------------------------------------------------------
// IvxAggregatedItem, IvxAggregatedItem2

HRESULT CvxAggregateItemUI::GetPrimaryItem(IUnknown** primary) {
    if (primary == nullptr) {
        return E_POINTER;
    }
    *primary = CkwComAddRef(Snapshot()->First());
    return *primary != nullptr ? S_OK : S_FALSE;
}

HRESULT CvxAggregateItemUI::EnumSecondaryItems(IvxEnumUnknown** items) {
    if (items == nullptr) {
        return E_POINTER;
    }
    const auto members = Snapshot();
    auto list = std::make_unique<MemberList>();
    for (size_t i = 1; i < members->Members().size(); ++i) {
        list->emplace_back(CkwComPtr<IUnknown>(members->Members()[i]));
    }
    CKWComObject<SecondaryEnumerator>* enumerator =
        CKWComObject<SecondaryEnumerator>::CreateInstanceOrThrow();
    enumerator->Init(list.release());
    *items = enumerator;
    return S_OK;
}
