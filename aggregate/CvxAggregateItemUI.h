// CvxAggregateItemUI, the one object that stands for a bound item towards the
// host: it keeps the item-UI objects of the item's providers as members and
// answers every item interface by forwarding to them under each method's
// rule.
//
// Members are published as an immutable snapshot (CvxAggregateMembers, in a
// Tessel::CkwSnapshot whose rules are in runtime/sync/CkwSnapshot.h) that
// membership changes replace: a forwarded call holds the snapshot it started
// with (CvxMembersHold), so a rebind on another thread never changes the
// lists under it. A replaced snapshot goes once no call holds it; no lock is
// held while a member is called, since a member's call-back may rebind the
// item on the same thread. Membership changes themselves are serialised by
// the core (its item-cache lock; the lock order is written in
// core/CvxOrv.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "IvxAggregatedItem.h"
#include "IvxBindable.h"
#include "IvxCreateNewWizard.h"
#include "IvxItemCommands.h"
#include "IvxItemUI.h"
#include "IvxPersistableItem.h"
#include "IvxProvider.h"
#include "IvxReportable.h"
#include "aggregate/CvxAggregateOwner.h"
#include "aggregate/TracedCall.h"
#include "runtime/com/ComObject.h"
#include "runtime/sync/CkwSnapshot.h"
#include "runtime/trace/Timing.h"

// One member and the item-UI versions it answered when it was added (no
// references besides unknown's).
struct CvxAggregateMember {
    IUnknown* unknown = nullptr;  // one reference, owned by the snapshot
    IvxItemUI* v1 = nullptr;
    IvxItemUI2* v2 = nullptr;
    IvxItemUI3* v3 = nullptr;
    IvxItemUI4* v4 = nullptr;
    IvxItemUI5* v5 = nullptr;
};

// The member lists as one immutable value in one allocation sized to its
// members. Members and ItemUIs are index for index one entry per member
// (ItemUIs null for a member without IvxItemUI); the typed lists hold the
// members that answer that version, in member order. The value owns one
// reference per member; a successor takes over the references of the
// members it keeps, so that a replaced value releases only the members that
// were dropped.
class CvxAggregateMembers {
public:
    using Cell = Tessel::CkwSnapshot<CvxAggregateMembers>;

    // No members (the value a hold sees before the first member).
    constexpr CvxAggregateMembers() = default;
    ~CvxAggregateMembers();
    CvxAggregateMembers(const CvxAggregateMembers&) = delete;
    CvxAggregateMembers& operator=(const CvxAggregateMembers&) = delete;
    static void operator delete(void* p) { ::operator delete(p); }

    // Publishes the current members of cell, without the first entry of each of dropped
    // and then with added appended (its reference taken over, also on a
    // failure; none when added.unknown is null), into cell.
    // When cell has no members, primaryItemUI and hasCreateNewWizard are
    // the ones given.
    static void Publish(Cell& cell, std::span<IUnknown* const> dropped,
                        const CvxAggregateMember& added, IvxItemUI* primaryItemUI = nullptr,
                        bool hasCreateNewWizard = false);
    // The members with their references, leaving this value owning none:
    // the item's end.
    std::vector<IUnknown*> TakeMembers() const;

    std::span<const CvxAggregateMember> Entries() const { return {EntryArray(), count_}; }
    std::span<IUnknown* const> Members() const {
        return {reinterpret_cast<IUnknown* const*>(Lists() + count_), count_};
    }
    std::span<IvxItemUI* const> ItemUIs() const {
        return {reinterpret_cast<IvxItemUI* const*>(Lists()), count_};
    }
    std::span<IvxItemUI2* const> ItemUIs2() const { return Typed<IvxItemUI2>(0); }
    std::span<IvxItemUI3* const> ItemUIs3() const { return Typed<IvxItemUI3>(1); }
    std::span<IvxItemUI4* const> ItemUIs4() const { return Typed<IvxItemUI4>(2); }
    std::span<IvxItemUI5* const> ItemUIs5() const { return Typed<IvxItemUI5>(3); }
    IUnknown* First() const { return count_ == 0 ? nullptr : Members()[0]; }
    bool Contains(IUnknown* member) const;

    // Decided by the first member only.
    IvxItemUI* primaryItemUI = nullptr;
    bool hasCreateNewWizard = false;

private:
    struct Counts;
    explicit CvxAggregateMembers(const Counts& counts);
    static std::unique_ptr<CvxAggregateMembers> Make(const Counts& counts);

    // After the object: itemUIs and members (count_ each), the typed lists,
    // the entries, then one ownership flag per member (written by the
    // writer only: a reader never looks at them).
    void* const* Lists() const { return reinterpret_cast<void* const*>(this + 1); }
    template <class P>
    std::span<P* const> Typed(size_t version) const {
        return {reinterpret_cast<P* const*>(Lists() + 2 * count_ + typedStart_[version]),
                typedStart_[version + 1] - typedStart_[version]};
    }
    CvxAggregateMember* EntryArray() const {
        return reinterpret_cast<CvxAggregateMember*>(
            const_cast<void**>(Lists() + 2 * count_ + typedStart_[4]));
    }
    bool* Owned() const { return reinterpret_cast<bool*>(EntryArray() + count_); }
    void Fill(std::span<const CvxAggregateMember> entries);
    // Takes over the references of from's members that this value kept.
    void TakeOverFrom(const CvxAggregateMembers& from) const noexcept;

    uint32_t count_ = 0;
    uint32_t typedStart_[5] = {};  // typed list v + 2 is [typedStart_[v], typedStart_[v + 1])
};

class CvxAggregateItemUI;
class CvxIconOverlayMgr;

// A forwarded call's hold on the member snapshot that was current when the
// call began: the snapshot stays valid until the hold goes. A scoped object.
class CvxMembersHold {
public:
    explicit CvxMembersHold(const CvxAggregateItemUI& item);
    CvxMembersHold(const CvxMembersHold&) = delete;
    CvxMembersHold& operator=(const CvxMembersHold&) = delete;

    const CvxAggregateMembers* operator->() const { return members_; }
    const CvxAggregateMembers& operator*() const { return *members_; }

private:
    static constinit const CvxAggregateMembers kNone;

    Tessel::CkwSnapshotHold<CvxAggregateMembers> held_;
    const CvxAggregateMembers* members_;
};

class CvxAggregateItemUI : public IvxItemUI5,
                           public CKWComObjectRootEx<CKWComMultiThreadModelNoCS>,
                           public IvxToolbar,
                           public IvxCommand,
                           public IvxPopupMenu,
                           public IvxMenu,
                           public IvxCreateNewWizard2,
                           public IvxBindable2,
                           public IvxAggregatedItem2,
                           public IvxPersistableItem2,
                           public IvxReportable,
                           public IvxTechSupport {
public:
    KW_BEGIN_COM_MAP(CvxAggregateItemUI)
    KW_COM_INTERFACE_ENTRY_IID(IID_IvxItemUI, IvxItemUI5)
    KW_COM_INTERFACE_ENTRY_IID(IID_IvxItemUI2, IvxItemUI5)
    KW_COM_INTERFACE_ENTRY_IID(IID_IvxItemUI3, IvxItemUI5)
    KW_COM_INTERFACE_ENTRY_IID(IID_IvxItemUI4, IvxItemUI5)
    KW_COM_INTERFACE_ENTRY(IvxItemUI5)
    KW_COM_INTERFACE_ENTRY(IvxPopupMenu)
    KW_COM_INTERFACE_ENTRY(IvxMenu)
    KW_COM_INTERFACE_ENTRY(IvxToolbar)
    KW_COM_INTERFACE_ENTRY(IvxCommand)
    KW_COM_INTERFACE_ENTRY_IID(IID_IvxBindable, IvxBindable2)
    KW_COM_INTERFACE_ENTRY(IvxBindable2)
    KW_COM_INTERFACE_ENTRY_IID(IID_IvxAggregatedItem, IvxAggregatedItem2)
    KW_COM_INTERFACE_ENTRY(IvxAggregatedItem2)
    KW_COM_INTERFACE_ENTRY_IID(IID_IvxPersistableItem, IvxPersistableItem2)
    KW_COM_INTERFACE_ENTRY(IvxPersistableItem2)
    KW_COM_INTERFACE_ENTRY(IvxReportable)
    KW_COM_INTERFACE_ENTRY(IvxTechSupport)
    KW_COM_INTERFACE_ENTRY_FUNC(IID_IvxCreateNewWizard, 0, _QueryCreateNewWizard)
    KW_COM_INTERFACE_ENTRY_FUNC(IID_IvxCreateNewWizard2, 0, _QueryCreateNewWizard2)
    KW_COM_INTERFACE_ENTRY_FUNC_BLIND(0, _QueryMembersEntry)
    KW_END_COM_MAP()

    CvxAggregateItemUI();
    virtual ~CvxAggregateItemUI();

    // --- Operations of the core (called while it holds its item-cache lock)

    // Called once, right after creation: the owning core and the item's
    // moniker.
    void Init(CvxAggregateOwner* owner, const KWIM* kwim);
    // Forgets the core (its final release does so for the items that outlive
    // it): every later call answers as an aggregate without a core.
    void DetachOwner();
    // Adds a member; the first is the primary.
    void AddItemUI(IUnknown* itemUI);
    // Erases from providers every provider that already has a member here
    // (as far as members with IvxItemUI4 can name theirs).
    void RemoveBoundProviders(std::set<IvxProvider*>& providers);
    // Asks each secondary member whether it still belongs to the item and
    // drops those that answer exactly S_FALSE, after telling them
    // NotifyRemoveItem. An exception from a member passes on, and the drops
    // decided before it still take effect.
    void PruneItemUIs();
    int GetSecondaryCount() const;
    // The provider that made item (a member, or any object), with a
    // reference; E_FAIL when it has no IvxItemUI4.
    HRESULT GetItemProvider(IUnknown* item, IvxProvider3** provider) const;

    // Releases the members from the last added to the primary.
    void FinalRelease();

    // The current member snapshot, held until the result goes.
    CvxMembersHold Snapshot() const { return CvxMembersHold(*this); }

    // --- IvxItemUI
    HRESULT GetName(OLECHAR** name) override;
    HRESULT SetName(const OLECHAR* name) override;
    HRESULT GetIcon(vxIconType type, void** pIcon) override;
    HRESULT GetID(vxsID* id) override;
    HRESULT GetViewList(uint32_t reason, uint32_t* count, vxViewData** viewList) override;
    HRESULT GetSpecificView(vxViewID viewID, void* hParent, void** pvxWin) override;
    HRESULT GetData(vxDragDropFormat* pformatetcIn, vxDragDropMedium* pmedium) override;
    HRESULT ItemUIMethod10(uint32_t value, void** out) override;
    HRESULT ItemUIMethod11() override;
    HRESULT InvokeCommand(vxCmdID cmdID) override;
    HRESULT GetPopupMenu(uint32_t reason, IvxMenuSite* menu) override;
    HRESULT GetMenu(uint32_t reason, IvxMenuSite* menu) override;
    HRESULT GetStatusbar(uint32_t reason, IvxStatusbarSite* statusbar) override;
    HRESULT GetToolbar(uint32_t reason, IvxToolbarSite* toolbar) override;
    HRESULT GetUIAttrib(uint32_t* uiAttrib) override;
    HRESULT SetUIAttrib(uint32_t uiAttrib) override;
    HRESULT Event(vxEvent eventVal, uint32_t data) override;
    HRESULT TranslateKeyboard(uint32_t msg, uint32_t data, uint32_t dataModifer) override;
    HRESULT GetHelpInfo(vxHelpType helpType, OLECHAR** path, uint32_t* helpContext) override;
    HRESULT UpdateUIItem(vxUIItemInfo* itemInfo) override;
    HRESULT ShowProperties(void* parent) override;
    HRESULT Delete(BOOL silently) override;
    HRESULT GetObject(IvxsObject** vxsObject) override;
    // --- IvxItemUI2
    HRESULT _GetDisplayChildren(uintptr_t** children, ULONG* count) override;
    HRESULT GetDisplayChildrenAsObjects(IvxsObject*** list, ULONG* count) override;
    // --- IvxItemUI3
    HRESULT CreateViewCookie(REFGUID type, IUnknown* outer, IUnknown** viewCookie) override;
    HRESULT GetViews(vxViewType whichOnes, IvxItemView*** views, UINT* count) override;
    HRESULT GetKWIM(KWIM* kwim) override;
    HRESULT GetParents(IEnumKWIM** itemParentEnum) override;
    HRESULT GetChildren(IEnumKWIM** itemChildrenEnum) override;
    HRESULT IsInvariant(vxItemUIInvariant invariant) override;
    HRESULT BeginDragOver(IvxDropInfo* dropInfo, vxDropResult* result) override;
    HRESULT DragOver(IvxDropInfo* dropInfo, vxDropResult* result) override;
    HRESULT EndDragOver(IvxDropInfo* dropInfo) override;
    HRESULT Drop(IvxDropInfo* dropInfo, vxDropResult* result) override;
    HRESULT GetInitialRenameName(OLECHAR** renameName) override;
    HRESULT NotifyRemoveItem() override;
    // --- IvxItemUI4
    HRESULT GetBackingStore(vxBackingStoreType* type, OLECHAR** backingStoreName) override;
    HRESULT GetItemUIAttributes(IvxEnumItemUIAttributes** attributes) override;
    HRESULT BeginTransaction(IvxTransaction* transaction) override;
    HRESULT EndTransaction(IvxTransaction* transaction) override;
    HRESULT GetImplementationArchitecture(vxImplementationArchitecture* architecture) override;
    HRESULT GetProvider(IvxProvider3** provider) override;
    // --- IvxItemUI5
    HRESULT GetAsyncChildren(IEnumKWIM** itemChildrenEnum) override;
    HRESULT GetAsyncDisplayChildrenAsObjects(IvxsObject*** currentList,
                                             ULONG* currentCount) override;
    HRESULT IsAsyncThreadRunning(BOOL* running) override;
    // --- IvxCommand (InvokeCommand above)
    HRESULT UpdateUIItemCommand(vxUIItemInfo* itemInfo) override;
    HRESULT GetCommandState(vxCmdID cmdID, uint32_t* state) override;
    HRESULT SetCommandState(vxCmdID cmdID, uint32_t newState, uint32_t* oldState) override;
    // --- IvxCreateNewWizard, IvxCreateNewWizard2
    HRESULT GetNewItemList(vxsID classId, uint32_t* numItems, vxNewItem** ppNewItems) override;
    HRESULT InitCreateNew(GUID type, vxCreateCookie** createCookie,
                          IvxCreateNewPage** firstPage) override;
    HRESULT FinalizeCreateNew(vxCreateCookie* createCookie, vxsID* createdObject) override;
    HRESULT CancelCreateNew(vxCreateCookie* createCookie) override;
    HRESULT InitCreateNew2(uint32_t context, REFGUID type, vxCreateCookie** createCookie,
                           IvxCreateNewPage** firstPage) override;
    HRESULT FinalizeCreateNew2(uint32_t context, uint32_t flags, vxCreateCookie* createCookie,
                               KWIM* created) override;
    HRESULT CancelCreateNew2(uint32_t context, vxCreateCookie* createCookie) override;
    // --- IvxBindable, IvxBindable2 (GetKWIM above)
    HRESULT GetAliases(IEnumKWIM** aliases) override;
    HRESULT GetBindingKWIM(KWIM* kwim) override;
    HRESULT BindingComplete() override;
    HRESULT ReBindingComplete() override;
    // --- IvxAggregatedItem, IvxAggregatedItem2
    HRESULT GetPrimaryItem(IUnknown** primary) override;
    HRESULT EnumSecondaryItems(IvxEnumUnknown** items) override;
    HRESULT RegisterOverlays(const vxIconOverlay* overlays, uint32_t count) override;
    HRESULT SetItemOverlays(const vxIconOverlay* overlays, uint32_t count) override;
    // --- IvxPersistableItem, IvxPersistableItem2
    HRESULT IsItemDirty() override;
    HRESULT CommitItem() override;
    HRESULT OwnsPersistence() override;
    HRESULT RevertItem() override;
    // --- IvxReportable, IvxTechSupport
    HRESULT GenerateReport(const OLECHAR* reportURL, const OLECHAR* reportPath,
                           uint32_t reportOptions, IvxReport* report) override;
    HRESULT GetDisplayName(OLECHAR** name) override;
    HRESULT GetDisplayIcon(vxIconType type, void** icon) override;
    HRESULT GetSupportFileListing(const OLECHAR* systemIP,
                                  IvxTechSupportFiles* supportFiles) override;
    HRESULT CreateSupportFile(const OLECHAR* systemIP, const OLECHAR* fileName,
                              const OLECHAR* targetPath, OLECHAR** createdFileName) override;

private:
    friend class CvxMembersHold;

    static HRESULT _QueryCreateNewWizard(void* object, REFIID iid, void** out, uintptr_t offset);
    static HRESULT _QueryCreateNewWizard2(void* object, REFIID iid, void** out, uintptr_t offset);
    static HRESULT _QueryMembersEntry(void* object, REFIID iid, void** out, uintptr_t offset);
    // S_OK with the first member's own answer, else S_FALSE.
    HRESULT QueryMembers(REFIID iid, void** out) const;
    HRESULT QueryWizard(void** out);

    // Runs the traced call of Row on member, inside the row's inactive
    // timing scope when it has one.
    template <class Row, class M, class... A>
    HRESULT Traced(M* member, A&&... a) const {
        const vxTraceContext context{Owner(), this};
        if constexpr (Row::kTimed) {
            return Timed(Row::TimingLabel(), member, [&] {
                return vxTraced<Row>::Call(context, member, std::forward<A>(a)...);
            });
        } else {
            return vxTraced<Row>::Call(context, member, std::forward<A>(a)...);
        }
    }
    // A member call inside the inactive timing scope label.
    template <class F>
    HRESULT Timed(const char* label, IUnknown* item, F&& call) const;
    // Every timing scope of the aggregate is built inactive, so the owner,
    // which only an active scope asks, is not fetched for it.
    static constexpr bool kTimingActive = false;

    // CommitItem and RevertItem: Row on the primary, then on the members
    // that answer Rest.
    template <class Row, class Rest>
    HRESULT PersistEach();

    IUnknown* OwnerUnknown() const;
    CvxAggregateOwner* Owner() const { return owner_.load(std::memory_order_acquire); }

    // Written by the core under its item-cache lock, read without a lock.
    CvxAggregateMembers::Cell members_;

    std::mutex pendingLock_;              // guards pendingBind_ (a leaf lock)
    std::vector<IUnknown*> pendingBind_;  // not yet told BindingComplete; no references

    // The item's overlay manager, made on the first overlay call. GetIcon
    // reads the pointer without overlayLock_.
    CvxIconOverlayMgr* GetOverlayMgr();
    std::mutex overlayLock_;  // guards making overlayMgr_ (a leaf lock)
    std::atomic<CvxIconOverlayMgr*> overlayMgr_{nullptr};  // owned; set once, deleted with the item

    KWIM kwim_;  // set by Init, read-only afterwards
    // Set by Init, cleared by DetachOwner; no reference.
    std::atomic<CvxAggregateOwner*> owner_{nullptr};
};

inline CvxMembersHold::CvxMembersHold(const CvxAggregateItemUI& item)
    : held_(item.members_), members_(held_.Get() != nullptr ? held_.Get() : &kNone) {}

template <class F>
HRESULT CvxAggregateItemUI::Timed(const char* label, IUnknown* item, F&& call) const {
    CvxTimingScope scope(vxAggregateTimingGate(), label, item,
                         kTimingActive ? OwnerUnknown() : nullptr, "", kTimingActive, 0);
    // An exception from a direct call passes on; the scope ends with it.
    const HRESULT hr = call();
    scope.Stop(false);
    return hr;
}
