// Tests of the provider site: the relay rule and empty-list answer of every
// method, the per-version sink lists, attaching and detaching, the moniker
// forms that go through the owner, the owner's detach, and several threads
// attaching, detaching and relaying at once.
// kw-test-labels: threaded
#include "core/site/CvxServerSite.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "ComTestSupport.h"
#include "InterfaceSlots.h"
#include "IvxOrvUI.h"
#include "IvxServiceProvider.h"
#include "TestSupport.h"
#include "core/CvxOrv.h"
#include "core/moniker/CKWIM.h"
#include "core/moniker/MonikerEnumerators.h"
#include "runtime/com/TaskMemory.h"

// A host-side interface of the test's own, answered by host objects and not
// by the site.
KW_DEFINE_IID(IHostExtra, 0x5e7e0001, 0x1111, 0x4aaa, 0x90, 0x01, 0, 0, 0, 0, 0, 1);
// Adds no methods: the tests only compare the pointer that a query through the site returns.
struct IHostExtra : public IUnknown {};

namespace {

using Site = CKWComObject<CvxServerSite>;

constexpr uint32_t kAllVersions = 0xFF;  // bit v-1: answers IvxServerSite<v>
// Version(1) is 0x01, Version(3) is 0x04 and Version(8) is 0x80, so v must stay within 1 to 8 to
// fall inside kAllVersions.
constexpr uint32_t Version(int v) { return 1u << (v - 1); }
// A success code that is neither S_OK (0) nor S_FALSE (1). It shows that a relay hands back the
// sink's own value and does not reduce it to one of the two.
constexpr HRESULT kOtherSuccess = 2;

// Only the first field varies, so two IDs are equal exactly when their numbers are.
constexpr GUID Id(uint32_t n) { return {n, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}}; }
constexpr vxsID kKnownId = Id(1);  // the owner completes it
constexpr vxsID kOtherKnownId = Id(2);
constexpr vxsID kUnknownId = Id(3);  // the owner's completion fails
constexpr GUID kAliasId = Id(4);     // the owner's canonical form replaces it
constexpr GUID kCanonicalId = Id(5);
constexpr GUID kCompletedType = Id(6);
// A code that no rule gives for an empty list, so a test that sees it knows that it came from the
// owner's completion.
constexpr HRESULT kCompletionFailure = E_ACCESSDENIED;

// One call that a host object received.
struct Call {
    int slot = 0;
    std::vector<uintptr_t> words;  // word and pointer arguments, in order
    std::vector<GUID> guids;       // GUID and vxsID arguments, in order
    // Kept for comparing addresses only; it tells a relayed copy from the caller's own moniker.
    // The contents are read from item, which stays valid after the call.
    const KWIM* itemPointer = nullptr;
    CKWIM item;                // a copy of the moniker argument
    std::vector<CKWIM> items;  // what a moniker enumerator argument gave
};

// Wraps a moniker pointer in a type of its own, so that overload resolution in Add records its
// contents and does not treat it as a plain word.
struct ItemArg {
    KWIM* item;
};
// The same for an enumerator, whose items are read out while the call is still running.
struct ItemsArg {
    IEnumKWIM* items;
};

// A user-interface host object of the test's own: it answers the site
// versions of its mask, records every site call with its arguments and
// answers each with one configurable result. during, when set, runs inside
// every site call after it is recorded.
class Host final : public IvxServerSite8, public IvxServiceProvider, public IHostExtra {
public:
    // The new object starts with a count of 1, which the smart pointer takes over, so a fresh host
    // reads as RefCountOf 1. The reference-count tests build on that base.
    static CkwComPtr<Host> Make(uint32_t versions = kAllVersions, HRESULT answer = S_OK) {
        CkwComPtr<Host> host;
        host.Attach(new Host(versions, answer));
        return host;
    }

    // What the site is given: the object used as its own IvxServerSite.
    IUnknown* AsSink() { return static_cast<IvxServerSite8*>(this); }

    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        *out = nullptr;
        // The callback is moved out and cleared before it runs. It may therefore query this same
        // object again, directly or through the site, without starting a second time.
        if (onQuery) {
            std::exchange(onQuery, nullptr)(iid);
        }
        if (IsEqualGUID(iid, IID_IUnknown)) {
            *out = static_cast<IvxServerSite8*>(this);
        } else if (IsEqualGUID(iid, IID_IvxServiceProvider) && answersService) {
            *out = static_cast<IvxServiceProvider*>(this);
        } else if (IsEqualGUID(iid, IID_IHostExtra)) {
            *out = static_cast<IHostExtra*>(this);
        } else {
            // Bit v-1 of the mask and entry v-1 of the table belong to version v: a mask of 0x05
            // answers versions 1 and 3 and refuses the others. The same IvxServerSite8 pointer
            // serves each accepted version.
            for (int v = 1; v <= 8; ++v) {
                if ((versions_ & Version(v)) != 0 && IsEqualGUID(iid, *kSiteIIDs[v - 1])) {
                    *out = static_cast<IvxServerSite8*>(this);
                }
            }
        }
        if (*out == nullptr) {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        // The count is copied first because the members are gone after delete. The test's flag is
        // set just before, and so it has to live outside the host.
        const ULONG count = --refs_;
        if (count == 0) {
            if (destroyed != nullptr) {
                *destroyed = true;
            }
            delete this;
        }
        return count;
    }

    // Counts the question and gives the configured answer but never an object, so a caller sees a
    // null out pointer even with S_OK.
    HRESULT QueryService(REFGUID, REFIID, void** out) override {
        ++serviceQueries;
        if (out != nullptr) {
            *out = nullptr;
        }
        return serviceAnswer;
    }

    // The site methods below share one form: pass the slot number and the arguments, wrapped by
    // kind, to Answer. The order within a kind is what the tests compare, so a wrapper must follow
    // the parameter order.
    HRESULT SiteMethod3(vxsID id, uintptr_t a, uintptr_t b, uintptr_t c) override {
        return Answer(3, Guid(id), Word(a), Word(b), Word(c));
    }
    HRESULT SiteMethod4(GUID g1, GUID g2, uintptr_t a, uintptr_t b) override {
        return Answer(4, Guid(g1), Guid(g2), Word(a), Word(b));
    }
    HRESULT SiteMethod5(vxsID id, uintptr_t a, uintptr_t b) override {
        return Answer(5, Guid(id), Word(a), Word(b));
    }
    HRESULT SiteMethod6(GUID g, uintptr_t a) override { return Answer(6, Guid(g), Word(a)); }
    HRESULT SiteMethod7(GUID g, uintptr_t a) override { return Answer(7, Guid(g), Word(a)); }
    HRESULT SiteMethod8(GUID g, uintptr_t a) override { return Answer(8, Guid(g), Word(a)); }
    HRESULT SiteMethod9(uintptr_t a, uintptr_t b, uintptr_t c) override {
        return Answer(9, Word(a), Word(b), Word(c));
    }
    HRESULT GetJobContext(uintptr_t* context) override {
        // Writes through the address only when a test has set a context. The address itself is
        // what gets recorded, which lets a test check that the site passed on the caller's
        // pointer.
        if (context != nullptr && jobContext != 0) {
            *context = jobContext;
        }
        return Answer(10, Word(context));
    }
    HRESULT SiteMethod11(uintptr_t a, uintptr_t b) override { return Answer(11, Word(a), Word(b)); }
    HRESULT SiteMethod12(uintptr_t a) override { return Answer(12, Word(a)); }
    HRESULT SiteMethod13(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d) override {
        return Answer(13, Word(a), Word(b), Word(c), Word(d));
    }
    HRESULT SiteMethod14(vxsID id) override { return Answer(14, Guid(id)); }
    HRESULT SiteMethod15(const vxsID* ids, uint32_t count) override {
        // Records the address and the count, not the IDs. The site turns this method into
        // SiteMethod36, so no test expects a sink to receive slot 15.
        return Answer(15, Word(ids), Word(count));
    }
    HRESULT SiteMethod16(uintptr_t a, uintptr_t b, uintptr_t c) override {
        return Answer(16, Word(a), Word(b), Word(c));
    }
    HRESULT SiteMethod17(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d, uintptr_t e) override {
        return Answer(17, Word(a), Word(b), Word(c), Word(d), Word(e));
    }
    HRESULT SiteMethod18(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d) override {
        return Answer(18, Word(a), Word(b), Word(c), Word(d));
    }
    HRESULT SiteMethod19(vxsID id, uintptr_t a, uintptr_t b, uintptr_t c) override {
        return Answer(19, Guid(id), Word(a), Word(b), Word(c));
    }
    HRESULT SiteMethod20(vxsID id, uintptr_t a, uintptr_t b, uintptr_t c) override {
        return Answer(20, Guid(id), Word(a), Word(b), Word(c));
    }
    HRESULT SiteMethod21(uintptr_t a, uintptr_t b) override { return Answer(21, Word(a), Word(b)); }
    HRESULT SiteMethod22() override { return Answer(22); }
    HRESULT SiteMethod23(uintptr_t a) override { return Answer(23, Word(a)); }
    HRESULT SiteMethod24(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d) override {
        return Answer(24, Word(a), Word(b), Word(c), Word(d));
    }
    HRESULT SiteMethod25(vxsID id, uintptr_t a, uintptr_t b) override {
        return Answer(25, Guid(id), Word(a), Word(b));
    }
    HRESULT SiteMethod26(vxsID id, uintptr_t a, uintptr_t b) override {
        return Answer(26, Guid(id), Word(a), Word(b));
    }
    HRESULT SiteMethod27(uintptr_t a) override { return Answer(27, Word(a)); }
    HRESULT SiteMethod28(uintptr_t a, uintptr_t b) override { return Answer(28, Word(a), Word(b)); }
    HRESULT SiteMethod29(uintptr_t a) override { return Answer(29, Word(a)); }
    HRESULT SiteMethod30() override { return Answer(30); }
    HRESULT SiteMethod31() override { return Answer(31); }
    HRESULT SiteMethod32() override { return Answer(32); }
    HRESULT SiteMethod33(KWIM* item, uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d) override {
        return Answer(33, Item(item), Word(a), Word(b), Word(c), Word(d));
    }
    HRESULT SiteMethod34(KWIM* item, uintptr_t a, uintptr_t b) override {
        return Answer(34, Item(item), Word(a), Word(b));
    }
    HRESULT SiteMethod35(KWIM* item) override { return Answer(35, Item(item)); }
    HRESULT SiteMethod36(IEnumKWIM* items) override { return Answer(36, Items(items)); }
    HRESULT SiteMethod37(KWIM* item, uintptr_t a, uintptr_t b, uintptr_t c) override {
        return Answer(37, Item(item), Word(a), Word(b), Word(c));
    }
    HRESULT SiteMethod38(KWIM* item, uintptr_t a, uintptr_t b, uintptr_t c) override {
        return Answer(38, Item(item), Word(a), Word(b), Word(c));
    }
    HRESULT SiteMethod39(uintptr_t a, uintptr_t b) override { return Answer(39, Word(a), Word(b)); }
    HRESULT SiteMethod40(KWIM* item, uintptr_t a, uintptr_t b) override {
        return Answer(40, Item(item), Word(a), Word(b));
    }
    HRESULT SiteMethod41(KWIM* item, uintptr_t a, uintptr_t b) override {
        return Answer(41, Item(item), Word(a), Word(b));
    }
    HRESULT SiteMethod42(KWIM* item, uintptr_t a) override {
        return Answer(42, Item(item), Word(a));
    }
    HRESULT SiteMethod43(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d) override {
        return Answer(43, Word(a), Word(b), Word(c), Word(d));
    }
    HRESULT SiteMethod44(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d, uintptr_t e,
                         uintptr_t f) override {
        return Answer(44, Word(a), Word(b), Word(c), Word(d), Word(e), Word(f));
    }
    HRESULT SiteMethod45(uintptr_t a) override { return Answer(45, Word(a)); }
    HRESULT SiteMethod46(uintptr_t a) override { return Answer(46, Word(a)); }
    HRESULT RefreshItemAliases(KWIM* item) override { return Answer(47, Item(item)); }
    HRESULT SiteMethod48(uintptr_t a) override { return Answer(48, Word(a)); }
    HRESULT SiteMethod49(GUID g, uintptr_t a, uintptr_t b, uintptr_t c) override {
        return Answer(49, Guid(g), Word(a), Word(b), Word(c));
    }
    HRESULT SiteMethod50(GUID g, uintptr_t a) override { return Answer(50, Guid(g), Word(a)); }
    HRESULT SiteMethod51(GUID g, uintptr_t a, uintptr_t b) override {
        return Answer(51, Guid(g), Word(a), Word(b));
    }
    HRESULT SiteMethod52(uintptr_t a) override { return Answer(52, Word(a)); }
    HRESULT SiteMethod53() override { return Answer(53); }
    HRESULT SetJobContext(uintptr_t context) override { return Answer(54, Word(context)); }
    HRESULT SiteMethod55(uintptr_t a) override { return Answer(55, Word(a)); }
    HRESULT SiteMethod56(uintptr_t a) override { return Answer(56, Word(a)); }
    HRESULT SiteMethod57(uintptr_t a, GUID g, uintptr_t b) override {
        return Answer(57, Word(a), Guid(g), Word(b));
    }
    HRESULT SiteMethod58(uintptr_t a, GUID g, uintptr_t b) override {
        return Answer(58, Word(a), Guid(g), Word(b));
    }
    HRESULT SiteMethod59(KWIM* item, GUID g, uintptr_t a, uintptr_t b, uintptr_t c) override {
        return Answer(59, Item(item), Guid(g), Word(a), Word(b), Word(c));
    }
    HRESULT SiteMethod60(KWIM* item, GUID g, uintptr_t a, uintptr_t b, uintptr_t c) override {
        return Answer(60, Item(item), Guid(g), Word(a), Word(b), Word(c));
    }
    HRESULT SiteMethod61(uintptr_t a, GUID g, uintptr_t b) override {
        return Answer(61, Word(a), Guid(g), Word(b));
    }
    HRESULT SiteMethod62(uintptr_t a) override { return Answer(62, Word(a)); }
    HRESULT SiteMethod63(uintptr_t a) override { return Answer(63, Word(a)); }
    HRESULT SiteMethod64() override { return Answer(64); }
    HRESULT SiteMethod65(uintptr_t a, uintptr_t b) override { return Answer(65, Word(a), Word(b)); }
    HRESULT SiteMethod66(uintptr_t a, GUID g, uintptr_t b) override {
        return Answer(66, Word(a), Guid(g), Word(b));
    }
    HRESULT SiteMethod67(uintptr_t a, uintptr_t b) override { return Answer(67, Word(a), Word(b)); }
    HRESULT SiteMethod68(uintptr_t a, uintptr_t b, uintptr_t c) override {
        return Answer(68, Word(a), Word(b), Word(c));
    }
    HRESULT CompleteJobOnUI(IvxAsyncJob* job) override { return Answer(69, Word(job)); }
    HRESULT SiteMethod70(KWIM* item, uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d,
                         uintptr_t e) override {
        return Answer(70, Item(item), Word(a), Word(b), Word(c), Word(d), Word(e));
    }
    HRESULT SiteMethod71(uintptr_t a) override { return Answer(71, Word(a)); }

    std::vector<Call> Calls() const {
        // Returns a copy under the lock, so a test can inspect the calls while other threads are
        // still relaying.
        std::lock_guard<std::mutex> hold(mutex_);
        return calls_;
    }
    std::vector<int> Slots() const {
        std::vector<int> slots;
        for (const Call& c : Calls()) {
            slots.push_back(c.slot);
        }
        return slots;
    }
    void ClearCalls() {
        std::lock_guard<std::mutex> hold(mutex_);
        calls_.clear();
    }

    // In version order: QueryInterface indexes it with v-1, and a test of the site itself walks it
    // to ask for each version.
    static constexpr const IID* kSiteIIDs[] = {
        &IID_IvxServerSite,  &IID_IvxServerSite2, &IID_IvxServerSite3, &IID_IvxServerSite4,
        &IID_IvxServerSite5, &IID_IvxServerSite6, &IID_IvxServerSite7, &IID_IvxServerSite8};

    // Atomic, so it can be read by several relaying threads; a test may also change it between
    // calls.
    std::atomic<HRESULT> answer;
    std::function<void(int slot)> during;
    std::function<void(REFIID iid)> onQuery;  // runs once, inside the next QueryInterface
    bool answersService = true;
    HRESULT serviceAnswer = S_FALSE;
    std::atomic<int> serviceQueries{0};
    uintptr_t jobContext = 0;
    // Points at a flag of the test, set when the last reference goes.
    bool* destroyed = nullptr;

private:
    // Private together with the destructor, so that a host can only come from Make and only end
    // through Release.
    Host(uint32_t versions, HRESULT answer) : answer(answer), versions_(versions) {}
    ~Host() = default;

    template <class T>
    static uintptr_t Word(T v) {
        // Must be decided at compile time: a static_cast from a pointer to an integer does not
        // compile, so the branch that does not fit T has to be discarded.
        if constexpr (std::is_pointer_v<T>) {
            return reinterpret_cast<uintptr_t>(v);
        } else {
            return static_cast<uintptr_t>(v);
        }
    }
    static GUID Guid(GUID g) { return g; }
    static ItemArg Item(KWIM* k) { return {k}; }
    static ItemsArg Items(IEnumKWIM* e) { return {e}; }

    static void Add(Call& c, uintptr_t w) { c.words.push_back(w); }
    static void Add(Call& c, const GUID& g) { c.guids.push_back(g); }
    static void Add(Call& c, ItemArg a) {
        c.itemPointer = a.item;
        // A null moniker leaves the item at its default, and the null itemPointer then tells the
        // two cases apart.
        if (a.item != nullptr) {
            c.item = *a.item;
        }
    }
    static void Add(Call& c, ItemsArg a) {
        if (a.items == nullptr) {
            return;
        }
        CKWIM k;
        ULONG fetched = 0;
        // Takes the monikers one at a time until Next reports anything but S_OK. Reading moves the
        // enumerator on, and nothing here sets it back.
        while (a.items->Next(1, &k, &fetched) == S_OK && fetched == 1) {
            c.items.push_back(k);
        }
    }

    template <class... A>
    HRESULT Answer(int slot, A... parts) {
        // The call is put together in full before it is stored, and the fold over the comma
        // operator runs left to right, so words and GUIDs keep the order of the arguments.
        Call c;
        c.slot = slot;
        (Add(c, parts), ...);
        {
            std::lock_guard<std::mutex> hold(mutex_);
            calls_.push_back(std::move(c));
        }
        // Runs after the lock is released and the call is stored. The callback may thus read or
        // clear this host's calls or relay again without deadlock, and a call whose callback
        // throws is still on record.
        if (during) {
            during(slot);
        }
        return answer;
    }

    std::atomic<ULONG> refs_{1};
    const uint32_t versions_;
    mutable std::mutex mutex_;
    std::vector<Call> calls_;  // guarded by mutex_
};

// Stands in for the core as the site's owner. The real core's completion and
// alias tables come with its bind engine; this owner completes and
// canonicalises from two fixed monikers and records what it was asked.
class Owner final : public CvxServerSiteOwner {
public:
    // The two monikers differ in number, 7 for completed and 9 for canonical, so a test can tell
    // from what a sink receives which of the two steps shaped it.
    Owner() {
        completed.primary = kKnownId;
        completed.secondary = kCompletedType;
        completed.number = 7;
        completed.host = kwAllocString(L"10.1.2.3");
        canonical.primary = kCanonicalId;
        canonical.secondary = kCompletedType;
        canonical.number = 9;
    }

    HRESULT ResolveKWIM(KWIM* k, bool record, IUnknown* item) override {
        ++resolves;
        // Also checks how the site asks: without recording the result and with no item object.
        EXPECT_FALSE(record);
        EXPECT_EQ(item, nullptr);
        // Fails before the moniker is touched, and after counting, so a refused ID still shows in
        // resolves.
        if (IsEqualGUID(k->primary, kUnknownId)) {
            return kCompletionFailure;
        }
        // vxCopyKWIM overwrites the ID with that of the completed moniker, so it is saved and put
        // back. For kOtherKnownId the result is Id(2) with kCompletedType and number 7.
        const GUID id = k->primary;
        vxCopyKWIM(k, &completed);
        k->primary = id;  // the ID stays; the rest is completed
        return S_OK;
    }
    void GetCanonicalKWIM(KWIM* k) override {
        // Counted before the callback, so a caller held inside duringCanonical is already
        // included.
        ++canonicals;
        if (duringCanonical) {
            duringCanonical();
        }
        // Only the alias changes; any other moniker comes back as it was, which is how an ordinary
        // ID keeps its completed form.
        if (IsEqualGUID(k->primary, kAliasId)) {
            vxCopyKWIM(k, &canonical);
        }
    }
    // Counts calls that the tests expect not to happen: a refresh goes to the process-wide core
    // and not to the site's owner.
    void RefreshAliases(const KWIM*) override { ++refreshes; }
    CvxOwnerGate& OwnerGate() override { return gate; }

    // The site's calls into the owner pass through this gate, so WaitIdle can tell when the last
    // of them has ended.
    CvxOwnerGate gate;

    CKWIM completed;
    CKWIM canonical;
    std::atomic<int> resolves{0};
    std::atomic<int> canonicals{0};
    std::atomic<int> refreshes{0};
    std::function<void()> duringCanonical;
};

// The arguments every method is called with: words above 32 bits, so that a
// narrowed word would show.
struct Args {
    vxsID id = kKnownId;
    // Two different GUIDs, so that SiteMethod4 would reveal an exchanged pair.
    GUID guids[2] = {Id(0x61), Id(0x62)};
    // The last digit is the position, 1 to 6, which makes swapped or shifted words visible. Six is
    // the most that any row passes.
    uintptr_t words[6] = {0xA1A1A1A100000001u, 0xA1A1A1A100000002u, 0xA1A1A1A100000003u,
                          0xA1A1A1A100000004u, 0xA1A1A1A100000005u, 0xA1A1A1A100000006u};
    uintptr_t* context = nullptr;
    KWIM* item = nullptr;
    IEnumKWIM* items = nullptr;
    IvxAsyncJob* job = nullptr;
    const vxsID* ids = nullptr;
    uint32_t idCount = 0;
};

// What a method does (the rule of a by-ID or by-IDs row is the rule of the
// method it calls).
enum class Kind { kRelay, kCanonical, kByID, kByIDs, kRefresh };
// The first half of a name says when the walk stops: at S_OK, at any success code, at the first
// answer that is not S_OK, or not at all. The second half says what comes back if no sink stopped
// it: the last answer or a fixed code. ScenariosOf spells out the results and EmptyOf the answers
// for an empty list.
enum class Rule {
    // For RefreshItemAliases, which does not call the sinks.
    kNone,
    kFirstOkLast,
    // Differs from kFirstOkLast only when the list is empty, where it gives E_INVALIDARG and not
    // E_FAIL. With sinks attached both return the last answer.
    kFirstOkInvalid,
    kFirstOkFail,
    kFirstOkFalse,
    kFirstOkOk,
    // Here S_FALSE counts as an answer and ends the walk, whereas the kFirstOk rules go on past
    // it.
    kFirstSuccessLast,
    kFirstSuccessFail,
    kFirstSuccessOk,
    kAllLast,
    // The sinks' answers are dropped: the result is S_OK even if each of them failed.
    kAllOk,
    kUntilNotOk
};

struct Row {
    int slot;
    const char* name;
    int version;
    Kind kind;
    Rule rule;
    // Zero for a method that relays under its own number.
    int paired;  // the method a by-ID or by-IDs row calls
    // The position found in the interface's function table, compared with slot in its own test.
    ptrdiff_t tableSlot;
    // A plain function pointer, which the captureless lambdas of the table convert to. It lets one
    // test body call methods of any signature.
    HRESULT (*invoke)(IvxServerSite8* s, const Args& x);

    // The slot and version whose list the call reaches.
    int RelayedSlot() const { return paired != 0 ? paired : slot; }
    // The paired methods, 33 to 38, 40 and 41, all belong to version 2. SiteMethod3 is declared in
    // version 1, yet its sinks are those in list 2.
    int RelayedVersion() const { return paired != 0 ? 2 : version; }
};

// The single description of the interface that the parameterised tests run on, built once on first
// use. Rows start at slot 3, as the three IUnknown methods take 0 to 2. A by-ID row must repeat
// the rule of its paired row, since its answers are combined there.
const std::vector<Row>& Rows() {
    static const std::vector<Row>
        rows =
            {
                {3, "SiteMethod3", 1, Kind::kByID, Rule::kAllLast, 33,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod3),
                 [](IvxServerSite8* s, const Args& x) {
                     // Passes three words, while the paired SiteMethod33 takes four; the site
                     // supplies the last one as 0.
                     return s->SiteMethod3(x.id, x.words[0], x.words[1], x.words[2]);
                 }},
                {4, "SiteMethod4", 1, Kind::kRelay, Rule::kAllLast, 0,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod4),
                 [](IvxServerSite8* s, const Args& x) {
                     return s->SiteMethod4(x.guids[0], x.guids[1], x.words[0], x.words[1]);
                 }},
                {5, "SiteMethod5", 1, Kind::kByID, Rule::kAllLast, 34,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod5),
                 [](IvxServerSite8* s, const Args& x) {
                     return s->SiteMethod5(x.id, x.words[0], x.words[1]);
                 }},
                {6, "SiteMethod6", 1, Kind::kRelay, Rule::kFirstOkLast, 0,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod6),
                 [](IvxServerSite8* s, const Args& x) {
                     return s->SiteMethod6(x.guids[0], x.words[0]);
                 }},
                {7, "SiteMethod7", 1, Kind::kRelay, Rule::kFirstOkLast, 0,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod7),
                 [](IvxServerSite8* s, const Args& x) {
                     return s->SiteMethod7(x.guids[0], x.words[0]);
                 }},
                {8, "SiteMethod8", 1, Kind::kRelay, Rule::kFirstOkLast, 0,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod8),
                 [](IvxServerSite8* s, const Args& x) {
                     return s->SiteMethod8(x.guids[0], x.words[0]);
                 }},
                {9, "SiteMethod9", 1, Kind::kRelay, Rule::kFirstOkLast, 0,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod9),
                 [](IvxServerSite8* s, const Args& x) {
                     return s->SiteMethod9(x.words[0], x.words[1], x.words[2]);
                 }},
                {10, "GetJobContext", 1, Kind::kRelay, Rule::kFirstOkLast, 0,
                 kwtest::SlotOf(&IvxServerSite8::GetJobContext),
                 [](IvxServerSite8* s, const Args& x) { return s->GetJobContext(x.context); }},
                {11, "SiteMethod11", 1, Kind::kRelay, Rule::kFirstOkLast, 0,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod11),
                 [](IvxServerSite8* s, const Args& x) {
                     return s->SiteMethod11(x.words[0], x.words[1]);
                 }},
                {12, "SiteMethod12", 1, Kind::kRelay, Rule::kFirstOkLast, 0,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod12),
                 [](IvxServerSite8* s, const Args& x) { return s->SiteMethod12(x.words[0]); }},
                {13, "SiteMethod13", 1, Kind::kRelay, Rule::kFirstOkLast, 0,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod13),
                 [](IvxServerSite8* s, const Args& x) {
                     return s->SiteMethod13(x.words[0], x.words[1], x.words[2], x.words[3]);
                 }},
                {14, "SiteMethod14", 1, Kind::kByID, Rule::kFirstOkLast, 35,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod14),
                 [](IvxServerSite8* s, const Args& x) { return s->SiteMethod14(x.id); }},
                {15, "SiteMethod15", 1, Kind::kByIDs, Rule::kFirstOkLast, 36,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod15),
                 [](IvxServerSite8* s, const Args& x) {
                     // The World lists two known IDs, so one call leads to two completions and an
                     // enumerator of two monikers.
                     return s->SiteMethod15(x.ids, x.idCount);
                 }},
                {16, "SiteMethod16", 1, Kind::kRelay, Rule::kFirstSuccessLast, 0,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod16),
                 [](IvxServerSite8* s, const Args& x) {
                     return s->SiteMethod16(x.words[0], x.words[1], x.words[2]);
                 }},
                {17, "SiteMethod17", 1, Kind::kRelay, Rule::kFirstSuccessLast, 0,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod17),
                 [](IvxServerSite8* s, const Args& x) {
                     return s->SiteMethod17(x.words[0], x.words[1], x.words[2], x.words[3],
                                            x.words[4]);
                 }},
                {18, "SiteMethod18", 1, Kind::kRelay, Rule::kFirstOkLast, 0,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod18),
                 [](IvxServerSite8* s, const Args& x) {
                     return s->SiteMethod18(x.words[0], x.words[1], x.words[2], x.words[3]);
                 }},
                {19, "SiteMethod19", 1, Kind::kByID, Rule::kFirstOkLast, 37,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod19),
                 [](IvxServerSite8* s, const Args& x) {
                     return s->SiteMethod19(x.id, x.words[0], x.words[1], x.words[2]);
                 }},
                {20, "SiteMethod20", 1, Kind::kByID, Rule::kFirstOkLast, 38,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod20),
                 [](IvxServerSite8* s, const Args& x) {
                     return s->SiteMethod20(x.id, x.words[0], x.words[1], x.words[2]);
                 }},
                {21, "SiteMethod21", 1, Kind::kRelay, Rule::kFirstOkLast, 0,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod21),
                 [](IvxServerSite8* s, const Args& x) {
                     return s->SiteMethod21(x.words[0], x.words[1]);
                 }},
                {22, "SiteMethod22", 2, Kind::kRelay, Rule::kAllOk, 0,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod22),
                 [](IvxServerSite8* s, const Args&) { return s->SiteMethod22(); }},
                {23, "SiteMethod23", 2, Kind::kRelay, Rule::kFirstOkOk, 0,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod23),
                 [](IvxServerSite8* s, const Args& x) { return s->SiteMethod23(x.words[0]); }},
                {24, "SiteMethod24", 2, Kind::kRelay, Rule::kFirstOkFalse, 0,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod24),
                 [](IvxServerSite8* s, const Args& x) {
                     return s->SiteMethod24(x.words[0], x.words[1], x.words[2], x.words[3]);
                 }},
                {25, "SiteMethod25", 2, Kind::kByID, Rule::kAllOk, 40,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod25),
                 [](IvxServerSite8* s, const Args& x) {
                     return s->SiteMethod25(x.id, x.words[0], x.words[1]);
                 }},
                {26, "SiteMethod26", 2, Kind::kByID, Rule::kAllOk, 41,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod26),
                 [](IvxServerSite8* s, const Args& x) {
                     return s->SiteMethod26(x.id, x.words[0], x.words[1]);
                 }},
                {27, "SiteMethod27", 2, Kind::kRelay, Rule::kFirstOkFail, 0,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod27),
                 [](IvxServerSite8* s, const Args& x) { return s->SiteMethod27(x.words[0]); }},
                {28, "SiteMethod28", 2, Kind::kRelay, Rule::kFirstOkFail, 0,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod28),
                 [](IvxServerSite8* s, const Args& x) {
                     return s->SiteMethod28(x.words[0], x.words[1]);
                 }},
                {29, "SiteMethod29", 2, Kind::kRelay, Rule::kFirstOkFail, 0,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod29),
                 [](IvxServerSite8* s, const Args& x) { return s->SiteMethod29(x.words[0]); }},
                {30, "SiteMethod30", 2, Kind::kRelay, Rule::kAllOk, 0,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod30),
                 [](IvxServerSite8* s, const Args&) { return s->SiteMethod30(); }},
                {31, "SiteMethod31", 2, Kind::kRelay, Rule::kAllOk, 0,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod31),
                 [](IvxServerSite8* s, const Args&) { return s->SiteMethod31(); }},
                {32, "SiteMethod32", 2, Kind::kRelay, Rule::kFirstSuccessOk, 0,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod32),
                 [](IvxServerSite8* s, const Args&) { return s->SiteMethod32(); }},
                {33, "SiteMethod33", 2, Kind::kCanonical, Rule::kAllLast, 0,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod33),
                 [](IvxServerSite8* s, const Args& x) {
                     return s->SiteMethod33(x.item, x.words[0], x.words[1], x.words[2], x.words[3]);
                 }},
                {34, "SiteMethod34", 2, Kind::kCanonical, Rule::kAllLast, 0,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod34),
                 [](IvxServerSite8* s, const Args& x) {
                     return s->SiteMethod34(x.item, x.words[0], x.words[1]);
                 }},
                {35, "SiteMethod35", 2, Kind::kCanonical, Rule::kFirstOkLast, 0,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod35),
                 [](IvxServerSite8* s, const Args& x) { return s->SiteMethod35(x.item); }},
                {36, "SiteMethod36", 2, Kind::kRelay, Rule::kFirstOkLast, 0,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod36),
                 [](IvxServerSite8* s, const Args& x) { return s->SiteMethod36(x.items); }},
                {37, "SiteMethod37", 2, Kind::kCanonical, Rule::kFirstOkLast, 0,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod37),
                 [](IvxServerSite8* s, const Args& x) {
                     return s->SiteMethod37(x.item, x.words[0], x.words[1], x.words[2]);
                 }},
                {38, "SiteMethod38", 2, Kind::kCanonical, Rule::kFirstOkLast, 0,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod38),
                 [](IvxServerSite8* s, const Args& x) {
                     return s->SiteMethod38(x.item, x.words[0], x.words[1], x.words[2]);
                 }},
                {39, "SiteMethod39", 2, Kind::kRelay, Rule::kFirstOkLast, 0,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod39),
                 [](IvxServerSite8* s, const Args& x) {
                     return s->SiteMethod39(x.words[0], x.words[1]);
                 }},
                {40, "SiteMethod40", 2, Kind::kCanonical, Rule::kAllOk, 0,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod40),
                 [](IvxServerSite8* s, const Args& x) {
                     return s->SiteMethod40(x.item, x.words[0], x.words[1]);
                 }},
                {41, "SiteMethod41", 2, Kind::kCanonical, Rule::kAllOk, 0,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod41),
                 [](IvxServerSite8* s, const Args& x) {
                     return s->SiteMethod41(x.item, x.words[0], x.words[1]);
                 }},
                {42, "SiteMethod42", 2, Kind::kCanonical, Rule::kFirstOkFail, 0,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod42),
                 [](IvxServerSite8* s, const Args& x) {
                     return s->SiteMethod42(x.item, x.words[0]);
                 }},
                {43, "SiteMethod43", 2, Kind::kRelay, Rule::kFirstSuccessFail, 0,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod43),
                 [](IvxServerSite8* s, const Args& x) {
                     return s->SiteMethod43(x.words[0], x.words[1], x.words[2], x.words[3]);
                 }},
                {44, "SiteMethod44", 2, Kind::kRelay, Rule::kFirstSuccessFail, 0,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod44),
                 [](IvxServerSite8* s, const Args& x) {
                     // The longest word list of the interface; it uses up all six entries of Args.
                     return s->SiteMethod44(x.words[0], x.words[1], x.words[2], x.words[3],
                                            x.words[4], x.words[5]);
                 }},
                {45, "SiteMethod45", 2, Kind::kRelay, Rule::kAllOk, 0,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod45),
                 [](IvxServerSite8* s, const Args& x) { return s->SiteMethod45(x.words[0]); }},
                {46, "SiteMethod46", 2, Kind::kRelay, Rule::kFirstOkFail, 0,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod46),
                 [](IvxServerSite8* s, const Args& x) { return s->SiteMethod46(x.words[0]); }},
                {47, "RefreshItemAliases", 2, Kind::kRefresh, Rule::kNone, 0,
                 kwtest::SlotOf(&IvxServerSite8::RefreshItemAliases),
                 [](IvxServerSite8* s, const Args& x) { return s->RefreshItemAliases(x.item); }},
                {48, "SiteMethod48", 2, Kind::kRelay, Rule::kFirstOkFalse, 0,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod48),
                 [](IvxServerSite8* s, const Args& x) { return s->SiteMethod48(x.words[0]); }},
                {49, "SiteMethod49", 2, Kind::kRelay, Rule::kAllOk, 0,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod49),
                 [](IvxServerSite8* s, const Args& x) {
                     return s->SiteMethod49(x.guids[0], x.words[0], x.words[1], x.words[2]);
                 }},
                {50, "SiteMethod50", 2, Kind::kRelay, Rule::kAllOk, 0,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod50),
                 [](IvxServerSite8* s, const Args& x) {
                     return s->SiteMethod50(x.guids[0], x.words[0]);
                 }},
                {51, "SiteMethod51", 2, Kind::kRelay, Rule::kFirstOkFail, 0,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod51),
                 [](IvxServerSite8* s, const Args& x) {
                     return s->SiteMethod51(x.guids[0], x.words[0], x.words[1]);
                 }},
                {52, "SiteMethod52", 2, Kind::kRelay, Rule::kAllOk, 0,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod52),
                 [](IvxServerSite8* s, const Args& x) { return s->SiteMethod52(x.words[0]); }},
                {53, "SiteMethod53", 3, Kind::kRelay, Rule::kFirstOkFalse, 0,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod53),
                 [](IvxServerSite8* s, const Args&) { return s->SiteMethod53(); }},
                {54, "SetJobContext", 3, Kind::kRelay, Rule::kAllOk, 0,
                 kwtest::SlotOf(&IvxServerSite8::SetJobContext),
                 [](IvxServerSite8* s, const Args& x) { return s->SetJobContext(x.words[0]); }},
                {55, "SiteMethod55", 4, Kind::kRelay, Rule::kAllOk, 0,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod55),
                 [](IvxServerSite8* s, const Args& x) { return s->SiteMethod55(x.words[0]); }},
                {56, "SiteMethod56", 4, Kind::kRelay, Rule::kAllOk, 0,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod56),
                 [](IvxServerSite8* s, const Args& x) { return s->SiteMethod56(x.words[0]); }},
                {57, "SiteMethod57", 4, Kind::kRelay, Rule::kAllOk, 0,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod57),
                 [](IvxServerSite8* s, const Args& x) {
                     // The GUID stands between the words, but a host records words and GUIDs
                     // separately, so the expected words are still the first two of Args.
                     return s->SiteMethod57(x.words[0], x.guids[0], x.words[1]);
                 }},
                {58, "SiteMethod58", 4, Kind::kRelay, Rule::kAllOk, 0,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod58),
                 [](IvxServerSite8* s, const Args& x) {
                     return s->SiteMethod58(x.words[0], x.guids[0], x.words[1]);
                 }},
                {59, "SiteMethod59", 4, Kind::kCanonical, Rule::kAllOk, 0,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod59),
                 [](IvxServerSite8* s, const Args& x) {
                     return s->SiteMethod59(x.item, x.guids[0], x.words[0], x.words[1], x.words[2]);
                 }},
                {60, "SiteMethod60", 4, Kind::kCanonical, Rule::kAllOk, 0,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod60),
                 [](IvxServerSite8* s, const Args& x) {
                     return s->SiteMethod60(x.item, x.guids[0], x.words[0], x.words[1], x.words[2]);
                 }},
                {61, "SiteMethod61", 4, Kind::kRelay, Rule::kAllOk, 0,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod61),
                 [](IvxServerSite8* s, const Args& x) {
                     return s->SiteMethod61(x.words[0], x.guids[0], x.words[1]);
                 }},
                {62, "SiteMethod62", 4, Kind::kRelay, Rule::kAllOk, 0,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod62),
                 [](IvxServerSite8* s, const Args& x) { return s->SiteMethod62(x.words[0]); }},
                {63, "SiteMethod63", 4, Kind::kRelay, Rule::kAllOk, 0,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod63),
                 [](IvxServerSite8* s, const Args& x) { return s->SiteMethod63(x.words[0]); }},
                {64, "SiteMethod64", 4, Kind::kRelay, Rule::kUntilNotOk, 0,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod64),
                 [](IvxServerSite8* s, const Args&) { return s->SiteMethod64(); }},
                {65, "SiteMethod65", 5, Kind::kRelay, Rule::kFirstOkLast, 0,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod65),
                 [](IvxServerSite8* s, const Args& x) {
                     return s->SiteMethod65(x.words[0], x.words[1]);
                 }},
                {66, "SiteMethod66", 5, Kind::kRelay, Rule::kFirstOkInvalid, 0,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod66),
                 [](IvxServerSite8* s, const Args& x) {
                     return s->SiteMethod66(x.words[0], x.guids[0], x.words[1]);
                 }},
                {67, "SiteMethod67", 6, Kind::kRelay, Rule::kFirstOkInvalid, 0,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod67),
                 [](IvxServerSite8* s, const Args& x) {
                     return s->SiteMethod67(x.words[0], x.words[1]);
                 }},
                {68, "SiteMethod68", 7, Kind::kRelay, Rule::kFirstOkInvalid, 0,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod68),
                 [](IvxServerSite8* s, const Args& x) {
                     return s->SiteMethod68(x.words[0], x.words[1], x.words[2]);
                 }},
                {69, "CompleteJobOnUI", 8, Kind::kRelay, Rule::kFirstOkInvalid, 0,
                 kwtest::SlotOf(&IvxServerSite8::CompleteJobOnUI),
                 [](IvxServerSite8* s, const Args& x) { return s->CompleteJobOnUI(x.job); }},
                {70, "SiteMethod70", 8, Kind::kCanonical, Rule::kFirstOkInvalid, 0,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod70),
                 [](IvxServerSite8* s, const Args& x) {
                     return s->SiteMethod70(x.item, x.words[0], x.words[1], x.words[2], x.words[3],
                                            x.words[4]);
                 }},
                {71, "SiteMethod71", 8, Kind::kRelay, Rule::kFirstOkInvalid, 0,
                 kwtest::SlotOf(&IvxServerSite8::SiteMethod71),
                 [](IvxServerSite8* s, const Args& x) { return s->SiteMethod71(x.words[0]); }},
            };
    return rows;
}

// What a method returns when its list has no sink, which is also what a host sees that lacks the
// version concerned.
HRESULT EmptyOf(Rule rule) {
    switch (rule) {
        case Rule::kFirstOkInvalid:
            return E_INVALIDARG;
        case Rule::kFirstOkFalse:
            return S_FALSE;
        case Rule::kFirstOkOk:
        case Rule::kFirstSuccessOk:
        case Rule::kAllOk:
        case Rule::kUntilNotOk:
            return S_OK;
        // The rules ending in Last have no last answer to give for an empty list, so they fall
        // back to E_FAIL here, together with those ending in Fail.
        default:
            return E_FAIL;
    }
}

// Sinks' answers in list order, the relay's result and how many sinks, from
// the first, are called.
struct Scenario {
    std::vector<HRESULT> answers;
    HRESULT result;
    size_t called;
};

// Worked cases for each rule. Sinks after the called count must receive nothing, which is what
// separates a walk that stops early from one that merely returns an early answer.
std::vector<Scenario> ScenariosOf(Rule rule) {
    switch (rule) {
        case Rule::kFirstOkLast:
        case Rule::kFirstOkInvalid:
            // S_FALSE does not stop the walk, so {S_FALSE, S_OK} calls both sinks and gives S_OK,
            // while {S_OK, S_FALSE} ends at the first. With no S_OK at all the last answer is
            // returned, be it S_FALSE or a failure.
            return {{{S_FALSE, S_OK}, S_OK, 2},
                    {{S_FALSE, S_FALSE}, S_FALSE, 2},
                    {{S_OK, S_FALSE}, S_OK, 1},
                    {{E_FAIL, E_NOTIMPL}, E_NOTIMPL, 2}};
        case Rule::kFirstOkFail:
            // Without an S_OK the answers are replaced: even two S_FALSE become E_FAIL, and a lone
            // E_NOTIMPL does not reach the caller.
            return {{{S_FALSE, S_OK}, S_OK, 2},
                    {{S_FALSE, S_FALSE}, E_FAIL, 2},
                    {{E_NOTIMPL}, E_FAIL, 1},
                    {{S_OK, E_NOTIMPL}, S_OK, 1}};
        case Rule::kFirstOkFalse:
            // No S_OK means S_FALSE, also when the only sink failed, so a caller cannot tell a
            // refusal from an empty list.
            return {{{S_FALSE, S_FALSE}, S_FALSE, 2},
                    {{E_FAIL, S_OK}, S_OK, 2},
                    {{E_NOTIMPL}, S_FALSE, 1}};
        case Rule::kFirstOkOk:
            // The result is S_OK in each case; only the number of sinks called shows that an S_OK
            // ends the walk.
            return {{{S_FALSE, S_FALSE}, S_OK, 2},
                    {{E_FAIL, E_NOTIMPL}, S_OK, 2},
                    {{S_OK, E_FAIL}, S_OK, 1}};
        case Rule::kFirstSuccessLast:
            // S_FALSE is a success and stops at the first sink. When both fail, the last failure
            // comes back, and a success code of 2 is passed on unchanged.
            return {{{S_FALSE, S_OK}, S_FALSE, 1},
                    {{E_FAIL, E_NOTIMPL}, E_NOTIMPL, 2},
                    {{E_FAIL, kOtherSuccess}, kOtherSuccess, 2}};
        case Rule::kFirstSuccessFail:
            // Like the rule above for successes, but two failures of E_NOTIMPL become the fixed
            // E_FAIL.
            return {{{S_FALSE, S_OK}, S_FALSE, 1},
                    {{E_NOTIMPL, E_NOTIMPL}, E_FAIL, 2},
                    {{E_NOTIMPL, kOtherSuccess}, kOtherSuccess, 2}};
        case Rule::kFirstSuccessOk:
            // Failures are passed over and forgotten; the S_FALSE after one is still returned as
            // it is.
            return {{{E_FAIL, E_FAIL}, S_OK, 2}, {{E_FAIL, S_FALSE}, S_FALSE, 2}};
        case Rule::kAllLast:
            // The last sink decides alone: an S_OK before it does not hide its E_FAIL, and a
            // failure before it does not survive its S_FALSE.
            return {{{S_OK, E_FAIL}, E_FAIL, 2}, {{E_FAIL, S_FALSE}, S_FALSE, 2}};
        case Rule::kAllOk:
            return {{{E_FAIL, E_FAIL}, S_OK, 2}, {{S_OK, S_FALSE}, S_OK, 2}};
        case Rule::kUntilNotOk:
            // The reverse of the kFirstOk rules: S_OK lets the walk go on, and the first other
            // answer, success or failure, ends it and is returned. Here the third sink is not
            // reached.
            return {{{S_OK, S_FALSE, S_OK}, S_FALSE, 2},
                    {{S_OK, S_OK}, S_OK, 2},
                    {{E_FAIL, S_OK}, E_FAIL, 1}};
        case Rule::kNone:
            break;
    }
    return {};
}

// Makes a failed comparison print 0x80004005 and not a negative decimal. The cast matches %X, and
// the ten characters with their terminator fit the buffer.
std::string HResultText(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

// A site with an owner, and the arguments and objects that the calls pass.
struct World {
    World() {
        site_.Attach(Site::CreateInstanceOrThrow());
        site_->SetOwner(&owner_);
        // The caller's moniker is an alias with number 3, unlike both monikers of the owner, so a
        // test sees whether a sink got it raw or in canonical form.
        caller_.primary = kAliasId;
        caller_.number = 3;
        caller_.host = kwAllocString(L"192.168.0.9");
        listed_[0].primary = Id(0x71);
        listed_[1].primary = Id(0x72);
        listing_.Attach(CKWComObject<CvxpEnumKWIMOnArray>::CreateInstanceOrThrow());
        // Borrowed: the enumerator reads listed_ in place. listed_ is declared before listing_ and
        // is therefore destroyed after it.
        listing_->Init(listed_, 2, CvxpEnumKWIMOnArray::kBorrowed);
        // From here args_ points into this very object, so a World has to stay where it was
        // constructed.
        args_.context = &context_;
        args_.item = &caller_;
        args_.items = listing_;
        args_.job = reinterpret_cast<IvxAsyncJob*>(&jobStandIn_);
        args_.ids = ids_;
        args_.idCount = 2;
    }

    IvxServerSite8* site() { return site_.Get(); }

    // Hosts answering as given, attached in order.
    std::vector<CkwComPtr<Host>> Attach(const std::vector<HRESULT>& answers,
                                        uint32_t versions = kAllVersions) {
        // The order of the answers is the order of attachment and so the order in which a relay
        // calls. The returned vector holds one reference to each host beside those of the site's
        // lists.
        std::vector<CkwComPtr<Host>> hosts;
        for (HRESULT answer : answers) {
            hosts.push_back(Host::Make(versions, answer));
            EXPECT_EQ(site_->RegisterSink(hosts.back()->AsSink()), S_OK);
        }
        return hosts;
    }

    Owner owner_;  // outlives the site
    CkwComPtr<Site> site_;
    CKWIM caller_;
    CKWIM listed_[2];
    CkwComPtr<CvxpEnumKWIMOnArray> listing_;
    uintptr_t context_ = 0;
    char jobStandIn_ = 0;  // only its address is passed
    vxsID ids_[2] = {kKnownId, kOtherKnownId};
    Args args_;
};

// Gives a test the World as its own members and a fresh one for each test, so counts and lists
// always start empty.
class SiteTest : public ::testing::Test, protected World {};

// ---------------------------------------------------------------------------
// Every method, by its row

std::vector<Row> RowsWhere(bool (*keep)(const Row&)) {
    // Selects the rows for a narrower suite. The order of the table is kept.
    std::vector<Row> rows;
    for (const Row& row : Rows()) {
        if (keep(row)) {
            rows.push_back(row);
        }
    }
    return rows;
}

class EveryMethod : public SiteTest, public ::testing::WithParamInterface<Row> {};
// The methods that reach sinks (all but RefreshItemAliases).
class EverySinkMethod : public EveryMethod {};
// Those whose list is not list 1, which takes every attached object.
class EveryLaterVersionMethod : public EveryMethod {};
// Those that take IDs.
class EveryIDMethod : public EveryMethod {};

// Together the slot number and the method name make a unique test name of letters, digits and an
// underscore.
std::string RowName(const ::testing::TestParamInfo<Row>& info) {
    return "Slot" + std::to_string(info.param.slot) + "_" + info.param.name;
}

// Names the row in failure messages; GoogleTest would otherwise dump the bytes of the struct.
void PrintTo(const Row& row, std::ostream* os) { *os << "slot " << row.slot << " " << row.name; }

// Callers from other modules reach a method by its position in the table, so a method added,
// removed or moved in the header must not shift the ones behind it.
TEST_P(EveryMethod, SitsInItsSlotOfTheTable) { EXPECT_EQ(GetParam().tableSlot, GetParam().slot); }

TEST_P(EveryMethod, WithNoSinkGivesItsEmptyAnswer) {
    const Row& row = GetParam();
    HRESULT expected = EmptyOf(row.rule);
    if (row.kind == Kind::kRefresh) {
        // RefreshItemAliases has no rule to take an empty answer from; it succeeds whether or not
        // there are sinks.
        expected = S_OK;
    }
    EXPECT_EQ(HResultText(row.invoke(site(), args_)), HResultText(expected));
    // Completion and the canonical form come before the empty list is seen.
    const bool completes = row.kind == Kind::kByID || row.kind == Kind::kByIDs;
    // A by-ID method completes its one ID and SiteMethod15 both IDs of the World; other methods
    // ask for no completion.
    EXPECT_EQ(owner_.resolves, completes ? (row.kind == Kind::kByIDs ? 2 : 1) : 0);
    const bool canonical = row.kind == Kind::kCanonical || row.kind == Kind::kByID;
    // A by-ID method goes on through its paired moniker method and so asks for the canonical form
    // too. The list method does not, as SiteMethod36 relays its enumerator without that step.
    EXPECT_EQ(owner_.canonicals, canonical ? 1 : 0);
}

TEST_P(EverySinkMethod, CombinesItsSinksUnderItsRule) {
    const Row& row = GetParam();
    for (const Scenario& scenario : ScenariosOf(row.rule)) {
        SCOPED_TRACE("first answer " + HResultText(scenario.answers[0]));
        // A new site and owner for each scenario, because sinks left from the one before would
        // take part in the walk.
        World fresh;
        const auto hosts = fresh.Attach(scenario.answers);
        EXPECT_EQ(HResultText(row.invoke(fresh.site(), fresh.args_)), HResultText(scenario.result));
        for (size_t i = 0; i < hosts.size(); ++i) {
            // A called sink sees exactly one call, under the paired number where there is one:
            // SiteMethod3 arrives as 33. The sinks behind the stopping one see none.
            const std::vector<int> expected =
                i < scenario.called ? std::vector<int>{row.RelayedSlot()} : std::vector<int>{};
            EXPECT_EQ(hosts[i]->Slots(), expected) << "sink " << i;
        }
    }
}

TEST_P(EveryLaterVersionMethod, WalksOnlyItsOwnVersionsList) {
    const Row& row = GetParam();
    // The host answers each version but the one that the call reaches. For slot 53, version 3, the
    // mask is 0xFF without 0x04, which is 0xFB. The site must then act as if no sink were there,
    // although this host would say S_OK.
    const auto hosts = Attach({S_OK}, kAllVersions & ~Version(row.RelayedVersion()));
    EXPECT_EQ(row.invoke(site(), args_), EmptyOf(row.rule));
    EXPECT_TRUE(hosts[0]->Calls().empty());
}

TEST_P(EverySinkMethod, PassesItsArgumentsOn) {
    const Row& row = GetParam();
    const auto hosts = Attach({S_OK});
    row.invoke(site(), args_);
    const std::vector<Call> calls = hosts[0]->Calls();
    ASSERT_EQ(calls.size(), 1u);
    const Call& call = calls[0];
    // Words are handed on in order from the front of Args, so the expected list is its beginning,
    // as long as what the sink received.
    std::vector<uintptr_t> expected(args_.words, args_.words + call.words.size());
    if (row.slot == 3) {
        expected.back() = 0;  // the word that the moniker method takes on top
    } else if (row.slot == 10) {
        // The two methods with a typed pointer record its address in place of a word from Args.
        expected = {reinterpret_cast<uintptr_t>(args_.context)};
    } else if (row.slot == 69) {
        expected = {reinterpret_cast<uintptr_t>(args_.job)};
    }
    EXPECT_EQ(call.words, expected);
    for (size_t i = 0; i < call.guids.size(); ++i) {
        // GUIDs are recorded in argument order too; the first one received must be guids[0].
        EXPECT_TRUE(IsEqualGUID(call.guids[i], args_.guids[i]));
    }
    if (row.kind == Kind::kCanonical) {
        // A copy in the owner's canonical form; the caller's moniker stays.
        EXPECT_NE(call.itemPointer, &caller_);
        // The sink's moniker equals the owner's canonical one in full, while the two checks after
        // it show that the caller's still has its alias and its number 3.
        EXPECT_EQ(vxCompareKWIM(&call.item, &owner_.canonical), 0);
        EXPECT_TRUE(IsEqualGUID(caller_.primary, kAliasId));
        EXPECT_EQ(caller_.number, 3);
    } else if (row.kind == Kind::kByID) {
        // The completed moniker of the ID; not an alias, so it stays so.
        EXPECT_TRUE(IsEqualGUID(call.item.primary, kKnownId));
        // The type and the number 7 come from the owner's completion, since the caller supplied
        // nothing but the ID.
        EXPECT_TRUE(IsEqualGUID(call.item.secondary, kCompletedType));
        EXPECT_EQ(call.item.number, 7);
        EXPECT_EQ(call.item.cbSize, KWIM_CBSIZE);
    } else if (row.kind == Kind::kByIDs) {
        // The enumerator built by the site yields one completed moniker per ID, in the order of
        // the IDs.
        ASSERT_EQ(call.items.size(), 2u);
        EXPECT_TRUE(IsEqualGUID(call.items[0].primary, kKnownId));
        EXPECT_TRUE(IsEqualGUID(call.items[1].primary, kOtherKnownId));
        EXPECT_TRUE(IsEqualGUID(call.items[1].secondary, kCompletedType));
    } else if (row.slot == 36) {
        ASSERT_EQ(call.items.size(), 2u);
        // SiteMethod36 called directly passes on the caller's enumerator, so the second item is
        // the second of the World's list.
        EXPECT_TRUE(IsEqualGUID(call.items[1].primary, Id(0x72)));
    }
}

TEST_P(EveryMethod, WithoutAnOwnerRefusesTheMonikerForms) {
    const Row& row = GetParam();
    const auto hosts = Attach({S_OK});
    // The owner goes after the host is attached, so the failures below come from the missing owner
    // and not from an empty list.
    site_->SetOwner(nullptr);
    const bool needsOwner =
        row.kind == Kind::kCanonical || row.kind == Kind::kByID || row.kind == Kind::kByIDs;
    const HRESULT hr = row.invoke(site(), args_);
    if (needsOwner) {
        // E_FAIL comes back although the sink would have answered S_OK, and the sink is not called
        // at all.
        EXPECT_EQ(hr, E_FAIL);
        EXPECT_TRUE(hosts[0]->Calls().empty());
    } else if (row.kind == Kind::kRelay) {
        EXPECT_EQ(hosts[0]->Slots(), std::vector<int>{row.slot});
    }
    // No row may reach the former owner any more, RefreshItemAliases included.
    EXPECT_EQ(owner_.resolves + owner_.canonicals + owner_.refreshes, 0);
}

TEST_P(EveryIDMethod, StopsAtAFailedCompletion) {
    const Row& row = GetParam();
    const auto hosts = Attach({S_OK});
    // Only the copy is changed; its other pointers still refer to the objects of the World.
    Args args = args_;
    args.id = kUnknownId;
    const vxsID ids[] = {kUnknownId, kKnownId};  // a later success keeps the failure
    args.ids = ids;
    EXPECT_EQ(row.invoke(site(), args), kCompletionFailure);
    EXPECT_TRUE(hosts[0]->Calls().empty());
    // The failed completion ends the call before the canonical step as well as before the sinks.
    EXPECT_EQ(owner_.canonicals, 0);
}

INSTANTIATE_TEST_SUITE_P(Site, EveryMethod, ::testing::ValuesIn(Rows()), RowName);
INSTANTIATE_TEST_SUITE_P(Site, EverySinkMethod, ::testing::ValuesIn(RowsWhere([](const Row& row) {
                             return row.kind != Kind::kRefresh;
                         })),
                         RowName);
INSTANTIATE_TEST_SUITE_P(Site, EveryLaterVersionMethod,
                         ::testing::ValuesIn(RowsWhere([](const Row& row) {
                             // Selects by the list that is reached, not by the version that
                             // declares the method, so the by-ID methods of version 1 are
                             // included: their calls go to list 2.
                             return row.kind != Kind::kRefresh && row.RelayedVersion() != 1;
                         })),
                         RowName);
INSTANTIATE_TEST_SUITE_P(Site, EveryIDMethod, ::testing::ValuesIn(RowsWhere([](const Row& row) {
                             return row.kind == Kind::kByID || row.kind == Kind::kByIDs;
                         })),
                         RowName);

// ---------------------------------------------------------------------------
// The lists

TEST_F(SiteTest, AnswersEverySiteVersionWithOnePointer) {
    for (const IID* iid : Host::kSiteIIDs) {
        void* out = nullptr;
        ASSERT_EQ(site()->QueryInterface(*iid, &out), S_OK);
        EXPECT_EQ(out, site());
        // Gives back the reference that the query added; out and site() are the same pointer.
        site()->Release();
    }
    void* unknown = nullptr;
    ASSERT_EQ(site()->QueryInterface(IID_IUnknown, &unknown), S_OK);
    EXPECT_EQ(unknown, static_cast<IUnknown*>(site()));
    site()->Release();
}

TEST_F(SiteTest, AHostOfVersionsOneAndThreeSeesOnlyTheirMethods) {
    const auto hosts = Attach({S_OK}, Version(1) | Version(3));
    EXPECT_EQ(site()->SiteMethod53(), S_OK);
    EXPECT_EQ(site()->SiteMethod6(Id(0), 0), S_OK);
    // The host is not in list 2, so the two version 2 methods give their empty answers, S_OK for
    // one and E_FAIL for the other, and leave no trace in its calls.
    EXPECT_EQ(site()->SiteMethod22(), S_OK);
    EXPECT_EQ(site()->SiteMethod27(0), E_FAIL);
    EXPECT_EQ(hosts[0]->Slots(), (std::vector<int>{53, 6}));
}

TEST_F(SiteTest, NullIsNotAttached) { EXPECT_EQ(site_->RegisterSink(nullptr), E_FAIL); }

TEST_F(SiteTest, AttachedTwiceAndDetachedOnceIsCalledOnce) {
    // S_FALSE keeps the kFirstOk and kFirstSuccess walks of the methods below easy to tell apart:
    // SiteMethod9 would go on to a second entry if one were left.
    const CkwComPtr<Host> host = Host::Make(kAllVersions, S_FALSE);
    ASSERT_EQ(site_->RegisterSink(host->AsSink()), S_OK);
    ASSERT_EQ(site_->RegisterSink(host->AsSink()), S_OK);
    site()->SiteMethod22();
    EXPECT_EQ(host->Slots().size(), 2u);
    EXPECT_EQ(site_->UnregisterSink(host->AsSink()), S_OK);
    host->ClearCalls();
    // Slots 9 and 71 use lists 1 and 8. One call each shows that the single detach took one entry
    // out of both.
    site()->SiteMethod9(0, 0, 0);
    site()->SiteMethod71(0);
    EXPECT_EQ(host->Slots(), (std::vector<int>{9, 71}));
}

TEST_F(SiteTest, DetachingWhatWasNeverAttachedChangesNothing) {
    const auto hosts = Attach({S_FALSE});
    const CkwComPtr<Host> stranger = Host::Make();
    EXPECT_EQ(site_->UnregisterSink(stranger->AsSink()), S_OK);
    // Detaching null succeeds quietly, while attaching null fails.
    EXPECT_EQ(site_->UnregisterSink(nullptr), S_OK);
    site()->SiteMethod64();
    EXPECT_EQ(hosts[0]->Slots(), std::vector<int>{64});
    // The unsuccessful detach neither kept nor gave back a reference of the stranger.
    EXPECT_EQ(kwtest::RefCountOf(stranger.Get()), 1u);
}

TEST_F(SiteTest, EachListHoldsOneReferenceAndGivesItBack) {
    const CkwComPtr<Host> full = Host::Make();
    const CkwComPtr<Host> two = Host::Make(Version(1) | Version(2));
    site_->RegisterSink(full->AsSink());
    site_->RegisterSink(two->AsSink());
    // One reference of the test and one for each of the eight lists; the host with two versions
    // gets two.
    EXPECT_EQ(kwtest::RefCountOf(full.Get()), 1u + 8u);
    EXPECT_EQ(kwtest::RefCountOf(two.Get()), 1u + 2u);
    site_->UnregisterSink(full->AsSink());
    EXPECT_EQ(kwtest::RefCountOf(full.Get()), 1u);
    site_.Reset();  // the site releases what it still holds
    EXPECT_EQ(kwtest::RefCountOf(two.Get()), 1u);
}

TEST_F(SiteTest, DetachRemovesAnObjectThatRefusesTheFirstVersion) {
    // List 1 takes the object without asking it; the detach must find it as
    // itself, although it refuses IvxServerSite.
    const CkwComPtr<Host> host = Host::Make(0);
    site_->RegisterSink(host->AsSink());
    // The test's reference and the one of list 1; no other list took the object.
    EXPECT_EQ(kwtest::RefCountOf(host.Get()), 2u);
    EXPECT_EQ(site()->SiteMethod12(0), S_OK);
    EXPECT_EQ(site_->UnregisterSink(host->AsSink()), S_OK);
    EXPECT_EQ(kwtest::RefCountOf(host.Get()), 1u);
    host->ClearCalls();
    EXPECT_EQ(site()->SiteMethod12(0), E_FAIL);
    EXPECT_TRUE(host->Calls().empty());
}

TEST_F(SiteTest, DetachFindsTheObjectThroughAnotherOfItsInterfaces) {
    const CkwComPtr<Host> host = Host::Make();
    site_->RegisterSink(host->AsSink());
    IvxServiceProvider* other = host.Get();
    // The two interfaces are different bases of the host and have different addresses, so the site
    // has to recognise the object and cannot rely on the pointer it was given.
    ASSERT_NE(static_cast<void*>(other), static_cast<void*>(host->AsSink()));
    EXPECT_EQ(site_->UnregisterSink(other), S_OK);
    EXPECT_EQ(kwtest::RefCountOf(host.Get()), 1u);
}

TEST_F(SiteTest, AttachingAndDetachingFromInsideAQueryKeepsBothChanges) {
    // The site asks an object's QueryInterface with its lock held; an object
    // that attaches or detaches another one from there changes the lists
    // under the same lock, and neither change may be lost.
    const CkwComPtr<Host> first = Host::Make();
    const CkwComPtr<Host> second = Host::Make(kAllVersions, S_FALSE);
    // Attaching the first host queries it, and that query attaches the second one while the outer
    // call is still running. Both must be in the list afterwards, as the relay below shows.
    first->onQuery = [&](REFIID) { site_->RegisterSink(second->AsSink()); };
    site_->RegisterSink(first->AsSink());
    site()->SiteMethod62(0);
    EXPECT_EQ(first->Slots(), std::vector<int>{62});
    EXPECT_EQ(second->Slots(), std::vector<int>{62});

    // The same for removal: detaching the second host queries it, and the first one is detached
    // from inside. Counts of 1 show that both left their lists completely.
    second->onQuery = [&](REFIID) { site_->UnregisterSink(first->AsSink()); };
    site_->UnregisterSink(second->AsSink());
    EXPECT_EQ(kwtest::RefCountOf(first.Get()), 1u);
    EXPECT_EQ(kwtest::RefCountOf(second.Get()), 1u);
}

// ---------------------------------------------------------------------------
// What a relay calls

TEST_F(SiteTest, ASinkDetachedDuringARelayIsStillCalledOnceAndKeptAlive) {
    auto hosts = Attach({S_FALSE, S_FALSE});
    bool secondGone = false;
    hosts[1]->destroyed = &secondGone;
    // A raw pointer, because the callback resets hosts[1] after using it.
    Host* second = hosts[1].Get();
    hosts[0]->during = [&](int) {
        // Drops the references of the eight lists, and the reset after it drops the test's. What
        // remains is the one in the relay's copy, which has to last until the second sink has been
        // called.
        site_->UnregisterSink(second->AsSink());
        hosts[1].Reset();  // the relay's copy is what keeps it now
        EXPECT_FALSE(secondGone);
    };
    EXPECT_EQ(site()->SiteMethod6(Id(0), 0), S_FALSE);
    EXPECT_TRUE(secondGone);  // released with the relay's copy
    // The callback holds a pointer to the second host, which no longer exists, so it must be gone
    // before the next relay.
    hosts[0]->during = nullptr;
    hosts[0]->ClearCalls();
    site()->SiteMethod6(Id(0), 0);
    EXPECT_EQ(hosts[0]->Slots(), std::vector<int>{6});
}

TEST_F(SiteTest, ASinkAttachedDuringARelayWaitsForTheNextOne) {
    const auto hosts = Attach({S_FALSE});
    const CkwComPtr<Host> late = Host::Make(kAllVersions, S_FALSE);
    hosts[0]->during = [&](int) {
        // Attaches only while late has not been called. Its empty call list after the first relay
        // shows that the relay went over a copy made before it was added.
        if (late->Calls().empty()) {
            site_->RegisterSink(late->AsSink());
        }
    };
    site()->SiteMethod30();
    EXPECT_TRUE(late->Calls().empty());
    hosts[0]->during = nullptr;
    site()->SiteMethod30();
    EXPECT_EQ(late->Slots(), std::vector<int>{30});
}

TEST_F(SiteTest, NoLockIsHeldWhileASinkIsCalled) {
    // Another thread attaches, detaches and relays while a sink runs: it
    // would wait for ever on a lock held across the call.
    const auto hosts = Attach({S_OK});
    const CkwComPtr<Host> other = Host::Make();
    hosts[0]->during = [&](int slot) {
        // SiteMethod56 below reaches this host as well; without this test its callback would start
        // another thread in turn.
        if (slot != 55) {
            return;
        }
        // A thread of its own is needed, since a lock that its holder may take again would not
        // stop the same thread. get() waits here, so a lock held by the relay would hang the test.
        std::async(std::launch::async, [&] {
            site_->RegisterSink(other->AsSink());
            site()->SiteMethod56(0);
            site_->UnregisterSink(other->AsSink());
        }).get();
    };
    EXPECT_EQ(site()->SiteMethod55(0), S_OK);
    // Attached after the copy for slot 55 was made, so it sees slot 56 only.
    EXPECT_EQ(other->Slots(), std::vector<int>{56});
}

TEST_F(SiteTest, ASinksExceptionPassesOnAndTheCopyIsReleased) {
    const auto hosts = Attach({S_FALSE, S_FALSE});
    hosts[0]->during = [](int) { throw std::runtime_error("sink failed"); };
    // SiteMethod4 calls its whole list, so the second sink is missed only because of the
    // exception. The counts below are back to the test's reference and the eight lists, with
    // nothing left from the copy.
    EXPECT_THROW(site()->SiteMethod4(Id(0), Id(0), 0, 0), std::runtime_error);
    EXPECT_TRUE(hosts[1]->Calls().empty());
    EXPECT_EQ(kwtest::RefCountOf(hosts[0].Get()), 1u + 8u);
    EXPECT_EQ(kwtest::RefCountOf(hosts[1].Get()), 1u + 8u);
}

TEST_F(SiteTest, TheJobContextComesBackThroughItsAddress) {
    const auto hosts = Attach({S_OK});
    hosts[0]->jobContext = 0xFEEDFACECAFEBEEFu;
    uintptr_t context = 0;
    // The host writes through the address that the site passed on, so all 64 bits must arrive
    // unchanged, and the same holds for the value sent back.
    EXPECT_EQ(site()->GetJobContext(&context), S_OK);
    EXPECT_EQ(context, 0xFEEDFACECAFEBEEFu);
    EXPECT_EQ(site()->SetJobContext(context), S_OK);
    EXPECT_EQ(hosts[0]->Calls().back().words, std::vector<uintptr_t>{0xFEEDFACECAFEBEEFu});
}

// ---------------------------------------------------------------------------
// The moniker forms

TEST_F(SiteTest, AnEmptyIDListStillReachesTheMonikerListMethod) {
    const auto hosts = Attach({S_FALSE});
    // A null array is accepted with a count of 0: the site still relays, with an enumerator that
    // yields nothing, and returns the sink's own answer.
    EXPECT_EQ(site()->SiteMethod15(nullptr, 0), S_FALSE);
    const std::vector<Call> calls = hosts[0]->Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].slot, 36);
    EXPECT_TRUE(calls[0].items.empty());
}

TEST_F(SiteTest, AFailedCompletionInTheIDListIsKept) {
    const auto hosts = Attach({S_OK});
    const vxsID ids[] = {kKnownId, kUnknownId, kOtherKnownId};
    EXPECT_EQ(site()->SiteMethod15(ids, 3), kCompletionFailure);
    // The failure in the middle does not end the loop: the third ID is completed too, but its
    // success does not replace the failure, and the sink is not called.
    EXPECT_EQ(owner_.resolves, 3);
    EXPECT_TRUE(hosts[0]->Calls().empty());
    // With a count above 0 the array must not be null.
    EXPECT_EQ(site()->SiteMethod15(nullptr, 2), E_POINTER);
}

TEST_F(SiteTest, AMonikerThatIsNoAliasIsRelayedAsItCame) {
    const auto hosts = Attach({S_OK});
    CKWIM own;
    // Has the ID that an alias would be replaced by, but is no alias itself. Number 4 would turn
    // into 9 if the owner's form were copied over it.
    own.primary = kCanonicalId;
    own.number = 4;
    EXPECT_EQ(site()->SiteMethod42(&own, 0), S_OK);
    const std::vector<Call> calls = hosts[0]->Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(vxCompareKWIM(&calls[0].item, &own), 0);
    // Null is refused with E_POINTER, which differs from the E_FAIL for a missing owner.
    EXPECT_EQ(site()->SiteMethod42(nullptr, 0), E_POINTER);
}

TEST_F(SiteTest, RefreshActsOnTheProcessWideCoreOnly) {
    const auto hosts = Attach({S_OK});
    // Confirms that there is no process-wide core yet, so the first refresh runs without one and
    // must still succeed.
    ASSERT_EQ(CvxOrv::CreateInstance(false, true, nullptr), nullptr);
    EXPECT_EQ(site()->RefreshItemAliases(&caller_), S_OK);
    // With a process-wide core that has bound nothing.
    CkwComPtr<IvxOrv8> shared;
    shared.Attach(CvxOrv::CreateInstance(true, true, nullptr));
    ASSERT_NE(shared.Get(), nullptr);
    EXPECT_EQ(site()->RefreshItemAliases(&caller_), S_OK);
    EXPECT_EQ(site()->RefreshItemAliases(nullptr), S_OK);
    // The site has its own owner and a sink throughout; neither is involved in a refresh.
    EXPECT_EQ(owner_.refreshes, 0);
    EXPECT_TRUE(hosts[0]->Calls().empty());
}

TEST_F(SiteTest, TheOwnerCanWaitForACallThatStartedBeforeItsDetach) {
    std::promise<void> entered;
    std::promise<void> leave;
    const std::shared_future<void> mayLeave = leave.get_future().share();
    std::atomic<bool> idle{false};
    // Holds the first call inside the owner until the test lets it go. A promise can be set only
    // once, so this relies on one canonical request in the whole test.
    owner_.duringCanonical = [&] {
        entered.set_value();
        mayLeave.wait();
        EXPECT_FALSE(idle);  // the owner is still in use here
    };
    std::thread caller([&] {
        CKWIM k;
        EXPECT_EQ(site()->SiteMethod35(&k), E_FAIL);  // no sink: its empty answer
    });
    // Waits until the call is really inside the owner; only then is detaching the owner the case
    // to be tested.
    entered.get_future().wait();
    site_->SetOwner(nullptr);
    // A call that starts now finds no owner, while the earlier one runs on.
    CKWIM k;
    // An empty list would give E_FAIL as well. That the owner is not asked again shows in the
    // canonicals count of 1 at the end.
    EXPECT_EQ(site()->SiteMethod42(&k, 0), E_FAIL);
    std::thread waiter([&] {
        // Must block while the first call is in the owner. idle is set only afterwards, and the
        // callback checks that it is still false when it resumes.
        owner_.OwnerGate().WaitIdle();
        idle = true;
    });
    std::this_thread::yield();
    leave.set_value();
    // Returns only once the first call has left the gate, which the promise set just above allows.
    waiter.join();
    caller.join();
    EXPECT_TRUE(idle);
    EXPECT_EQ(owner_.canonicals, 1);
}

// The real core as owner: it hands out its site and attaches host objects to
// it, and a site that a provider keeps after the core has gone no longer
// reaches the core.
TEST(SiteOfACore, OutlivesItsCoreWithoutReachingIt) {
    CvxOrv* core = CvxOrv::CreateInstance(true, false, nullptr);
    ASSERT_NE(core, nullptr);
    IvxServerSite* given = nullptr;
    ASSERT_EQ(static_cast<IvxOrvUI*>(core)->GetSiteObject(&given), S_OK);
    // Queries for version 8 and holds a reference of its own, so the one returned by GetSiteObject
    // can be released.
    CkwComPtr<IvxServerSite8> site{static_cast<IUnknown*>(given)};
    given->Release();
    ASSERT_NE(site.Get(), nullptr);
    const CkwComPtr<Host> host = Host::Make(kAllVersions, S_FALSE);
    // The host is attached through the core and ends up in the lists of the site that the core
    // hands out.
    ASSERT_EQ(static_cast<IvxOrvUI*>(core)->SetUIHost(host->AsSink()), S_OK);
    EXPECT_EQ(site->SiteMethod71(0), S_FALSE);
    // The core goes while the site is still held. The site loses its owner with it, so the moniker
    // and ID methods below fail.
    static_cast<IvxOrv8*>(core)->Release();

    CKWIM k;
    k.primary = kAliasId;
    const vxsID ids[] = {kKnownId};
    EXPECT_EQ(site->SiteMethod42(&k, 0), E_FAIL);
    EXPECT_EQ(site->SiteMethod14(kKnownId), E_FAIL);
    EXPECT_EQ(site->SiteMethod15(ids, 1), E_FAIL);
    // Only the call made while the core was alive; the three refused ones did not get as far as
    // the sink.
    EXPECT_EQ(host->Slots(), std::vector<int>{71});
    // The hosts stay attached to the site, which still relays to them.
    EXPECT_EQ(site->SiteMethod6(Id(0), 0), S_FALSE);
    // The last reference to the site: its lists go, and only the test's reference to the host
    // remains.
    site.Reset();
    EXPECT_EQ(kwtest::RefCountOf(host.Get()), 1u);
}

// ---------------------------------------------------------------------------
// Other objects' interfaces through the site

TEST_F(SiteTest, AnInterfaceOfASinkIsTheSinksOwn) {
    // Starts as a non-null value, so the null found after the failed query was written by the
    // site.
    void* out = kwtest::Poison<void>();
    EXPECT_EQ(site()->QueryInterface(IID_IHostExtra, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    const auto hosts = Attach({S_OK}, Version(1));
    ASSERT_EQ(site()->QueryInterface(IID_IHostExtra, &out), S_OK);
    // The pointer is the host's own interface and not a wrapper of the site, so its Release acts
    // on the host.
    EXPECT_EQ(out, static_cast<IHostExtra*>(hosts[0].Get()));
    static_cast<IUnknown*>(out)->Release();
    const IID unknown = Id(0x99);
    EXPECT_EQ(site()->QueryInterface(unknown, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    // The test's reference and that of list 1. The failed query left none behind, and the one from
    // the successful query was released.
    EXPECT_EQ(kwtest::RefCountOf(hosts[0].Get()), 2u);
}

TEST_F(SiteTest, ServiceQueriesGoToTheSinksThatOfferThem) {
    void* out = nullptr;
    // With no sink there is nobody to ask, which gives E_FAIL.
    EXPECT_EQ(site_->QuerySinksForService(Id(1), Id(2), &out), E_FAIL);
    auto hosts = Attach({S_OK, S_OK, S_OK});
    // The first host does not offer the service interface and is passed over. The second is asked
    // and answers S_FALSE, which does not end the search, so the third one decides.
    hosts[0]->answersService = false;
    hosts[1]->serviceAnswer = S_FALSE;
    hosts[2]->serviceAnswer = S_OK;
    EXPECT_EQ(site_->QuerySinksForService(Id(1), Id(2), &out), S_OK);
    EXPECT_EQ(hosts[1]->serviceQueries, 1);
    EXPECT_EQ(hosts[2]->serviceQueries, 1);
    hosts[1]->serviceAnswer = S_OK;
    EXPECT_EQ(site_->QuerySinksForService(Id(1), Id(2), &out), S_OK);
    EXPECT_EQ(hosts[2]->serviceQueries, 1);  // the second sink answered
    hosts[1]->answersService = false;
    hosts[2]->answersService = false;
    // Three sinks are attached but none offers the interface; the answer is the same as for an
    // empty list.
    EXPECT_EQ(site_->QuerySinksForService(Id(1), Id(2), &out), E_FAIL);
}

// ---------------------------------------------------------------------------
// A host object and a provider written in C, in a real module

class SiteAndCModule : public SiteTest {
protected:
    using NewHost = IUnknown* (*)(uint32_t versions, HRESULT answer);
    using Calls = unsigned (*)(IUnknown* host, int* slots, uintptr_t* words);
    using Call = HRESULT (*)(IUnknown* site, int slot, uintptr_t word, uintptr_t* context);

    void SetUp() override {
        // RTLD_LOCAL keeps the module's names out of the global lookup, so they are reached only
        // through dlsym; RTLD_NOW makes an unresolved symbol fail here and not in the middle of a
        // test.
        module_ = dlopen(kwtest::FixturePath("SiteInC.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module_, nullptr) << dlerror();
        newHost_ = reinterpret_cast<NewHost>(dlsym(module_, "SiteInC_NewHost"));
        calls_ = reinterpret_cast<Calls>(dlsym(module_, "SiteInC_Calls"));
        call_ = reinterpret_cast<Call>(dlsym(module_, "SiteInC_Call"));
        // Fatal, because the tests call through these pointers.
        ASSERT_TRUE(newHost_ != nullptr && calls_ != nullptr && call_ != nullptr);
    }
    void TearDown() override {
        site_.Reset();  // the C host objects go while their code is loaded
        if (module_ != nullptr) {
            dlclose(module_);
        }
    }

    void* module_ = nullptr;
    NewHost newHost_ = nullptr;
    Calls calls_ = nullptr;
    Call call_ = nullptr;
};

TEST_F(SiteAndCModule, MeetThroughTheTablesOfTheHeader) {
    constexpr uintptr_t kWord = 0xC0C0C0C000000077u;
    // Leaves out version 6, so the host is in seven of the eight lists and SiteMethod67 has no
    // sink.
    IUnknown* host = newHost_(kAllVersions & ~Version(6), S_FALSE);
    ASSERT_NE(host, nullptr);
    ASSERT_EQ(site_->RegisterSink(host), S_OK);
    host->Release();  // the site's references keep it

    EXPECT_EQ(site()->SiteMethod66(kWord, Id(1), 0), S_FALSE);  // from C++ to the C host
    EXPECT_EQ(call_(site(), 71, kWord, nullptr), S_FALSE);      // from C through the site
    uintptr_t context = 0;
    // Slot 10 is GetJobContext. The C host writes the context through the caller's address, so the
    // call passes from C through the site and back to C.
    EXPECT_EQ(call_(site(), 10, 0, &context), S_FALSE);
    EXPECT_EQ(context, 0x5151515100000051u);
    EXPECT_EQ(call_(site(), 69, kWord, nullptr), S_FALSE);
    // The host answers S_FALSE here too, but SiteMethod22 drops its sinks' answers and returns
    // S_OK.
    EXPECT_EQ(call_(site(), 22, 0, nullptr), S_OK);
    EXPECT_EQ(site()->SiteMethod67(kWord, 0), E_INVALIDARG);  // the host has no version 6

    int slots[16] = {};
    uintptr_t words[16] = {};
    const unsigned count = calls_(host, slots, words);
    // Calls in the order they were made, whichever side they came from. Slot 67 is absent because
    // the host was never in that list.
    EXPECT_EQ(std::vector<int>(slots, slots + count), (std::vector<int>{66, 71, 10, 69, 22}));
    // Entries 0, 1 and 3 are the calls that were given kWord; the other two belong to the context
    // call and to SiteMethod22.
    EXPECT_EQ(words[0], kWord);
    EXPECT_EQ(words[1], kWord);
    EXPECT_EQ(words[3], kWord);
    EXPECT_EQ(site_->UnregisterSink(host), S_OK);  // its last references: the host is freed
}

// ---------------------------------------------------------------------------
// Several threads

TEST_F(SiteTest, ThreadsAttachDetachAndRelayAtOnce) {
    constexpr int kRounds = 300;
    // Stays attached throughout and answers S_FALSE, which does not end a kFirstOk walk, so the
    // relays also reach hosts attached after it.
    const auto resident = Attach({S_FALSE});
    // Different version masks, so that the threads change different sets of lists at the same
    // time.
    const CkwComPtr<Host> movers[] = {Host::Make(), Host::Make(Version(1) | Version(4)),
                                      Host::Make(Version(2))};
    std::vector<std::thread> threads;
    for (const CkwComPtr<Host>& host : movers) {  // each attached and detached by a thread
        // host refers to an element of movers, not to a loop copy, so capturing it by reference
        // remains valid until the threads are joined.
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                site_->RegisterSink(host->AsSink());
                site_->UnregisterSink(host->AsSink());
            }
        });
    }
    for (int t = 0; t < 3; ++t) {  // relay plain, canonical and by-ID methods
        threads.emplace_back([&] {
            CKWIM k;
            k.primary = kAliasId;
            uintptr_t context = 0;
            for (int i = 0; i < kRounds; ++i) {
                // The results are not looked at, because they depend on who is attached at that
                // moment and on whether the owner is set. What counts is that the calls get
                // through and that the references are right at the end.
                site()->SiteMethod6(Id(0), 0);
                site()->SiteMethod55(1);
                site()->SiteMethod37(&k, 0, 0, 0);
                site()->SiteMethod25(kKnownId, 0, 0);
                site()->GetJobContext(&context);
                void* out = nullptr;
                // The pointer may belong to any host attached just then; the reference gained by
                // the query is given back at once.
                if (site()->QueryInterface(IID_IHostExtra, &out) == S_OK) {
                    static_cast<IUnknown*>(out)->Release();
                }
            }
        });
    }
    threads.emplace_back([&] {  // the owner comes and goes meanwhile
        // Fewer rounds, 30, each ending with the owner set again, so the canonical and by-ID calls
        // meet both states.
        for (int i = 0; i < kRounds / 10; ++i) {
            site_->SetOwner(nullptr);
            site_->SetOwner(&owner_);
        }
    });
    for (std::thread& t : threads) {
        t.join();
    }
    // A relay's copy may have kept a detached host a little longer; now that
    // every relay is over, only the test holds it.
    for (const CkwComPtr<Host>& host : movers) {
        EXPECT_EQ(kwtest::RefCountOf(host.Get()), 1u);
    }
    // The resident's count is back to the test's reference and its eight lists, so no relay or
    // query kept or dropped one too many.
    EXPECT_EQ(kwtest::RefCountOf(resident[0].Get()), 1u + 8u);
    site_.Reset();
    EXPECT_EQ(kwtest::RefCountOf(resident[0].Get()), 1u);
}

}  // namespace
