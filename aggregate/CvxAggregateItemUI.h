// CvxAggregateItemUI, the one object that stands for a bound item towards the
// host: it keeps the item-UI objects of the item's providers as members and
// answers every item interface by forwarding to them under each method's
// rule.
//
// Members are published as an immutable snapshot (CvxAggregateMembers) that
// membership changes replace: a forwarded call holds the snapshot it started
// with (CvxMembersHold), so a rebind on another thread never changes the
// lists under it. A replaced snapshot is kept until no call is in flight; no
// lock is held while a member is called, since a member's call-back may
// rebind the item on the same thread. Membership changes themselves are
// serialised by the core (its item-cache lock; the lock order is written in
// core/CvxOrv.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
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

// The member lists as one immutable value. members and itemUIs are index for
// index one entry per member (itemUIs null for a member without IvxItemUI);
// the typed lists hold the members that answer that version, in member
// order. The snapshot owns one reference per member and releases them when
// it goes.
class CvxAggregateMembers {
public:
    CvxAggregateMembers() = default;
    ~CvxAggregateMembers();
    CvxAggregateMembers(const CvxAggregateMembers&) = delete;
    CvxAggregateMembers& operator=(const CvxAggregateMembers&) = delete;

    // A changeable copy that takes references of its own.
    std::unique_ptr<CvxAggregateMembers> Copy() const;

    void Append(const CvxAggregateMember& member);
    // Drops the first entry of member, releasing its reference; a member
    // that is not here is left alone.
    void RemoveMember(IUnknown* member);
    // Hands the members over to the caller, references included, leaving
    // this snapshot empty.
    std::vector<IUnknown*> TakeMembers();

    const std::vector<CvxAggregateMember>& Entries() const { return entries_; }
    const std::vector<IUnknown*>& Members() const { return members_; }
    const std::vector<IvxItemUI*>& ItemUIs() const { return itemUIs_; }
    const std::vector<IvxItemUI2*>& ItemUIs2() const { return itemUIs2_; }
    const std::vector<IvxItemUI3*>& ItemUIs3() const { return itemUIs3_; }
    const std::vector<IvxItemUI4*>& ItemUIs4() const { return itemUIs4_; }
    const std::vector<IvxItemUI5*>& ItemUIs5() const { return itemUIs5_; }
    IUnknown* First() const { return members_.empty() ? nullptr : members_[0]; }
    bool Contains(IUnknown* member) const;

    // Decided by the first member only.
    IvxItemUI* primaryItemUI = nullptr;
    bool hasCreateNewWizard = false;

private:
    void Rebuild();

    std::vector<CvxAggregateMember> entries_;
    std::vector<IUnknown*> members_;
    std::vector<IvxItemUI*> itemUIs_;
    std::vector<IvxItemUI2*> itemUIs2_;
    std::vector<IvxItemUI3*> itemUIs3_;
    std::vector<IvxItemUI4*> itemUIs4_;
    std::vector<IvxItemUI5*> itemUIs5_;
};

class CvxAggregateItemUI;
class CvxIconOverlayMgr;

// A forwarded call's hold on the member snapshot that was current when the
// call began: the snapshot stays valid until the hold goes.
class CvxMembersHold {
public:
    explicit CvxMembersHold(const CvxAggregateItemUI& item);
    ~CvxMembersHold();
    CvxMembersHold(CvxMembersHold&& other) noexcept
        : item_(std::exchange(other.item_, nullptr)), members_(other.members_) {}
    CvxMembersHold(const CvxMembersHold&) = delete;
    CvxMembersHold& operator=(const CvxMembersHold&) = delete;
    CvxMembersHold& operator=(CvxMembersHold&&) = delete;

    const CvxAggregateMembers* operator->() const { return members_; }
    const CvxAggregateMembers& operator*() const { return *members_; }

private:
    const CvxAggregateItemUI* item_;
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
    // Makes next the current snapshot; the one it replaces goes once no
    // call is in flight.
    void Publish(std::unique_ptr<CvxAggregateMembers> next);
    // Deletes the replaced snapshots when no call is in flight.
    void ReclaimRetired() const;

    // A snapshot that a call may hold is either current_ or in retired_,
    // and leaves retired_ only when readers_ is seen 0 after it entered
    // (every step sequentially consistent): a call that holds it counted
    // itself in readers_ before it read current_.
    mutable std::atomic<uint32_t> readers_{0};           // calls holding a snapshot
    std::atomic<CvxAggregateMembers*> current_;          // never null; owned
    mutable std::mutex retiredLock_;                     // guards retired_ (a leaf lock)
    mutable std::vector<CvxAggregateMembers*> retired_;  // owned

    std::mutex pendingLock_;              // guards pendingBind_ (a leaf lock)
    std::vector<IUnknown*> pendingBind_;  // not yet told BindingComplete; no references

    // The item's overlay manager, made on the first overlay call. GetIcon
    // reads the pointer without overlayLock_.
    CvxIconOverlayMgr* GetOverlayMgr();
    std::mutex overlayLock_;                               // guards making overlayMgr_ (a leaf lock)
    std::atomic<CvxIconOverlayMgr*> overlayMgr_{nullptr};  // owned; set once, deleted with the item

    KWIM kwim_;                           // set by Init, read-only afterwards
    // Set by Init, cleared by DetachOwner; no reference.
    std::atomic<CvxAggregateOwner*> owner_{nullptr};
};

template <class F>
HRESULT CvxAggregateItemUI::Timed(const char* label, IUnknown* item, F&& call) const {
    CvxTimingScope scope(vxAggregateTimingGate(), label, item,
                         kTimingActive ? OwnerUnknown() : nullptr, "", kTimingActive, 0);
    // An exception from a direct call passes on; the scope ends with it.
    const HRESULT hr = call();
    scope.Stop(false);
    return hr;
}
