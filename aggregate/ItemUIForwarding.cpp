// The aggregate item's item-UI methods that return one member's result or
// combine the members' results: which list each walks, which results stop
// the walk and what an empty list answers. The merging methods are in
// ItemUIMerging.cpp.
#include <utility>

#include "aggregate/CvxAggregateItemUI.h"
#include "aggregate/ForwardingRules.h"
#include "aggregate/TracedCalls.h"
#include "core/moniker/CKWIM.h"

using namespace vxForwarding;

namespace {

// Answers the first member of the item-UI list, or null when the list is empty. No reference is
// added, so callers keep the snapshot in a local for as long as they use the pointer.
IvxItemUI* PrimaryOf(const CvxAggregateMembers& members) {
    return members.ItemUIs().empty() ? nullptr : members.ItemUIs()[0];
}

}  // namespace

// --- Primary only

HRESULT CvxAggregateItemUI::GetName(OLECHAR** name) {
    // One snapshot serves both the search for the primary and the call, so a change to the member
    // list in between cannot switch members halfway.
    const auto members = Snapshot();
    IvxItemUI* primary = PrimaryOf(*members);
    return primary != nullptr ? Traced<vxTrace::GetName>(primary, name) : E_UNEXPECTED;
}

HRESULT CvxAggregateItemUI::SetName(const OLECHAR* name) {
    // Tested before the members are looked at: a null name gives E_POINTER even when the aggregate
    // has no primary.
    if (name == nullptr) {
        return E_POINTER;
    }
    const auto members = Snapshot();
    IvxItemUI* primary = PrimaryOf(*members);
    return primary != nullptr ? Traced<vxTrace::SetName>(primary, name) : E_UNEXPECTED;
}

HRESULT CvxAggregateItemUI::GetID(vxsID* id) {
    const auto members = Snapshot();
    IvxItemUI* primary = PrimaryOf(*members);
    if (primary == nullptr) {
        return E_UNEXPECTED;
    }
    // Goes through Timed with a label instead of a vxTrace row; the result is still the primary's
    // own.
    return Timed("IvxItemUI::GetID", primary, [&] { return primary->GetID(id); });
}

HRESULT CvxAggregateItemUI::ShowProperties(void* parent) {
    const auto members = Snapshot();
    IvxItemUI* primary = PrimaryOf(*members);
    return primary != nullptr ? Traced<vxTrace::ShowProperties>(primary, parent) : E_UNEXPECTED;
}

// The primary's own host becomes the target system before the primary
// deletes the item; that step never stops the deletion.
HRESULT CvxAggregateItemUI::Delete(BOOL silently) {
    const auto members = Snapshot();
    IvxItemUI* primary = PrimaryOf(*members);
    if (primary == nullptr) {
        return E_UNEXPECTED;
    }
    if (CkwComPtr<IvxItemUI3> v3(primary); v3.Get() != nullptr) {
        CKWIM own;
        CvxAggregateOwner* owner = Owner();
        if (SUCCEEDED(v3->GetKWIM(&own)) && own.host != nullptr && own.host[0] != L'\0' &&
            owner != nullptr) {
            owner->SetTargetSystem(kw::zul::String(own.host));
        }
    }
    return Traced<vxTrace::Delete>(primary, silently);
}

HRESULT CvxAggregateItemUI::GetObject(IvxsObject** vxsObject) {
    const auto members = Snapshot();
    IvxItemUI* primary = PrimaryOf(*members);
    return primary != nullptr ? Traced<vxTrace::GetObject>(primary, vxsObject) : E_UNEXPECTED;
}

// --- Not forwarded

HRESULT CvxAggregateItemUI::ItemUIMethod10(uint32_t, void** out) {
    // Cleared although the call fails, so a caller that looks only at the pointer finds null.
    if (out != nullptr) {
        *out = nullptr;
    }
    return E_UNEXPECTED;
}

HRESULT CvxAggregateItemUI::ItemUIMethod11() { return E_UNEXPECTED; }

// --- Walks of itemUIs

HRESULT CvxAggregateItemUI::GetSpecificView(vxViewID viewID, void* hParent, void** pvxWin) {
    const auto members = Snapshot();
    // Anything but S_OK, failures included, moves the walk on, and a member's error code never
    // reaches the caller. Answers E_FAIL, S_OK give S_OK without asking a third member; E_FAIL
    // from all gives S_FALSE.
    return FirstOk(members->ItemUIs(), S_FALSE, [&](IvxItemUI* m) {
        return Traced<vxTrace::GetSpecificView>(m, viewID, hParent, pvxWin);
    });
}

HRESULT CvxAggregateItemUI::GetData(vxDragDropFormat* pformatetcIn, vxDragDropMedium* pmedium) {
    const auto members = Snapshot();
    // Finding no data counts as an error here: if every member answers S_FALSE, or the list is
    // empty, the caller gets E_UNEXPECTED.
    return FirstOk(members->ItemUIs(), E_UNEXPECTED, [&](IvxItemUI* m) {
        return Traced<vxTrace::GetData>(m, pformatetcIn, pmedium);
    });
}

HRESULT CvxAggregateItemUI::InvokeCommand(vxCmdID cmdID) {
    const auto members = Snapshot();
    // Only S_FALSE passes the command on. Unlike in a FirstOk walk, a failure also ends it:
    // S_FALSE, E_FAIL, S_OK returns E_FAIL and the third member is never called.
    return FirstOtherThan(members->ItemUIs(), S_FALSE,
                          [&](IvxItemUI* m) { return Traced<vxTrace::InvokeCommand>(m, cmdID); });
}

HRESULT CvxAggregateItemUI::GetPopupMenu(uint32_t reason, IvxMenuSite* menu) {
    const auto members = Snapshot();
    // All members get the same menu site in member order. The answer is S_OK even when a member
    // fails or the list is empty, so one member's failure does not keep the others from the menu.
    return CallEach(members->ItemUIs(),
                    [&](IvxItemUI* m) { return Traced<vxTrace::GetPopupMenu>(m, reason, menu); });
}

HRESULT CvxAggregateItemUI::GetMenu(uint32_t reason, IvxMenuSite* menu) {
    const auto members = Snapshot();
    return CallEach(members->ItemUIs(),
                    [&](IvxItemUI* m) { return Traced<vxTrace::GetMenu>(m, reason, menu); });
}

HRESULT CvxAggregateItemUI::GetStatusbar(uint32_t reason, IvxStatusbarSite* statusbar) {
    const auto members = Snapshot();
    return CallEach(members->ItemUIs(), [&](IvxItemUI* m) {
        return Traced<vxTrace::GetStatusbar>(m, reason, statusbar);
    });
}

HRESULT CvxAggregateItemUI::GetToolbar(uint32_t reason, IvxToolbarSite* toolbar) {
    const auto members = Snapshot();
    return CallEach(members->ItemUIs(),
                    [&](IvxItemUI* m) { return Traced<vxTrace::GetToolbar>(m, reason, toolbar); });
}

HRESULT CvxAggregateItemUI::SetUIAttrib(uint32_t uiAttrib) {
    const auto members = Snapshot();
    // Member results are dropped, so S_OK does not mean that a member accepted the attribute.
    return CallEach(members->ItemUIs(),
                    [&](IvxItemUI* m) { return Traced<vxTrace::SetUIAttrib>(m, uiAttrib); });
}

HRESULT CvxAggregateItemUI::Event(vxEvent eventVal, uint32_t data) {
    const auto members = Snapshot();
    // A failing member keeps the event from the members after it. Success codes are not told
    // apart: S_FALSE from everyone comes back as S_OK.
    return FirstFailure(members->ItemUIs(),
                        [&](IvxItemUI* m) { return Traced<vxTrace::Event>(m, eventVal, data); });
}

HRESULT CvxAggregateItemUI::TranslateKeyboard(uint32_t msg, uint32_t data, uint32_t dataModifer) {
    const auto members = Snapshot();
    // The first member that answers S_OK consumes the key, so member order decides who wins when
    // two members handle the same one.
    return FirstOk(members->ItemUIs(), S_FALSE, [&](IvxItemUI* m) {
        return Traced<vxTrace::TranslateKeyboard>(m, msg, data, dataModifer);
    });
}

HRESULT CvxAggregateItemUI::GetHelpInfo(vxHelpType helpType, OLECHAR** path,
                                        uint32_t* helpContext) {
    const auto members = Snapshot();
    return FirstOk(members->ItemUIs(), S_FALSE, [&](IvxItemUI* m) {
        return Traced<vxTrace::GetHelpInfo>(m, helpType, path, helpContext);
    });
}

HRESULT CvxAggregateItemUI::UpdateUIItem(vxUIItemInfo* itemInfo) {
    const auto members = Snapshot();
    // Each member asked gets the same itemInfo, so whatever a member writes before declining is
    // still there for the next.
    return FirstOk(members->ItemUIs(), S_FALSE,
                   [&](IvxItemUI* m) { return Traced<vxTrace::UpdateUIItem>(m, itemInfo); });
}

// --- Walks of itemUIs3

HRESULT CvxAggregateItemUI::CreateViewCookie(REFGUID type, IUnknown* outer, IUnknown** viewCookie) {
    const auto members = Snapshot();
    return FirstOk(members->ItemUIs3(), S_FALSE, [&](IvxItemUI3* m) {
        return Traced<vxTrace::CreateViewCookie>(m, type, outer, viewCookie);
    });
}

// The primary's own moniker when it gives one, else the aggregate's.
HRESULT CvxAggregateItemUI::GetKWIM(KWIM* kwim) {
    if (kwim == nullptr) {
        return E_POINTER;
    }
    const auto members = Snapshot();
    // The first member is asked for the interface directly, not through PrimaryOf.
    if (CkwComPtr<IvxItemUI3> v3(members->First()); v3.Get() != nullptr) {
        if (Timed("IvxItemUI::GetKWIM", v3.Get(), [&] { return v3->GetKWIM(kwim); }) == S_OK) {
            return S_OK;
        }
    }
    // Reached on any answer but S_OK, S_FALSE included. The copy goes over whatever the member may
    // have written, and a non-null kwim therefore always yields S_OK.
    vxCopyKWIM(kwim, &kwim_);
    return S_OK;
}

// S_FALSE at once when some member lacks IvxItemUI3.
HRESULT CvxAggregateItemUI::IsInvariant(vxItemUIInvariant invariant) {
    const auto members = Snapshot();
    // With three item UIs of which two have IvxItemUI3, 2 < 3 ends it before anyone is asked. With
    // both lists empty the test and the loop fall through to S_OK.
    if (members->ItemUIs3().size() < members->ItemUIs().size()) {
        return S_FALSE;
    }
    for (IvxItemUI3* m : members->ItemUIs3()) {
        // An invariant holds only if all members confirm it; a failure code counts as a no and is
        // turned into S_FALSE.
        if (Traced<vxTrace::IsInvariant>(m, invariant) != S_OK) {
            return S_FALSE;
        }
    }
    return S_OK;
}

HRESULT CvxAggregateItemUI::BeginDragOver(IvxDropInfo* dropInfo, vxDropResult* result) {
    const auto members = Snapshot();
    // The member that accepts is not remembered: DragOver, EndDragOver and Drop each walk the list
    // again from its start.
    return FirstOk(members->ItemUIs3(), S_FALSE, [&](IvxItemUI3* m) {
        return Traced<vxTrace::BeginDragOver>(m, dropInfo, result);
    });
}

HRESULT CvxAggregateItemUI::DragOver(IvxDropInfo* dropInfo, vxDropResult* result) {
    const auto members = Snapshot();
    return FirstOk(members->ItemUIs3(), S_FALSE,
                   [&](IvxItemUI3* m) { return Traced<vxTrace::DragOver>(m, dropInfo, result); });
}

HRESULT CvxAggregateItemUI::EndDragOver(IvxDropInfo* dropInfo) {
    const auto members = Snapshot();
    return FirstOk(members->ItemUIs3(), S_FALSE,
                   [&](IvxItemUI3* m) { return Traced<vxTrace::EndDragOver>(m, dropInfo); });
}

HRESULT CvxAggregateItemUI::Drop(IvxDropInfo* dropInfo, vxDropResult* result) {
    const auto members = Snapshot();
    return FirstOk(members->ItemUIs3(), S_FALSE,
                   [&](IvxItemUI3* m) { return Traced<vxTrace::Drop>(m, dropInfo, result); });
}

// Asks the first member that has IvxItemUI3, the primary or not.
HRESULT CvxAggregateItemUI::GetInitialRenameName(OLECHAR** renameName) {
    if (renameName != nullptr) {
        *renameName = nullptr;
    }
    const auto members = Snapshot();
    if (members->ItemUIs3().empty()) {
        return S_FALSE;
    }
    return Traced<vxTrace::GetInitialRenameName>(members->ItemUIs3()[0], renameName);
}

// Every member is told; the answer is the primary's.
HRESULT CvxAggregateItemUI::NotifyRemoveItem() {
    const auto members = Snapshot();
    // Taken from the first entry and not from ItemUIs3()[0], which is another member when the
    // first lacks IvxItemUI3. In that case primary is null, no member matches it, and the result
    // stays S_FALSE although the others are told.
    IvxItemUI3* const primary = members->Entries().empty() ? nullptr : members->Entries()[0].v3;
    HRESULT result = S_FALSE;
    for (IvxItemUI3* m : members->ItemUIs3()) {
        const HRESULT hr = Traced<vxTrace::NotifyRemoveItem>(m);
        if (m == primary) {
            result = hr;
        }
    }
    return result;
}

// --- The primary's later versions

HRESULT CvxAggregateItemUI::GetBackingStore(vxBackingStoreType* type, OLECHAR** backingStoreName) {
    const auto members = Snapshot();
    // Without IvxItemUI4 on the primary the answer is still S_OK, with type 0 and a null name, so
    // callers must look at the values and not just the result.
    if (CkwComPtr<IvxItemUI4> v4(members->primaryItemUI); v4.Get() != nullptr) {
        return Traced<vxTrace::GetBackingStore>(v4.Get(), type, backingStoreName);
    }
    if (type != nullptr) {
        *type = 0;
    }
    if (backingStoreName != nullptr) {
        *backingStoreName = nullptr;
    }
    return S_OK;
}

HRESULT CvxAggregateItemUI::BeginTransaction(IvxTransaction* transaction) {
    const auto members = Snapshot();
    // Members without IvxItemUI4 are not told, and a member's failure neither stops the walk nor
    // reaches the caller.
    return CallEach(members->ItemUIs4(), [&](IvxItemUI4* m) {
        return Traced<vxTrace::BeginTransaction>(m, transaction);
    });
}

HRESULT CvxAggregateItemUI::EndTransaction(IvxTransaction* transaction) {
    const auto members = Snapshot();
    return CallEach(members->ItemUIs4(),
                    [&](IvxItemUI4* m) { return Traced<vxTrace::EndTransaction>(m, transaction); });
}

HRESULT CvxAggregateItemUI::GetImplementationArchitecture(
    vxImplementationArchitecture* architecture) {
    const auto members = Snapshot();
    if (CkwComPtr<IvxItemUI4> v4(members->First()); v4.Get() != nullptr) {
        return Traced<vxTrace::GetImplementationArchitecture>(v4.Get(), architecture);
    }
    if (architecture != nullptr) {
        *architecture = 0;
    }
    return S_OK;
}

// S_FALSE leaves provider as the caller set it.
HRESULT CvxAggregateItemUI::GetProvider(IvxProvider3** provider) {
    const auto members = Snapshot();
    CkwComPtr<IvxItemUI4> v4(members->First());
    // A primary with IvxItemUI4 decides the result, failures included; S_FALSE also stands for a
    // primary without that interface.
    return v4.Get() != nullptr ? v4->GetProvider(provider) : S_FALSE;
}

// --- IvxItemUI5

// E_NOTIMPL until a member answers S_OK; stops once one says it is running.
HRESULT CvxAggregateItemUI::IsAsyncThreadRunning(BOOL* running) {
    const auto members = Snapshot();
    HRESULT result = E_NOTIMPL;
    for (IvxItemUI5* m : members->ItemUIs5()) {
        // A member that does not answer S_OK is passed over without changing the result, so one
        // S_OK anywhere is enough to replace E_NOTIMPL.
        if (Traced<vxTrace::IsAsyncThreadRunning>(m, running) != S_OK) {
            continue;
        }
        result = S_OK;
        // Every member asked writes to the same running, so going on after a nonzero value could
        // let a later member reset it to 0. Members answering 0, 1, 0 stop at the second and leave
        // 1. With a null running there is nothing to test and all members are asked.
        if (running != nullptr && *running != 0) {
            break;
        }
    }
    return result;
}
