// A member item object of our own for the aggregate's tests: it answers the
// item interfaces a test chooses, answers each method as scripted, records
// every call in a shared log, and can throw from any method. Also a small
// owner of our own and the helpers that build an aggregate from members.
#pragma once

#include <dlfcn.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "IEnumKWIM.h"
#include "IvxAggregatedItem.h"
#include "IvxBindable.h"
#include "IvxCreateNewWizard.h"
#include "IvxEnumItemUIAttributes.h"
#include "IvxEnumUnknown.h"
#include "IvxItemCommands.h"
#include "IvxItemUI.h"
#include "IvxPersistableItem.h"
#include "IvxProvider.h"
#include "IvxReportable.h"
#include "IvxSecondaryItem.h"
#include "IvxsObject.h"
#include "aggregate/CvxAggregateItemUI.h"
#include "core/moniker/CKWIM.h"
#include "core/moniker/CvxpEnumKWIMOnSTL.h"
#include "runtime/com/Enumerators.h"
#include "runtime/com/TaskMemory.h"

namespace aggtest {

// {6d1b0b8e-2f1c-4c57-9a40-0c1f4e7d2a11}: an interface only members have.
inline constexpr IID kMemberOnlyIID = {
    0x6d1b0b8e, 0x2f1c, 0x4c57, {0x9a, 0x40, 0x0c, 0x1f, 0x4e, 0x7d, 0x2a, 0x11}};

// The calls of every member of a test, in order, as "<member>.<method>".
class CallLog {
public:
    // Members may be called from several threads, so each access to entries_ takes the lock. The
    // order of entries is the order in which the callers got it.
    void Add(std::string entry) {
        std::lock_guard<std::mutex> lock(lock_);
        entries_.push_back(std::move(entry));
    }
    // Returns a copy made under the lock, so a test can walk through it while members go on
    // logging.
    std::vector<std::string> Entries() const {
        std::lock_guard<std::mutex> lock(lock_);
        return entries_;
    }
    // The entries for one method, without the method's name.
    std::vector<std::string> Callers(const std::string& method) const {
        std::vector<std::string> callers;
        // Entries takes and frees the lock itself. This method must not hold it as well, because
        // std::mutex is not recursive.
        for (const std::string& e : Entries()) {
            // The split is at the first dot: "a.GetName" gives the caller "a" and the method
            // "GetName". A member's name must therefore contain no dot, since "a.b.GetName" would
            // be read as method "b.GetName".
            const size_t dot = e.find('.');
            if (e.substr(dot + 1) == method) {
                callers.push_back(e.substr(0, dot));
            }
        }
        return callers;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(lock_);
        entries_.clear();
    }

private:
    mutable std::mutex lock_;
    std::vector<std::string> entries_;
};

// Interfaces a member answers besides its item-UI level.
enum Answers : uint32_t {
    kCommand = 1u << 0,
    kBindable = 1u << 1,
    kBindable2 = 1u << 2,
    kPersistable = 1u << 3,
    kPersistable2 = 1u << 4,
    kSecondary = 1u << 5,
    kWizard = 1u << 6,
    kReportable = 1u << 7,
    kTechSupport = 1u << 8,
    kMemberOnly = 1u << 9,
    // (1 << 10) - 1 is 0x3ff, which sets bits 0 to 9. A new flag at bit 10 needs this shift raised
    // to 11 to be part of the set.
    kAllSiblings = (1u << 10) - 1,
};

// A member: level is the highest item-UI version it answers (0 for none);
// results[method] is what the method answers (S_OK when not scripted);
// a method in throws throws instead.
class ScriptedMember final : public IvxItemUI5,
                             public IvxCommand,
                             public IvxBindable2,
                             public IvxPersistableItem2,
                             public IvxSecondaryItem,
                             public IvxCreateNewWizard2,
                             public IvxReportable,
                             public IvxTechSupport {
public:
    // The new member starts with one reference, which belongs to its creator. The log is held by
    // reference and must outlive the member, whose last Release still writes to it. The level must
    // stay within 0 to 5, because Find uses it as the bound for its table of five interface
    // versions.
    ScriptedMember(std::string name, CallLog& log, int level, uint32_t answers)
        : name(std::move(name)), log_(log), level_(level), answers_(answers) {}

    const std::string name;
    // The keys are the exact strings the methods pass to Step, so the display children are
    // scripted as "_GetDisplayChildren", with the underscore. A misspelt key has no effect and the
    // method answers S_OK.
    std::map<std::string, HRESULT> results;
    // Looked up before results, so a method named in both throws.
    std::set<std::string> throws;
    // Runs at each call, with the method's name, before it answers.
    std::function<void(const std::string&)> onCall;
    // Scripted outputs.
    std::wstring itemName = L"name";
    uint32_t uiAttrib = 0;
    std::vector<vxViewData> views;   // GetViewList's entries (a null array when empty)
    // Lets the count disagree with the array: two entries in views and a viewCount of 5 report 5
    // beside an array of two. With views empty, the count comes with a null array.
    uint32_t viewCount = 0;          // the count it gives instead of views.size(), when not 0
    uint32_t viewReason = 0;         // the reason of the last GetViewList
    // Just the address, for comparing. The member never frees the array, and the pointer says
    // nothing about whether the receiver has freed it since.
    vxViewData* viewList = nullptr;  // the array the last GetViewList handed out
    ULONG childCount = 0;            // likewise for the display children
    std::vector<IvxItemView*> viewObjects;
    UINT viewObjectCount = 0;  // the count GetViews gives instead of viewObjects.size(), when not 0
    bool viewObjectRefs = false;  // GetViews hands them out with one reference each when set
    std::vector<uintptr_t> displayChildren;
    std::vector<IvxsObject*> displayObjects;  // handed out without references
    bool displayObjectRefs = false;           // unless this is set: then with one each
    std::vector<CKWIM> children;              // GetChildren's monikers (no enumerator when empty)
    std::vector<CKWIM> asyncChildren;         // likewise for GetAsyncChildren
    std::vector<CKWIM> parents;               // likewise for GetParents
    void* icon = nullptr;                     // GetIcon's handle; the member itself when null
    // The arguments of each GenerateReport call.
    struct ReportCall {
        // Both strings are kept as the pointers that were passed, not as copies, so their text can
        // be read only while the caller's strings live.
        const OLECHAR* url;
        const OLECHAR* path;
        uint32_t options;
        IvxReport* report;
    };
    std::vector<ReportCall> reportCalls;
    std::vector<IUnknown*> attributes;  // GetItemUIAttributes hands these out
    BOOL running = 0;
    CKWIM own;                         // GetKWIM's moniker
    std::vector<CKWIM> aliases;        // GetAliases hands these out when not empty
    // The destructor releases this pointer, so a test that sets it hands over one reference.
    // GetProvider adds a further one for each caller.
    IvxProvider3* provider = nullptr;  // GetProvider's answer, with a reference
    uint32_t commandState = 0;
    vxsID created = GUID_NULL;    // FinalizeCreateNew's ID
    std::atomic<int> queries{0};  // QueryInterface calls for kMemberOnlyIID and unknown IIDs

    // Includes the creation reference: a member held by its creator and by one other holder
    // reports 2.
    ULONG RefCount() const { return static_cast<ULONG>(count_.load()); }

    // --- IUnknown
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        *out = Find(iid);
        if (*out == nullptr) {
            // Counts each lookup that Find could not answer. That includes interfaces this class
            // implements but the member's level or answers leave out.
            ++queries;
            return E_NOINTERFACE;
        }
        // There is one count for the whole object, so a reference taken through one interface may
        // be released through another.
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++count_); }
    ULONG Release() override {
        // The outcome of the atomic decrement is kept in a local, so exactly one caller sees 0.
        // The return value also needs it, because count_ is gone once the object has been deleted.
        const int left = --count_;
        if (left == 0) {
            // Logged before the deletion, while name and log_ can still be read. The entry shows a
            // test when a member ended relative to other calls.
            log_.Add(name + ".Destroyed");
            delete this;
        }
        return static_cast<ULONG>(left);
    }

    // --- IvxItemUI
    HRESULT GetName(OLECHAR** n) override {
        // Step runs first, so a scripted throw leaves the output untouched. A scripted failure
        // code does not: the name is still allocated and handed out together with the error.
        const HRESULT hr = Step("GetName");
        if (n != nullptr) {
            *n = kwAllocString(itemName.c_str());
        }
        return hr;
    }
    HRESULT SetName(const OLECHAR*) override { return Step("SetName"); }
    HRESULT GetIcon(vxIconType, void** out) override {
        // The output is set before Step, so it is filled in even when the call is scripted to
        // throw. Without a scripted icon the member's own address serves as the handle, which
        // tells a test which member answered.
        if (out != nullptr) {
            *out = icon != nullptr ? icon : this;
        }
        return Step("GetIcon");
    }
    HRESULT GetID(vxsID*) override { return Step("GetID"); }
    HRESULT GetViewList(uint32_t reason, uint32_t* count, vxViewData** list) override {
        const HRESULT hr = Step("GetViewList");
        // Set after Step, so a call that throws leaves the reason of the call before it.
        viewReason = reason;
        *count = viewCount != 0 ? viewCount : static_cast<uint32_t>(views.size());
        *list = nullptr;
        // Without entries the array stays null and nothing is allocated. Otherwise each call makes
        // a new block, so two calls never hand out the same live array.
        if (!views.empty()) {
            *list = static_cast<vxViewData*>(
                kwTaskMemAlloc(static_cast<uint32_t>(views.size() * sizeof(vxViewData))));
            std::copy(views.begin(), views.end(), *list);
        }
        viewList = *list;
        return hr;
    }
    HRESULT GetSpecificView(vxViewID, void*, void**) override { return Step("GetSpecificView"); }
    HRESULT GetData(vxDragDropFormat*, vxDragDropMedium*) override { return Step("GetData"); }
    HRESULT ItemUIMethod10(uint32_t, void**) override { return Step("ItemUIMethod10"); }
    HRESULT ItemUIMethod11() override { return Step("ItemUIMethod11"); }
    HRESULT InvokeCommand(vxCmdID) override { return Step("InvokeCommand"); }
    HRESULT GetPopupMenu(uint32_t, IvxMenuSite*) override { return Step("GetPopupMenu"); }
    HRESULT GetMenu(uint32_t, IvxMenuSite*) override { return Step("GetMenu"); }
    HRESULT GetStatusbar(uint32_t, IvxStatusbarSite*) override { return Step("GetStatusbar"); }
    HRESULT GetToolbar(uint32_t, IvxToolbarSite*) override { return Step("GetToolbar"); }
    HRESULT GetUIAttrib(uint32_t* bits) override {
        *bits = uiAttrib;
        return Step("GetUIAttrib");
    }
    HRESULT SetUIAttrib(uint32_t) override { return Step("SetUIAttrib"); }
    HRESULT Event(vxEvent, uint32_t) override { return Step("Event"); }
    HRESULT TranslateKeyboard(uint32_t, uint32_t, uint32_t) override {
        return Step("TranslateKeyboard");
    }
    HRESULT GetHelpInfo(vxHelpType, OLECHAR**, uint32_t*) override { return Step("GetHelpInfo"); }
    HRESULT UpdateUIItem(vxUIItemInfo*) override { return Step("UpdateUIItem"); }
    HRESULT ShowProperties(void*) override { return Step("ShowProperties"); }
    HRESULT Delete(BOOL) override { return Step("Delete"); }
    HRESULT GetObject(IvxsObject**) override { return Step("GetObject"); }
    // --- IvxItemUI2
    HRESULT _GetDisplayChildren(uintptr_t** children, ULONG* count) override {
        const HRESULT hr = Step("_GetDisplayChildren");
        *children = TaskArray(displayChildren);
        *count = childCount != 0 ? childCount : static_cast<ULONG>(displayChildren.size());
        return hr;
    }
    HRESULT GetDisplayChildrenAsObjects(IvxsObject*** list, ULONG* count) override {
        const HRESULT hr = Step("GetDisplayChildrenAsObjects");
        *list = DisplayObjects();
        *count = static_cast<ULONG>(displayObjects.size());
        return hr;
    }
    // --- IvxItemUI3
    HRESULT CreateViewCookie(REFGUID, IUnknown*, IUnknown**) override {
        return Step("CreateViewCookie");
    }
    HRESULT GetViews(vxViewType, IvxItemView*** list, UINT* count) override {
        const HRESULT hr = Step("GetViews");
        // References are taken only after Step has returned, so a scripted throw leaves the views'
        // counts as they were. A scripted failure code still hands out the views with their
        // references.
        if (viewObjectRefs) {
            for (IvxItemView* view : viewObjects) {
                reinterpret_cast<IUnknown*>(view)->AddRef();  // known by name alone
            }
        }
        *list = TaskArray(viewObjects);
        *count = viewObjectCount != 0 ? viewObjectCount : static_cast<UINT>(viewObjects.size());
        return hr;
    }
    HRESULT GetKWIM(KWIM* kwim) override {
        const HRESULT hr = Step("GetKWIM");
        // Compares with S_OK exactly: another success code such as S_FALSE leaves the caller's
        // moniker unwritten too.
        if (hr == S_OK) {
            vxCopyKWIM(kwim, &own);
        }
        return hr;
    }
    HRESULT GetParents(IEnumKWIM** out) override { return Enumerate("GetParents", parents, out); }
    HRESULT GetChildren(IEnumKWIM** out) override {
        return Enumerate("GetChildren", children, out);
    }
    HRESULT IsInvariant(vxItemUIInvariant) override { return Step("IsInvariant"); }
    HRESULT BeginDragOver(IvxDropInfo*, vxDropResult*) override { return Step("BeginDragOver"); }
    HRESULT DragOver(IvxDropInfo*, vxDropResult*) override { return Step("DragOver"); }
    HRESULT EndDragOver(IvxDropInfo*) override { return Step("EndDragOver"); }
    HRESULT Drop(IvxDropInfo*, vxDropResult*) override { return Step("Drop"); }
    HRESULT GetInitialRenameName(OLECHAR**) override { return Step("GetInitialRenameName"); }
    HRESULT NotifyRemoveItem() override { return Step("NotifyRemoveItem"); }
    // --- IvxItemUI4
    HRESULT GetBackingStore(vxBackingStoreType* type, OLECHAR**) override {
        *type = 7;
        return Step("GetBackingStore");
    }
    HRESULT GetItemUIAttributes(IvxEnumItemUIAttributes** out) override {
        const HRESULT hr = Step("GetItemUIAttributes");
        *out = nullptr;
        // With no attributes the enumerator stays null while the scripted result, S_OK by default,
        // is still returned. Callers thus meet success without an object.
        if (!attributes.empty()) {
            using List = std::vector<CkwAdapt<CkwComPtr<IvxItemUIAttribute>>>;
            auto* list = new List();
            for (IUnknown* a : attributes) {
                list->emplace_back(CkwComPtr<IvxItemUIAttribute>(a));
            }
            auto* e = CKWComObject<CvxpEnumItemUIAttributeOnSTL<List>>::CreateInstanceOrThrow();
            e->Init(list);
            *out = e;
        }
        return hr;
    }
    HRESULT BeginTransaction(IvxTransaction*) override { return Step("BeginTransaction"); }
    HRESULT EndTransaction(IvxTransaction*) override { return Step("EndTransaction"); }
    HRESULT GetImplementationArchitecture(vxImplementationArchitecture* a) override {
        *a = 64;
        return Step("GetImplementationArchitecture");
    }
    HRESULT GetProvider(IvxProvider3** out) override {
        const HRESULT hr = Step("GetProvider");
        *out = CkwComAddRef(provider);
        // A member without a provider answers E_FAIL whatever results says. The call is logged all
        // the same, and an entry in throws still applies.
        return provider != nullptr ? hr : E_FAIL;
    }
    // --- IvxItemUI5
    HRESULT GetAsyncChildren(IEnumKWIM** out) override {
        return Enumerate("GetAsyncChildren", asyncChildren, out);
    }
    HRESULT GetAsyncDisplayChildrenAsObjects(IvxsObject*** list, ULONG* count) override {
        const HRESULT hr = Step("GetAsyncDisplayChildrenAsObjects");
        *list = DisplayObjects();
        *count = static_cast<ULONG>(displayObjects.size());
        return hr;
    }
    HRESULT IsAsyncThreadRunning(BOOL* r) override {
        *r = running;
        return Step("IsAsyncThreadRunning");
    }
    // --- IvxCommand
    HRESULT UpdateUIItemCommand(vxUIItemInfo*) override { return Step("UpdateUIItemCommand"); }
    HRESULT GetCommandState(vxCmdID, uint32_t* state) override {
        *state = commandState;
        return Step("GetCommandState");
    }
    HRESULT SetCommandState(vxCmdID, uint32_t, uint32_t*) override {
        return Step("SetCommandState");
    }
    // --- IvxBindable, IvxBindable2
    HRESULT GetAliases(IEnumKWIM** out) override { return Enumerate("GetAliases", aliases, out); }
    // Goes through GetKWIM, so it is logged and scripted under "GetKWIM"; an entry for
    // "GetBindingKWIM" is never looked up.
    HRESULT GetBindingKWIM(KWIM* kwim) override { return GetKWIM(kwim); }
    HRESULT BindingComplete() override { return Step("BindingComplete"); }
    HRESULT ReBindingComplete() override { return Step("ReBindingComplete"); }
    // --- IvxPersistableItem, IvxPersistableItem2
    HRESULT IsItemDirty() override { return Step("IsItemDirty"); }
    HRESULT CommitItem() override { return Step("CommitItem"); }
    HRESULT OwnsPersistence() override { return Step("OwnsPersistence"); }
    HRESULT RevertItem() override { return Step("RevertItem"); }
    // --- IvxSecondaryItem
    HRESULT CheckMembership(KWIM*, IUnknown*) override { return Step("CheckMembership"); }
    // --- IvxCreateNewWizard, IvxCreateNewWizard2
    HRESULT GetNewItemList(vxsID, uint32_t*, vxNewItem**) override {
        return Step("GetNewItemList");
    }
    HRESULT InitCreateNew(GUID, vxCreateCookie**, IvxCreateNewPage**) override {
        return Step("InitCreateNew");
    }
    HRESULT FinalizeCreateNew(vxCreateCookie*, vxsID* id) override {
        *id = created;
        return Step("FinalizeCreateNew");
    }
    HRESULT CancelCreateNew(vxCreateCookie*) override { return Step("CancelCreateNew"); }
    HRESULT InitCreateNew2(uint32_t, REFGUID, vxCreateCookie**, IvxCreateNewPage**) override {
        return Step("InitCreateNew2");
    }
    HRESULT FinalizeCreateNew2(uint32_t, uint32_t, vxCreateCookie*, KWIM*) override {
        return Step("FinalizeCreateNew2");
    }
    HRESULT CancelCreateNew2(uint32_t, vxCreateCookie*) override {
        return Step("CancelCreateNew2");
    }
    // --- IvxReportable, IvxTechSupport
    HRESULT GenerateReport(const OLECHAR* url, const OLECHAR* path, uint32_t options,
                           IvxReport* report) override {
        // Recorded before Step, so a call that then throws still appears in reportCalls.
        reportCalls.push_back({url, path, options, report});
        return Step("GenerateReport");
    }
    HRESULT GetDisplayName(OLECHAR**) override { return Step("GetDisplayName"); }
    HRESULT GetDisplayIcon(vxIconType, void**) override { return Step("GetDisplayIcon"); }
    HRESULT GetSupportFileListing(const OLECHAR*, IvxTechSupportFiles*) override {
        return Step("GetSupportFileListing");
    }
    HRESULT CreateSupportFile(const OLECHAR*, const OLECHAR*, const OLECHAR*, OLECHAR**) override {
        return Step("CreateSupportFile");
    }

private:
    // Private, so a member cannot live on the stack or be deleted from outside; it ends through
    // its last Release.
    ~ScriptedMember() {
        if (provider != nullptr) {
            provider->Release();
        }
    }

    // The common path of the scripted methods: log the call, run the hook, throw if told to, then
    // look up the result. With results["GetIcon"] = E_FAIL, GetIcon answers E_FAIL while an
    // unscripted GetID answers S_OK. Because the log entry comes first, calls that throw are
    // recorded as well.
    HRESULT Step(const char* method) {
        log_.Add(name + "." + method);
        if (onCall) {
            // The log's lock is already free here, so the hook may read or clear the log. It runs
            // before the two lookups below, so it can also change how this very call answers.
            onCall(method);
        }
        if (throws.count(method) != 0) {
            throw std::runtime_error(method);
        }
        const auto it = results.find(method);
        return it != results.end() ? it->second : S_OK;
    }

    // A moniker enumerator over a copy of monikers, none when it is empty.
    HRESULT Enumerate(const char* method, const std::vector<CKWIM>& monikers, IEnumKWIM** out) {
        // May throw before the output is cleared, in which case the caller's pointer keeps its
        // former value.
        const HRESULT hr = Step(method);
        *out = nullptr;
        if (!monikers.empty()) {
            using Enumerator = CvxpEnumKWIMOnSTL<std::vector<CKWIM>>;
            auto* e = CKWComObject<Enumerator>::CreateInstanceOrThrow();
            // The enumerator gets a vector of its own, so a test may change or clear the scripted
            // monikers while an enumeration is under way.
            e->InitOwning(new std::vector<CKWIM>(monikers));
            *out = e;
        }
        return hr;
    }

    IvxsObject** DisplayObjects() {
        // With the flag set, two objects mean two AddRef calls, and the receiver owes one Release
        // for each besides freeing the array. Without it the pointers are borrowed and must not be
        // released.
        if (displayObjectRefs) {
            for (IvxsObject* o : displayObjects) {
                o->AddRef();
            }
        }
        return TaskArray(displayObjects);
    }

    // Copies values into a new task-memory block that passes to the caller; three 8-byte pointers
    // take 24 bytes. An empty list gives null instead of a block of size zero. The elements are
    // assigned into raw memory with no constructor run, so T must be a plain type such as a
    // pointer or an integer.
    template <class T>
    static T* TaskArray(const std::vector<T>& values) {
        if (values.empty()) {
            return nullptr;
        }
        auto* array =
            static_cast<T*>(kwTaskMemAlloc(static_cast<uint32_t>(values.size() * sizeof(T))));
        std::copy(values.begin(), values.end(), array);
        return array;
    }

    // Returns the pointer for iid without adding a reference, or null. Each interface base has its
    // own place in the object, so the cast to the right base must happen here: once the pointer is
    // a void*, the compiler can no longer adjust it.
    void* Find(REFIID iid) {
        // COM identity requires the same pointer for every IUnknown query on one object. The cast
        // names one base because several of them bring in an IUnknown, which would make a direct
        // conversion ambiguous.
        if (iid == IID_IUnknown) {
            return static_cast<IvxItemUI5*>(this);
        }
        const IID* chain[] = {&IID_IvxItemUI, &IID_IvxItemUI2, &IID_IvxItemUI3, &IID_IvxItemUI4,
                              &IID_IvxItemUI5};
        // Versions are cumulative: level 3 answers IvxItemUI, IvxItemUI2 and IvxItemUI3 but
        // neither 4 nor 5, and level 0 skips the loop. One pointer serves them all because
        // IvxItemUI5 extends the earlier versions.
        for (int v = 0; v < level_; ++v) {
            if (iid == *chain[v]) {
                return static_cast<IvxItemUI5*>(this);
            }
        }
        struct Row {
            uint32_t flag;
            const IID* iid;
            void* pointer;
        };
        // A row with two flags is an older interface that the newer one's flag brings along. The
        // kMemberOnly row borrows the IvxSecondaryItem base just to have a valid object pointer,
        // so callers should use it as an IUnknown.
        const Row rows[] = {
            {kCommand, &IID_IvxCommand, static_cast<IvxCommand*>(this)},
            {kBindable | kBindable2, &IID_IvxBindable, static_cast<IvxBindable2*>(this)},
            {kBindable2, &IID_IvxBindable2, static_cast<IvxBindable2*>(this)},
            {kPersistable | kPersistable2, &IID_IvxPersistableItem,
             static_cast<IvxPersistableItem2*>(this)},
            {kPersistable2, &IID_IvxPersistableItem2, static_cast<IvxPersistableItem2*>(this)},
            {kSecondary, &IID_IvxSecondaryItem, static_cast<IvxSecondaryItem*>(this)},
            {kWizard, &IID_IvxCreateNewWizard, static_cast<IvxCreateNewWizard2*>(this)},
            {kWizard, &IID_IvxCreateNewWizard2, static_cast<IvxCreateNewWizard2*>(this)},
            {kReportable, &IID_IvxReportable, static_cast<IvxReportable*>(this)},
            {kTechSupport, &IID_IvxTechSupport, static_cast<IvxTechSupport*>(this)},
            {kMemberOnly, &kMemberOnlyIID, static_cast<IvxSecondaryItem*>(this)},
        };
        for (const Row& row : rows) {
            // One shared bit is enough. kBindable2 alone is 4, and 4 & 6 is not zero, so it
            // answers IvxBindable as well as IvxBindable2; kBindable alone is 2 and matches just
            // the first of those rows.
            if ((answers_ & row.flag) != 0 && iid == *row.iid) {
                return row.pointer;
            }
        }
        return nullptr;
    }

    CallLog& log_;
    const int level_;
    const uint32_t answers_;
    // Starts at 1 for the creator, so a new member needs no AddRef before its first Release.
    std::atomic<int> count_{1};
};

// An owner of our own: records what the aggregate asks of the core.
class TestOwner : public CvxAggregateOwner {
public:
    // Answers null, so the aggregate has to cope without an owner object; the counter shows that
    // it asked.
    IUnknown* GetOwnerUnknown() override {
        ++asked;
        return nullptr;
    }
    HRESULT ResolveKWIM(KWIM* k, bool record, IUnknown* item) override {
        // The item is stored as a bare pointer without a reference. Compare it with a known
        // object, but do not call through it later.
        resolved.push_back({CKWIM(*k), record, item});
        return S_OK;
    }
    // Leaves the moniker as it came, so each one counts as its own canonical form. Unlike the
    // other methods here it leaves no trace for a test.
    void GetCanonicalKWIM(KWIM*) override {}
    HRESULT SetTargetSystem(const kw::zul::String& text) override {
        targetSystems.push_back(std::wstring(text.c_str()));
        return S_OK;
    }
    HRESULT GetObjectModulePath(IUnknown* object, OLECHAR** path) override {
        ++asked;
        // Looks the object up by address, so a test must enter the same IUnknown pointer that the
        // aggregate passes. Another interface pointer of the same object may differ and would get
        // "unknown-provider".
        const auto it = modules.find(object);
        *path = kwAllocString(it != modules.end() ? it->second.c_str() : L"unknown-provider");
        return S_OK;
    }
    HRESULT GetItemModulePath(IUnknown*, OLECHAR** path) override {
        ++asked;
        *path = kwAllocString(L"item-module");
        return S_OK;
    }

    struct Resolved {
        CKWIM kwim;
        bool record;
        IUnknown* item;
    };
    std::vector<Resolved> resolved;
    std::vector<std::wstring> targetSystems;
    std::map<IUnknown*, std::wstring> modules;
    int asked = 0;  // calls for the owner's unknown and for module paths
};

// An aggregate standing alone (its poly object is its own controller).
class Aggregate {
public:
    // With no controlling object given, unknown_ holds the one reference that keeps the aggregate
    // alive, and item_ is a plain pointer into the same object. A null kwim makes the aggregate
    // start with an empty moniker.
    explicit Aggregate(TestOwner* owner, const KWIM* kwim = nullptr) {
        item_ = CKWComPolyObject<CvxAggregateItemUI>::CreateInstance(nullptr, &unknown_);
        CKWIM empty;
        item_->Init(owner, kwim != nullptr ? kwim : &empty);
    }
    ~Aggregate() {
        // Null once Release has run, so a test that ended the aggregate early does not give the
        // reference back twice.
        if (unknown_ != nullptr) {
            unknown_->Release();
        }
    }
    Aggregate(const Aggregate&) = delete;
    Aggregate& operator=(const Aggregate&) = delete;

    // Usable until Release: that call clears unknown_ but not item_, which no longer keeps
    // anything alive.
    CvxAggregateItemUI* operator->() const { return item_; }
    CvxAggregateItemUI* Get() const { return item_; }
    IUnknown* Unknown() const { return unknown_; }
    // Ends the aggregate now.
    void Release() {
        // Needs a live aggregate, so call it at most once. Ending it here lets a test check what
        // the members log as they are let go, before the fixture is torn down.
        unknown_->Release();
        unknown_ = nullptr;
    }
    // The member added to the aggregate, which keeps its own reference.
    void Add(ScriptedMember* member) { item_->AddItemUI(static_cast<IvxItemUI5*>(member)); }

private:
    IUnknown* unknown_ = nullptr;
    CvxAggregateItemUI* item_ = nullptr;
};

// Members owned by a test; each is released when the set goes.
class Members {
public:
    explicit Members(CallLog& log) : log_(log) {}
    ~Members() {
        // Gives back the creation reference of each member. One that an aggregate still holds
        // lives on until that reference goes too, and only then logs its ".Destroyed" entry.
        for (ScriptedMember* m : members_) {
            m->Release();
        }
    }
    Members(const Members&) = delete;
    Members& operator=(const Members&) = delete;

    // The returned pointer is borrowed: the set keeps the creation reference, so a test must not
    // release it without an AddRef of its own. By default a member answers all five item-UI
    // versions and every sibling interface.
    ScriptedMember* Make(const std::string& name, int level = 5, uint32_t answers = kAllSiblings) {
        members_.push_back(new ScriptedMember(name, log_, level, answers));
        return members_.back();
    }

private:
    CallLog& log_;
    std::vector<ScriptedMember*> members_;
};

// The tests' provider module, loaded for the test's life: each Create makes
// a provider object of it through its entry point.
class ProviderModule {
public:
    // RTLD_NOW resolves the module's functions at load time, so a missing one is reported here
    // with dlerror's text and not in the middle of a test.
    ProviderModule() : handle_(dlopen(KW_FIXTURE_DIR "/testprov.so", RTLD_NOW)) {
        if (handle_ == nullptr) {
            // Throwing from the constructor means the destructor does not run, so dlclose never
            // sees the null handle.
            throw std::runtime_error(dlerror());
        }
        entry_ = reinterpret_cast<vxGetProviderFunc>(dlsym(handle_, VX_GET_PROVIDER_NAME));
    }
    // Providers run code from this module, so each one must have been released before the module
    // is unloaded.
    ~ProviderModule() { dlclose(handle_); }
    ProviderModule(const ProviderModule&) = delete;
    ProviderModule& operator=(const ProviderModule&) = delete;

    // A new provider with one reference for the caller.
    IvxProvider3* Create() const {
        IvxProvider* provider = nullptr;
        entry_(0, &provider);
        IvxProvider3* third = CkwComQI<IvxProvider3>(IID_IvxProvider3, provider);
        // The entry point's reference is given back once the newer interface has been obtained,
        // which leaves the caller with the single reference behind third.
        provider->Release();
        return third;
    }

private:
    void* handle_;
    vxGetProviderFunc entry_ = nullptr;
};

// The fixture of the aggregate's tests: the provider module (which outlives
// the members that hold its providers), one call log, members owned by the
// test, and an owner of our own.
class AggregateTest : public ::testing::Test {
protected:
    ProviderModule module;
    // Fields are destroyed in reverse order: owner, members, log, module. The log has to come
    // before members because the members' last releases still write to it; swapping the two would
    // make them log into a destroyed object.
    CallLog log;
    Members members{log};
    TestOwner owner;
};

// Names table cases by their name field.
struct CaseName {
    // Serves any parameter struct whose name field converts to std::string. GoogleTest uses the
    // result in the test's name, so within one instantiation the names must be unique, not empty,
    // and made of letters, digits and underscores.
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return info.param.name;
    }
};

}  // namespace aggtest
