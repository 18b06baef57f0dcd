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
#include "runtime/com/CkwCalleeLists.h"
#include "runtime/com/Enumerators.h"

namespace {

// Accepts null, because a member's lookup can fail or throw and leave the callers without a
// provider.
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

constinit const CvxAggregateMembers CvxMembersHold::kNone;

// Gathered before the allocation, since the block's size and the start of every typed list follow
// from these numbers.
struct CvxAggregateMembers::Counts {
    uint32_t members = 0;
    uint32_t typed[4] = {};  // members answering IvxItemUI2..5
};

CvxAggregateMembers::CvxAggregateMembers(const Counts& counts) : count_(counts.members) {
    // Running sums: typed counts {1, 2, 0, 0} give typedStart_ {0, 1, 3, 3, 3}. An empty list has
    // equal start and end, and typedStart_[4] is the total, behind which the entries begin.
    for (size_t v = 0; v < 4; ++v) {
        typedStart_[v + 1] = typedStart_[v] + counts.typed[v];
    }
}

std::unique_ptr<CvxAggregateMembers> CvxAggregateMembers::Make(const Counts& counts) {
    const size_t typed = counts.typed[0] + counts.typed[1] + counts.typed[2] + counts.typed[3];
    // Two members with three typed pointers need the object, 2 * 2 + 3 = 7 pointers, two entries
    // and two flags. The parts follow one another by falling alignment, so no padding has to be
    // counted.
    const size_t bytes = sizeof(CvxAggregateMembers) +
                         (2 * counts.members + typed) * sizeof(void*) +
                         counts.members * (sizeof(CvxAggregateMember) + sizeof(bool));
    // Make leaves the lists and flags behind the object unwritten, so Fill must run before the
    // value is read or destroyed. The class's own operator delete frees the block without a size,
    // as sizeof the class would be too small.
    return std::unique_ptr<CvxAggregateMembers>(new (::operator new(bytes))
                                                    CvxAggregateMembers(counts));
}

// Releases from the last member to the first, and just those whose flag is still set: references
// handed to a successor or given out by TakeMembers are no longer this value's to release. With
// count_ 0 nothing behind the object is read, which kNone relies on.
CvxAggregateMembers::~CvxAggregateMembers() {
    for (uint32_t i = count_; i-- > 0;) {
        if (Owned()[i]) {
            EntryArray()[i].unknown->Release();
        }
    }
}

// Every list is derived from the entries, so a removal keeps itemUIs
// aligned with members and leaves no pointer of a dropped member behind,
// whatever versions it answered and with whichever pointers.
void CvxAggregateMembers::Fill(std::span<const CvxAggregateMember> entries) {
    // Writing through the cast is possible because the value has not been published yet;
    // afterwards the lists stay as they are.
    auto** lists = const_cast<void**>(Lists());
    size_t at[4] = {};
    for (size_t i = 0; i < entries.size(); ++i) {
        const CvxAggregateMember& entry = entries[i];
        EntryArray()[i] = entry;
        // The flags start cleared because the references still belong to the predecessor or to
        // Publish's caller. Publish sets or moves them once the value is complete.
        Owned()[i] = false;
        lists[i] = entry.v1;
        lists[count_ + i] = entry.unknown;
        void* const typed[4] = {entry.v2, entry.v3, entry.v4, entry.v5};
        for (size_t v = 0; v < 4; ++v) {
            if (typed[v] != nullptr) {
                // Example: A answers versions 1 to 3, B versions 1 and 3. Slots 0 and 1 hold the
                // v1 pointers, 2 and 3 the unknowns, 4 holds A.v2, 5 and 6 hold A.v3 and B.v3.
                // Nulls are left out here, unlike in the v1 list, which must keep its indexes.
                lists[2 * count_ + typedStart_[v] + at[v]++] = typed[v];
            }
        }
    }
}

void CvxAggregateMembers::TakeOverFrom(const CvxAggregateMembers& from) const noexcept {
    CkwTakeOverReferences(from.Entries(), from.Owned(), Entries(), Owned(),
                          [](const CvxAggregateMember& entry) { return entry.unknown; });
}

// Builds the complete successor first and moves references afterwards, so an allocation that fails
// leaves the cell and its current value as they were.
void CvxAggregateMembers::Publish(Cell& cell, std::span<IUnknown* const> dropped,
                                  const CvxAggregateMember& added, IvxItemUI* primaryItemUI,
                                  bool hasCreateNewWizard) {
    // Attach adopts the caller's reference without counting it again. Until the Detach below, an
    // exception releases it on the way out.
    CkwComPtr<IUnknown> addedReference;
    addedReference.Attach(added.unknown);
    const CvxAggregateMembers* from = cell.Current();
    const std::span<const CvxAggregateMember> old =
        from != nullptr ? from->Entries() : std::span<const CvxAggregateMember>();
    std::vector<CvxAggregateMember> entries;
    entries.reserve(old.size() + 1);
    // One flag per position in dropped, so that a pointer takes out a single entry: entries A, B,
    // B with dropped {B} leave A, B.
    std::vector<bool> matched(dropped.size(), false);
    for (const CvxAggregateMember& entry : old) {
        const auto d = std::find(dropped.begin(), dropped.end(), entry.unknown);
        if (d != dropped.end() && !matched[static_cast<size_t>(d - dropped.begin())]) {
            matched[static_cast<size_t>(d - dropped.begin())] = true;
            continue;
        }
        entries.push_back(entry);
    }
    // Must be taken before the new member is appended: with three old entries, one drop and one
    // addition would end at three again and hide the drop.
    const bool anyDropped = entries.size() != old.size();
    if (added.unknown != nullptr) {
        entries.push_back(added);
    }
    std::unique_ptr<CvxAggregateMembers> next;
    // Without entries next stays null, and a hold then shows kNone in its place.
    if (!entries.empty()) {
        Counts counts;
        counts.members = static_cast<uint32_t>(entries.size());
        for (const CvxAggregateMember& entry : entries) {
            const void* const typed[4] = {entry.v2, entry.v3, entry.v4, entry.v5};
            for (size_t v = 0; v < 4; ++v) {
                counts.typed[v] += typed[v] != nullptr ? 1 : 0;
            }
        }
        next = Make(counts);
        next->Fill(entries);
        // A predecessor with members passes on its primary and wizard values, so the arguments
        // count just for the first member.
        const bool first = old.empty();
        next->primaryItemUI = first ? primaryItemUI : from->primaryItemUI;
        next->hasCreateNewWizard = first ? hasCreateNewWizard : from->hasCreateNewWizard;
        // The added member is the last entry. Setting its flag and detaching the smart pointer
        // belong together: one without the other would release the reference twice or not at all.
        if (added.unknown != nullptr) {
            next->Owned()[entries.size() - 1] = true;
            addedReference.Detach();
        }
        // Has to precede the cell's Publish: a replaced value that still owned the kept members
        // would release them when it goes, while the successor points to them.
        if (from != nullptr) {
            next->TakeOverFrom(*from);
        }
    }
    // After a drop the replaced value still owns the dropped members' references, so it is retired
    // promptly; otherwise the takeover has left it none.
    cell.Publish(std::move(next),
                 anyDropped ? Tessel::CkwRetire::kPrompt : Tessel::CkwRetire::kDeferred);
}

// Meant for the current value, which owns all its members' references; a replaced one has passed
// them on. The copy is made before the flags are cleared, so if it throws the destructor still
// releases the members.
std::vector<IUnknown*> CvxAggregateMembers::TakeMembers() const {
    const std::span<IUnknown* const> members = Members();
    std::vector<IUnknown*> taken(members.begin(), members.end());
    for (uint32_t i = 0; i < count_; ++i) {
        Owned()[i] = false;
    }
    return taken;
}

// Compares addresses, so member must be the pointer that was given to AddItemUI; another interface
// pointer of the same object may not match.
bool CvxAggregateMembers::Contains(IUnknown* member) const {
    const std::span<IUnknown* const> members = Members();
    return std::find(members.begin(), members.end(), member) != members.end();
}

// ---------------------------------------------------------------------------
// Creation, membership

CvxAggregateItemUI::CvxAggregateItemUI() { vxInitKWIM(&kwim_); }

CvxAggregateItemUI::~CvxAggregateItemUI() {
    delete overlayMgr_.load();
    vxClearKWIM(&kwim_);
}

void CvxAggregateItemUI::Init(CvxAggregateOwner* owner, const KWIM* kwim) {
    vxCopyKWIM(&kwim_, kwim);
    // Stored after the moniker is copied: a thread that sees the owner through the acquire load in
    // Owner() also sees the finished kwim_.
    owner_.store(owner, std::memory_order_release);
}

void CvxAggregateItemUI::DetachOwner() { owner_.store(nullptr, std::memory_order_release); }

IUnknown* CvxAggregateItemUI::OwnerUnknown() const {
    // Loaded once into a local, so a DetachOwner between the test and the call cannot turn the
    // tested pointer into null.
    CvxAggregateOwner* owner = Owner();
    return owner != nullptr ? owner->GetOwnerUnknown() : nullptr;
}

void CvxAggregateItemUI::AddItemUI(IUnknown* itemUI) {
    IvxItemUI* primaryItemUI = nullptr;
    bool hasCreateNewWizard = false;
    // The primary pointer and the wizard answer are settled by the first member, so later members
    // are not asked for them.
    if (Snapshot()->Entries().empty()) {
        CkwComPtr<IvxCreateNewWizard> wizard(itemUI);
        hasCreateNewWizard = wizard.Get() != nullptr;
        CkwComPtr<IvxItemUI> primary(itemUI);
        primaryItemUI = primary.Get();
    }
    // The version pointers stay valid through the member's reference.
    CvxAggregateMember member;
    member.unknown = CkwComAddRef(itemUI);
    member.v1 = CkwComPtr<IvxItemUI>(itemUI).Get();
    member.v2 = CkwComPtr<IvxItemUI2>(itemUI).Get();
    member.v3 = CkwComPtr<IvxItemUI3>(itemUI).Get();
    member.v4 = CkwComPtr<IvxItemUI4>(itemUI).Get();
    member.v5 = CkwComPtr<IvxItemUI5>(itemUI).Get();
    CvxAggregateMembers::Publish(members_, {}, member, primaryItemUI, hasCreateNewWizard);
    std::lock_guard<std::mutex> lock(pendingLock_);
    // Entered without a reference: the snapshot owns the member, and PruneItemUIs erases what it
    // drops from this list too.
    pendingBind_.push_back(itemUI);
}

void CvxAggregateItemUI::RemoveBoundProviders(std::set<IvxProvider*>& providers) {
    const auto members = Snapshot();
    for (IvxItemUI4* member : members->ItemUIs4()) {
        IvxProvider3* provider = nullptr;
        // A member whose call fails leaves the set unchanged, and erasing a provider that is not
        // in the set does nothing.
        if (SUCCEEDED(member->GetProvider(&provider))) {
            // One provider object answers every version with one pointer.
            providers.erase(provider);
        }
        ReleaseProvider(provider);
    }
}

void CvxAggregateItemUI::PruneItemUIs() {
    const auto current = Snapshot();
    const std::span<IUnknown* const> members = current->Members();
    // With fewer than two members there is no secondary to ask.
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
        // commit is declared after current and dropped and so is destroyed before them: the list
        // still exists here, and the hold keeps the dropped members alive through the publish.
        ~Commit() {
            if (dropped.empty()) {
                return;
            }
            // The default member has a null unknown, so nothing is appended.
            CvxAggregateMembers::Publish(self->members_, dropped, CvxAggregateMember{});
            std::lock_guard<std::mutex> lock(self->pendingLock_);
            for (IUnknown* member : dropped) {
                std::erase(self->pendingBind_, member);
            }
        }
    } commit{this, dropped};

    IUnknown* const primary = members[0];
    for (size_t i = 1; i < members.size(); ++i) {
        CkwComPtr<IvxSecondaryItem> secondary(members[i]);
        // A failure code keeps the member, as does a missing IvxSecondaryItem; an unanswered
        // question does not cost a member its place.
        if (secondary.Get() == nullptr || secondary->CheckMembership(&kwim_, primary) != S_FALSE) {
            continue;
        }
        if (CkwComPtr<IvxItemUI3> v3(members[i]); v3.Get() != nullptr) {
            v3->NotifyRemoveItem();
        }
        // Listed after the notification, so a member that throws from NotifyRemoveItem stays while
        // those listed earlier go.
        dropped.push_back(members[i]);
    }
}

// Three members give 2; an item without members gives -1, not 0.
int CvxAggregateItemUI::GetSecondaryCount() const {
    return static_cast<int>(Snapshot()->Members().size()) - 1;
}

HRESULT CvxAggregateItemUI::GetItemProvider(IUnknown* item, IvxProvider3** provider) const {
    const auto members = Snapshot();
    const std::span<IvxItemUI* const> itemUIs = members->ItemUIs();
    IUnknown* object = item;
    // item may be a member's IvxItemUI pointer instead of its IUnknown. The match is by address,
    // and its index leads to the IUnknown because both lists run in step.
    const auto found = std::find_if(itemUIs.begin(), itemUIs.end(), [item](IvxItemUI* itemUI) {
        return static_cast<void*>(itemUI) == static_cast<void*>(item);
    });
    // The null test matters because the v1 list holds null for members without IvxItemUI, which a
    // null item would match.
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
    const std::unique_ptr<CvxAggregateMembers> last = members_.Take();
    // TakeMembers clears the flags, so last does not release the members again when it is
    // destroyed.
    std::vector<IUnknown*> members =
        last != nullptr ? last->TakeMembers() : std::vector<IUnknown*>();
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
        IvxProvider3* provider = nullptr;
        try {
            // Asked before the release, while the member is still alive. The cell is already
            // empty, so the lookup finds no entry and queries the member pointer itself.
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
    // Both wizard entries hand out this one pointer; the caller's interface version makes no
    // difference.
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
    // Asked in member order, so the primary's answer wins over a secondary's. The pointer is the
    // member's own, and calls through it bypass this object's forwarding.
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
    // An item without members is no error: the caller gets null and S_FALSE.
    return *primary != nullptr ? S_OK : S_FALSE;
}

HRESULT CvxAggregateItemUI::EnumSecondaryItems(IvxEnumUnknown** items) {
    if (items == nullptr) {
        return E_POINTER;
    }
    const auto members = Snapshot();
    auto list = std::make_unique<MemberList>();
    // Starts behind the primary: members A, B, C yield B and C, and zero or one member yields an
    // empty enumeration.
    for (size_t i = 1; i < members->Members().size(); ++i) {
        list->emplace_back(CkwComPtr<IUnknown>(members->Members()[i]));
    }
    CKWComObject<SecondaryEnumerator>* enumerator =
        CKWComObject<SecondaryEnumerator>::CreateInstanceOrThrow();
    // Released from the unique_ptr just here, so the list is still freed if creating the
    // enumerator throws.
    enumerator->Init(list.release());
    *items = enumerator;
    return S_OK;
}
