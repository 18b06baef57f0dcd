// The traced member calls of the aggregate item, one row each: the signature
// text the trace shows (its type names as written here), the timing label,
// the member call, how the member is named and which arguments are shown.
#pragma once

#include <utility>

#include "IEnumKWIM.h"
#include "IvxBindable.h"
#include "IvxCreateNewWizard.h"
#include "IvxItemCommands.h"
#include "IvxItemUI.h"
#include "IvxPersistableItem.h"
#include "IvxReportable.h"
#include "aggregate/TracedCall.h"

// The calls that take more than one member step.
struct vxMemberSteps {
    // Releases the member; the result is the count that Release returns.
    static HRESULT FinalRelease(IUnknown* member, IvxProvider3*) {
        // Release returns an unsigned count, while the traced calls share an HRESULT result, hence
        // the cast. A small count reads as a success code: 0 becomes S_OK, 1 becomes S_FALSE, and
        // 3 still passes SUCCEEDED, so the value must be read as a count and not as a verdict on
        // the call. The caller must own the reference given up here and must not use the member
        // through it afterwards, since a count of 0 normally means the object is gone. The
        // provider argument takes no part in the step.
        return static_cast<HRESULT>(member->Release());
    }
    // Commits only a member that reports itself dirty.
    static HRESULT CommitItem(IvxPersistableItem* member, IUnknown* /*named*/) {
        // The test is for S_OK exactly because a clean member answers S_FALSE, which SUCCEEDED
        // would also accept. Any other answer, a failure code included, counts as not dirty:
        // nothing is committed and the step returns S_OK. With IsItemDirty giving S_FALSE the
        // result is S_OK; with S_OK followed by a CommitItem that returns E_FAIL, the result is
        // E_FAIL. S_OK from this step therefore does not prove that a commit took place.
        return member->IsItemDirty() == S_OK ? member->CommitItem() : S_OK;
    }
    // The counterpart of CommitItem for members that can undo their changes, which is why it takes
    // the second version of the interface; the dirty check goes through that same pointer. The
    // trailing IUnknown is not used in the body, but it keeps the parameter list in line with the
    // signature text of the row, as in the other rows marked kMember.
    static HRESULT RevertItem(IvxPersistableItem2* member, IUnknown* /*named*/) {
        // The member is asked first, so RevertItem is never called on one that answers S_FALSE or
        // a failure code; such a member yields S_OK. When the revert does run, its result is
        // returned unchanged, so a failed revert reaches the caller.
        return member->IsItemDirty() == S_OK ? member->RevertItem() : S_OK;
    }
    // The asynchronous children when the member has them, else (or when they
    // fail) the children.
    static HRESULT GetAsyncChildren(IvxItemUI3* member, IvxItemUI5* member5, IEnumKWIM** children) {
        // Starting from a failure code lets a missing member5 take the same path as one whose call
        // failed, with a single test below for both. On that path *children is read before any
        // member has written to it, so the caller must set it to null beforehand (or leave in it a
        // reference that may be released); an uninitialised pointer would be released as if it
        // were an object.
        HRESULT hr = E_NOTIMPL;
        // Only member5 may be null. The fallback calls member without a test, so member must be
        // valid whenever the asynchronous form is absent or can fail.
        if (member5 != nullptr) {
            // Any success code from this call ends the search, S_FALSE included, even if the
            // enumerator it hands back is null or empty; the fallback is chosen by the result code
            // and not by what was returned.
            hr = member5->GetAsyncChildren(children);
        }
        // FAILED accepts every failure code, so E_FAIL or E_OUTOFMEMORY leads to the fallback just
        // as E_NOTIMPL does. This is wider than the test in GetAsyncDisplayChildrenAsObjects,
        // which passes such errors on to the caller.
        if (FAILED(hr)) {
            // What the failed call left is not handed on: the fallback's
            // answer takes its place.
            if (children != nullptr && *children != nullptr) {
                // The exchange empties the caller's slot before Release runs on the old pointer.
                // The reference is thus dropped exactly once, and the slot holds null even if
                // GetChildren then fails without writing to it; releasing first and leaving the
                // slot alone would expose a dangling pointer in that case.
                std::exchange(*children, nullptr)->Release();
            }
            // The earlier failure is overwritten here and does not reach the caller. If member5
            // answers E_FAIL and GetChildren answers S_OK, the step returns S_OK with the
            // enumerator from GetChildren; if both fail, only the second error is reported.
            hr = member->GetChildren(children);
        }
        // The E_NOTIMPL set at the start never gets here by itself: it counts as a failure, so
        // GetChildren has replaced it. An E_NOTIMPL returned from here is an answer given by the
        // member.
        return hr;
    }
    // Falls back to the display children only when the asynchronous form is
    // missing or not implemented.
    static HRESULT GetAsyncDisplayChildrenAsObjects(IvxItemUI2* member, IvxItemUI5* member5,
                                                    IvxsObject*** list, ULONG* count) {
        // The starting value must be E_NOTIMPL itself, not just any failure code, because the test
        // below compares for equality. With E_FAIL here, a member without the newer interface
        // would never be asked for its display children.
        HRESULT hr = E_NOTIMPL;
        // As in GetAsyncChildren, member5 may be null, but member must be valid whenever the
        // fallback can be reached.
        if (member5 != nullptr) {
            // The list and the count are written by the same call and belong together. Nothing is
            // released or cleared between this call and the fallback, which receives the same two
            // pointers with whatever this call left behind them.
            hr = member5->GetAsyncDisplayChildrenAsObjects(list, count);
        }
        // An exact comparison, so a real error from the asynchronous form is kept: E_FAIL is
        // returned as it is and the display children are not requested. Widening this to FAILED
        // would hide such errors and would also run the fallback over a list that the failed call
        // may have partly filled.
        if (hr == E_NOTIMPL) {
            // The result replaces the E_NOTIMPL, whether that came from the starting value or from
            // member5. A member that implements neither form can still answer E_NOTIMPL here, and
            // that answer is passed on.
            hr = member->GetDisplayChildrenAsObjects(list, count);
        }
        // Three cases lead here: a null member5 gives the result of GetDisplayChildrenAsObjects, a
        // member5 that answers E_NOTIMPL gives the same, and any other answer from member5,
        // success or failure, is returned without a second call.
        return hr;
    }
    // The identifiers are handed on by value.
    static HRESULT GetSpecificView(IvxItemUI* member, vxViewID viewID, void* parent,
                                   void** window) {
        // viewID is this step's own copy, so nothing the member does with it changes the caller's
        // identifier. The numbers in the rows' argument lists count the parameters after the
        // member: here viewID is 0, parent is 1 and window is 2, and both fields shown for the
        // identifier use 0. In GetAsyncChildren member5 takes 0, so the enumerator is shown as 1.
        // Adding or reordering parameters in a step means renumbering its row by hand.
        return member->GetSpecificView(viewID, parent, window);
    }
};

namespace vxTrace {

using K = vxArgKind;
using P = vxPlugin;
// Turns a pointer to an interface method into the address of a plain function, the same form as
// the functions in vxMemberSteps, so a row can take either one as its call. It has to be a
// constant expression because the rows pass it as a template argument. The auto parameter deduces
// the interface and the signature from the pointer, so an overloaded method would need a cast to
// select one overload.
template <auto Method>
inline constexpr auto M = &vxMethodCall<Method>::Call;
// The variant for calls whose signature text ends in an extra IUnknown*. The rows that use it are
// all marked kMember, and none lists that last pointer among its shown arguments. CommitItem and
// RevertItem are kMember rows too, but they need a dirty check first and so name their step
// functions directly, which declare the extra parameter themselves.
template <auto Method>
inline constexpr auto MN = &vxNamedMemberCall<Method>::Call;

// Builds the text by joining adjacent string literals, so both arguments must be literals; the
// commas between type names sit inside the quotes and do not split the macro's arguments. For
// GetName the result is "HRESULT CvxAggregateItemUI::GetName(IvxItemUI*, OLECHAR**)". The compiler
// does not compare this text with the call in the row, so a changed signature has to be edited
// here by hand.
#define KW_AGG_SIG(name, types) "HRESULT CvxAggregateItemUI::" name "(" types ")"
// The prefix is fixed, so methods from later versions of the interface get it too: GetViews is
// called through IvxItemUI3, yet its label is "IvxItemUI::GetViews". The label is also the only
// thing that differs between the GetChildren and GetAsyncChildren rows, whose signature text, step
// and shown arguments are the same.
#define KW_AGG_TIMED(name) "IvxItemUI::" name

using FinalRelease = vxMemberRow<KW_AGG_SIG("FinalRelease", "IUnknown*, IvxProvider3*"), "",
                                 &vxMemberSteps::FinalRelease, P::kProvider>;
using GetName =
    vxMemberRow<KW_AGG_SIG("GetName", "IvxItemUI*, OLECHAR**"), KW_AGG_TIMED("GetName"),
                M<&IvxItemUI::GetName>, P::kPrimary, vxArgs<>, vxArgs<vxOut<"*name", 0, K::W>>>;
using SetName =
    vxMemberRow<KW_AGG_SIG("SetName", "IvxItemUI*, const OLECHAR*"), KW_AGG_TIMED("SetName"),
                M<&IvxItemUI::SetName>, P::kPrimary, vxArgs<vxIn<"name", 0, K::W>>>;
using GetIcon = vxMemberRow<KW_AGG_SIG("GetIcon", "IvxItemUI*, vxIconType, void**"),
                            KW_AGG_TIMED("GetIcon"), M<&IvxItemUI::GetIcon>, P::kPrimary,
                            vxArgs<vxIn<"type", 0, K::E>>, vxArgs<vxOut<"*pIcon", 1, K::P>>>;
using GetViewList = vxMemberRow<KW_AGG_SIG("GetViewList", "IvxItemUI*, u32, u32*, vxViewData**"),
                                KW_AGG_TIMED("GetViewList"), M<&IvxItemUI::GetViewList>, P::kAny,
                                vxArgs<vxIn<"reason", 0, K::U>>,
                                vxArgs<vxOut<"*count", 1, K::U>, vxOut<"*viewList", 2, K::P>>>;
using GetSpecificView = vxMemberRow<
    KW_AGG_SIG("GetSpecificView", "IvxItemUI*, vxViewID&, void*, void**"),
    KW_AGG_TIMED("GetSpecificView"), &vxMemberSteps::GetSpecificView, P::kAny,
    vxArgs<vxIn<"viewID.viewId", 0, K::G>, vxIn<"viewID.index", 0, K::U>, vxIn<"hParent", 1, K::P>>,
    vxArgs<vxOut<"*pvxWin", 2, K::P>>>;
using GetData =
    vxMemberRow<KW_AGG_SIG("GetData", "IvxItemUI*, vxDragDropFormat*, vxDragDropMedium*"),
                KW_AGG_TIMED("GetData"), M<&IvxItemUI::GetData>, P::kAny,
                vxArgs<vxIn<"pformatetcIn", 0, K::P>, vxIn<"pmedium", 1, K::P>>>;
using InvokeCommand =
    vxMemberRow<KW_AGG_SIG("InvokeCommand", "IvxItemUI*, vxCmdID"), KW_AGG_TIMED("InvokeCommand"),
                M<&IvxItemUI::InvokeCommand>, P::kAny,
                vxArgs<vxIn<"cmdID.cmdId", 0, K::G>, vxIn<"cmdID.index", 0, K::U>>>;
using GetPopupMenu = vxMemberRow<KW_AGG_SIG("GetPopupMenu", "IvxItemUI*, u32, IvxMenuSite*"),
                                 KW_AGG_TIMED("GetPopupMenu"), M<&IvxItemUI::GetPopupMenu>, P::kAny,
                                 vxArgs<vxIn<"reason", 0, K::U>, vxIn<"menu", 1, K::P>>>;
using GetMenu = vxMemberRow<KW_AGG_SIG("GetMenu", "IvxItemUI*, u32, IvxMenuSite*"),
                            KW_AGG_TIMED("GetMenu"), M<&IvxItemUI::GetMenu>, P::kAny,
                            vxArgs<vxIn<"reason", 0, K::U>, vxIn<"menu", 1, K::P>>>;
using GetStatusbar = vxMemberRow<KW_AGG_SIG("GetStatusbar", "IvxItemUI*, u32, IvxStatusbarSite*"),
                                 KW_AGG_TIMED("GetStatusbar"), M<&IvxItemUI::GetStatusbar>, P::kAny,
                                 vxArgs<vxIn<"reason", 0, K::U>, vxIn<"statusbar", 1, K::P>>>;
using GetToolbar = vxMemberRow<KW_AGG_SIG("GetToolbar", "IvxItemUI*, u32, IvxToolbarSite*"),
                               KW_AGG_TIMED("GetToolbar"), M<&IvxItemUI::GetToolbar>, P::kAny,
                               vxArgs<vxIn<"reason", 0, K::U>, vxIn<"toolbar", 1, K::P>>>;
using GetUIAttrib =
    vxMemberRow<KW_AGG_SIG("GetUIAttrib", "IvxItemUI*, u32*"), KW_AGG_TIMED("GetUIAttrib"),
                M<&IvxItemUI::GetUIAttrib>, P::kAny, vxArgs<>, vxArgs<vxOut<"*uiAttrib", 0, K::U>>>;
using SetUIAttrib =
    vxMemberRow<KW_AGG_SIG("SetUIAttrib", "IvxItemUI*, u32"), KW_AGG_TIMED("SetUIAttrib"),
                M<&IvxItemUI::SetUIAttrib>, P::kAny, vxArgs<vxIn<"uiAttrib", 0, K::U>>>;
using Event = vxMemberRow<KW_AGG_SIG("Event", "IvxItemUI*, vxEvent, u32"), KW_AGG_TIMED("Event"),
                          M<&IvxItemUI::Event>, P::kAny,
                          vxArgs<vxIn<"eventVal", 0, K::E>, vxIn<"data", 1, K::U>>>;
using TranslateKeyboard =
    vxMemberRow<KW_AGG_SIG("TranslateKeyboard", "IvxItemUI*, u32, u32, u32"),
                KW_AGG_TIMED("TranslateKeyboard"), M<&IvxItemUI::TranslateKeyboard>, P::kAny,
                vxArgs<vxIn<"msg", 0, K::U>, vxIn<"data", 1, K::U>, vxIn<"dataModifer", 2, K::U>>>;
using GetHelpInfo =
    vxMemberRow<KW_AGG_SIG("GetHelpInfo", "IvxItemUI*, vxHelpType, OLECHAR**, u32*"),
                KW_AGG_TIMED("GetHelpInfo"), M<&IvxItemUI::GetHelpInfo>, P::kAny,
                vxArgs<vxIn<"helpType", 0, K::E>>,
                vxArgs<vxOut<"*path", 1, K::W>, vxOut<"*helpContext", 2, K::U>>>;
using UpdateUIItem = vxMemberRow<KW_AGG_SIG("UpdateUIItem", "IvxItemUI*, vxUIItemInfo*"),
                                 KW_AGG_TIMED("UpdateUIItem"), M<&IvxItemUI::UpdateUIItem>, P::kAny,
                                 vxArgs<vxIn<"itemInfo", 0, K::P>>>;
using ShowProperties =
    vxMemberRow<KW_AGG_SIG("ShowProperties", "IvxItemUI*, void*"), KW_AGG_TIMED("ShowProperties"),
                M<&IvxItemUI::ShowProperties>, P::kPrimary, vxArgs<vxIn<"parent", 0, K::P>>>;
using Delete = vxMemberRow<KW_AGG_SIG("Delete", "IvxItemUI*, BOOL"), KW_AGG_TIMED("Delete"),
                           M<&IvxItemUI::Delete>, P::kPrimary, vxArgs<vxIn<"silently", 0, K::S>>>;
using GetObject = vxMemberRow<KW_AGG_SIG("GetObject", "IvxItemUI*, IvxsObject**"),
                              KW_AGG_TIMED("GetObject"), M<&IvxItemUI::GetObject>, P::kPrimary,
                              vxArgs<>, vxArgs<vxOut<"*vxsObject", 0, K::P>>>;
using CreateViewCookie =
    vxMemberRow<KW_AGG_SIG("CreateViewCookie", "IvxItemUI3*, const GUID&, IUnknown*, IUnknown**"),
                KW_AGG_TIMED("CreateViewCookie"), M<&IvxItemUI3::CreateViewCookie>, P::kAny,
                vxArgs<vxIn<"type", 0, K::G>, vxIn<"outer", 1, K::P>>,
                vxArgs<vxOut<"*viewCookie", 2, K::P>>>;
using GetViews =
    vxMemberRow<KW_AGG_SIG("GetViews", "IvxItemUI3*, vxViewType, IvxItemView***, UINT*"),
                KW_AGG_TIMED("GetViews"), M<&IvxItemUI3::GetViews>, P::kAny,
                vxArgs<vxIn<"whichOnes", 0, K::E>>,
                vxArgs<vxOut<"*views", 1, K::P>, vxOut<"*count", 2, K::U>>>;
using GetParents = vxMemberRow<KW_AGG_SIG("GetParents", "IvxItemUI3*, IEnumKWIM**"),
                               KW_AGG_TIMED("GetParents"), M<&IvxItemUI3::GetParents>, P::kAny,
                               vxArgs<>, vxArgs<vxOut<"*itemParentEnum", 0, K::P>>>;
using IsInvariant = vxMemberRow<KW_AGG_SIG("IsInvariant", "IvxItemUI3*, vxItemUIInvariant"),
                                KW_AGG_TIMED("IsInvariant"), M<&IvxItemUI3::IsInvariant>, P::kAny,
                                vxArgs<vxIn<"invariant", 0, K::E>>>;
using BeginDragOver =
    vxMemberRow<KW_AGG_SIG("BeginDragOver", "IvxItemUI3*, IvxDropInfo*, vxDropResult*"),
                KW_AGG_TIMED("BeginDragOver"), M<&IvxItemUI3::BeginDragOver>, P::kAny,
                vxArgs<vxIn<"dropInfo", 0, K::P>>, vxArgs<vxOut<"*result", 1, K::E>>>;
using DragOver = vxMemberRow<KW_AGG_SIG("DragOver", "IvxItemUI3*, IvxDropInfo*, vxDropResult*"),
                             KW_AGG_TIMED("DragOver"), M<&IvxItemUI3::DragOver>, P::kAny,
                             vxArgs<vxIn<"dropInfo", 0, K::P>>, vxArgs<vxOut<"*result", 1, K::E>>>;
using EndDragOver =
    vxMemberRow<KW_AGG_SIG("EndDragOver", "IvxItemUI3*, IvxDropInfo*"), KW_AGG_TIMED("EndDragOver"),
                M<&IvxItemUI3::EndDragOver>, P::kAny, vxArgs<vxIn<"dropInfo", 0, K::P>>>;
using Drop = vxMemberRow<KW_AGG_SIG("Drop", "IvxItemUI3*, IvxDropInfo*, vxDropResult*"),
                         KW_AGG_TIMED("Drop"), M<&IvxItemUI3::Drop>, P::kAny,
                         vxArgs<vxIn<"dropInfo", 0, K::P>>, vxArgs<vxOut<"*result", 1, K::E>>>;
using GetInitialRenameName =
    vxMemberRow<KW_AGG_SIG("GetInitialRenameName", "IvxItemUI3*, OLECHAR**"),
                KW_AGG_TIMED("GetInitialRenameName"), M<&IvxItemUI3::GetInitialRenameName>,
                P::kPrimary, vxArgs<>, vxArgs<vxOut<"*renameName", 0, K::W>>>;
using NotifyRemoveItem =
    vxMemberRow<KW_AGG_SIG("NotifyRemoveItem", "IvxItemUI3*"), KW_AGG_TIMED("NotifyRemoveItem"),
                M<&IvxItemUI3::NotifyRemoveItem>, P::kAny>;
using GetBackingStore =
    vxMemberRow<KW_AGG_SIG("GetBackingStore", "IvxItemUI4*, vxBackingStoreType*, OLECHAR**"),
                KW_AGG_TIMED("GetBackingStore"), M<&IvxItemUI4::GetBackingStore>, P::kPrimary,
                vxArgs<>, vxArgs<vxOut<"*type", 0, K::E>, vxOut<"*backingStoreName", 1, K::W>>>;
using GetItemUIAttributes =
    vxMemberRow<KW_AGG_SIG("GetItemUIAttributes", "IvxItemUI4*, IvxEnumItemUIAttributes**"),
                KW_AGG_TIMED("GetItemUIAttributes"), M<&IvxItemUI4::GetItemUIAttributes>, P::kAny,
                vxArgs<>, vxArgs<vxOut<"*attributes", 0, K::P>>>;
using BeginTransaction =
    vxMemberRow<KW_AGG_SIG("BeginTransaction", "IvxItemUI4*, IvxTransaction*"),
                KW_AGG_TIMED("BeginTransaction"), M<&IvxItemUI4::BeginTransaction>, P::kAny,
                vxArgs<vxIn<"transaction", 0, K::P>>>;
using EndTransaction = vxMemberRow<KW_AGG_SIG("EndTransaction", "IvxItemUI4*, IvxTransaction*"),
                                   KW_AGG_TIMED("EndTransaction"), M<&IvxItemUI4::EndTransaction>,
                                   P::kAny, vxArgs<vxIn<"transaction", 0, K::P>>>;
using GetImplementationArchitecture =
    vxMemberRow<KW_AGG_SIG("GetImplementationArchitecture",
                           "IvxItemUI4*, vxImplementationArchitecture*"),
                "", M<&IvxItemUI4::GetImplementationArchitecture>, P::kPrimary, vxArgs<>,
                vxArgs<vxOut<"*architecture", 0, K::E>>>;
using GetAsyncChildren =
    vxMemberRow<KW_AGG_SIG("GetAsyncChildren", "IvxItemUI3*, IvxItemUI5*, IEnumKWIM**"),
                KW_AGG_TIMED("GetAsyncChildren"), &vxMemberSteps::GetAsyncChildren, P::kAny,
                vxArgs<>, vxArgs<vxOut<"*itemChildrenEnum", 1, K::P>>>;
using GetAsyncDisplayChildrenAsObjects =
    vxMemberRow<KW_AGG_SIG("GetAsyncDisplayChildrenAsObjects",
                           "IvxItemUI2*, IvxItemUI5*, IvxsObject***, ULONG*"),
                KW_AGG_TIMED("GetAsyncDisplayChildrenAsObjects"),
                &vxMemberSteps::GetAsyncDisplayChildrenAsObjects, P::kAny, vxArgs<>,
                vxArgs<vxOut<"*currentList", 1, K::P>, vxOut<"*currentCount", 2, K::U>>>;
// The same member calls as the two above, made for the synchronous methods,
// which time them under their own labels.
using GetChildren =
    vxMemberRow<KW_AGG_SIG("GetAsyncChildren", "IvxItemUI3*, IvxItemUI5*, IEnumKWIM**"),
                KW_AGG_TIMED("GetChildren"), &vxMemberSteps::GetAsyncChildren, P::kAny, vxArgs<>,
                vxArgs<vxOut<"*itemChildrenEnum", 1, K::P>>>;
using GetDisplayChildrenAsObjects =
    vxMemberRow<KW_AGG_SIG("GetAsyncDisplayChildrenAsObjects",
                           "IvxItemUI2*, IvxItemUI5*, IvxsObject***, ULONG*"),
                KW_AGG_TIMED("GetDisplayChildrenAsObjects"),
                &vxMemberSteps::GetAsyncDisplayChildrenAsObjects, P::kAny, vxArgs<>,
                vxArgs<vxOut<"*currentList", 1, K::P>, vxOut<"*currentCount", 2, K::U>>>;
using IsAsyncThreadRunning =
    vxMemberRow<KW_AGG_SIG("IsAsyncThreadRunning", "IvxItemUI5*, BOOL*"),
                KW_AGG_TIMED("IsAsyncThreadRunning"), M<&IvxItemUI5::IsAsyncThreadRunning>, P::kAny,
                vxArgs<>, vxArgs<vxOut<"*running", 0, K::S>>>;
using GetNewItemList =
    vxMemberRow<KW_AGG_SIG("GetNewItemList", "IvxCreateNewWizard*, vxsID, u32*, vxNewItem**"), "",
                M<&IvxCreateNewWizard::GetNewItemList>, P::kPrimary,
                vxArgs<vxIn<"classId", 0, K::G>>,
                vxArgs<vxOut<"*numItems", 1, K::U>, vxOut<"*ppNewItems", 2, K::P>>>;
using InitCreateNew = vxMemberRow<
    KW_AGG_SIG("InitCreateNew", "IvxCreateNewWizard*, GUID, vxCreateCookie**, IvxCreateNewPage**"),
    "", M<&IvxCreateNewWizard::InitCreateNew>, P::kPrimary, vxArgs<vxIn<"cookie", 0, K::G>>,
    vxArgs<vxOut<"*createCookie", 1, K::P>, vxOut<"*firstPage", 2, K::P>>>;
using FinalizeCreateNew =
    vxMemberRow<KW_AGG_SIG("FinalizeCreateNew", "IvxCreateNewWizard*, vxCreateCookie*, vxsID*"), "",
                M<&IvxCreateNewWizard::FinalizeCreateNew>, P::kPrimary,
                vxArgs<vxIn<"createCookie", 0, K::P>>, vxArgs<vxOut<"*createdObject", 1, K::G>>>;
using CancelCreateNew =
    vxMemberRow<KW_AGG_SIG("CancelCreateNew", "IvxCreateNewWizard*, vxCreateCookie*"), "",
                M<&IvxCreateNewWizard::CancelCreateNew>, P::kPrimary,
                vxArgs<vxIn<"createCookie", 0, K::P>>>;
using GetAliases = vxMemberRow<KW_AGG_SIG("GetAliases", "IvxBindable*, IEnumKWIM**, IUnknown*"), "",
                               MN<&IvxBindable::GetAliases>, P::kMember, vxArgs<>,
                               vxArgs<vxOut<"*aliases", 0, K::P>>>;
using BindingComplete = vxMemberRow<KW_AGG_SIG("BindingComplete", "IvxBindable*, IUnknown*"), "",
                                    MN<&IvxBindable::BindingComplete>, P::kMember>;
using ReBindingComplete = vxMemberRow<KW_AGG_SIG("ReBindingComplete", "IvxBindable2*"), "",
                                      M<&IvxBindable2::ReBindingComplete>, P::kPrimary>;
using UpdateUIItemCommand =
    vxMemberRow<KW_AGG_SIG("UpdateUIItemCommand", "IvxCommand*, vxUIItemInfo*, IUnknown*"), "",
                MN<&IvxCommand::UpdateUIItemCommand>, P::kMember,
                vxArgs<vxIn<"itemInfo", 0, K::P>>>;
using GetCommandState =
    vxMemberRow<KW_AGG_SIG("GetCommandState", "IvxCommand*, vxCmdID&, u32*, IUnknown*"), "",
                MN<&IvxCommand::GetCommandState>, P::kMember,
                vxArgs<vxIn<"cmdID.cmdId", 0, K::G>, vxIn<"cmdID.index", 0, K::U>>,
                vxArgs<vxOut<"*state", 1, K::U>>>;
using SetCommandState = vxMemberRow<
    KW_AGG_SIG("SetCommandState", "IvxCommand*, vxCmdID&, u32, u32*, IUnknown*"), "",
    MN<&IvxCommand::SetCommandState>, P::kMember,
    vxArgs<vxIn<"cmdID.cmdId", 0, K::G>, vxIn<"cmdID.index", 0, K::U>, vxIn<"newState", 1, K::U>>,
    vxArgs<vxOut<"*oldState", 2, K::U>>>;
using IsItemDirty = vxMemberRow<KW_AGG_SIG("IsItemDirty", "IvxPersistableItem*, IUnknown*"), "",
                                MN<&IvxPersistableItem::IsItemDirty>, P::kMember>;
using CommitItem = vxMemberRow<KW_AGG_SIG("CommitItem", "IvxPersistableItem*, IUnknown*"), "",
                               &vxMemberSteps::CommitItem, P::kMember>;
using RevertItem = vxMemberRow<KW_AGG_SIG("RevertItem", "IvxPersistableItem2*, IUnknown*"), "",
                               &vxMemberSteps::RevertItem, P::kMember>;
using GenerateReport =
    vxMemberRow<KW_AGG_SIG(
                    "GenerateReport",
                    "IvxReportable*, const OLECHAR*, const OLECHAR*, u32, IvxReport*, IUnknown*"),
                "", MN<&IvxReportable::GenerateReport>, P::kMember,
                vxArgs<vxIn<"reportURL", 0, K::W>, vxIn<"reportPath", 1, K::W>,
                       vxIn<"reportOptions", 2, K::U>>>;
using GetDisplayName = vxMemberRow<KW_AGG_SIG("GetDisplayName", "IvxReportable*, OLECHAR**"), "",
                                   M<&IvxReportable::GetDisplayName>, P::kPrimary, vxArgs<>,
                                   vxArgs<vxOut<"*name", 0, K::W>>>;
using GetDisplayIcon =
    vxMemberRow<KW_AGG_SIG("GetDisplayIcon", "IvxReportable*, vxIconType, void**"), "",
                M<&IvxReportable::GetDisplayIcon>, P::kPrimary, vxArgs<vxIn<"type", 0, K::E>>,
                vxArgs<vxOut<"*icon", 1, K::P>>>;
using GetSupportFileListing =
    vxMemberRow<KW_AGG_SIG("GetSupportFileListing",
                           "IvxTechSupport*, const OLECHAR*, IvxTechSupportFiles*, "
                           "IUnknown*"),
                "", MN<&IvxTechSupport::GetSupportFileListing>, P::kMember,
                vxArgs<vxIn<"systemIP", 0, K::W>, vxIn<"supportFiles", 1, K::P>>>;
using CreateSupportFile = vxMemberRow<
    KW_AGG_SIG("CreateSupportFile",
               "IvxTechSupport*, const OLECHAR*, const OLECHAR*, "
               "const OLECHAR*, OLECHAR**, IUnknown*"),
    "", MN<&IvxTechSupport::CreateSupportFile>, P::kMember,
    vxArgs<vxIn<"systemIP", 0, K::W>, vxIn<"fileName", 1, K::W>, vxIn<"targetPath", 2, K::W>>,
    vxArgs<vxOut<"*createdFileName", 3, K::W>>>;

#undef KW_AGG_SIG
#undef KW_AGG_TIMED

}  // namespace vxTrace
