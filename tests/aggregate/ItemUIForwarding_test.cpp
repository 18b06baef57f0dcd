// The aggregate item's forwarding rules: for each method, which members are
// asked, which answers stop the walk and what the aggregate answers.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "OutputCapture.h"
#include "ScriptedMember.h"
#include "aggregate/CvxAggregateItemUI.h"
#include "runtime/trace/TraceOutput.h"
#include "runtime/trace/TraceTesting.h"

namespace {

using aggtest::Aggregate;
using aggtest::ScriptedMember;

// Stands for an exception in a list of answers: Check compares against it and then fills throws
// instead of results, so no member is scripted to return this value.
constexpr HRESULT kThrows = static_cast<HRESULT>(0x7ead0001);  // the member throws

struct RuleCase {
    const char* name;
    const char* method;              // the member method the answers script
    std::vector<HRESULT> answers;    // one per member, in member order
    HRESULT expected;                // the aggregate's answer
    std::vector<std::string> asked;  // the members asked, in order
    // A plain function pointer, so the lambdas in the table can have no captures; they reach
    // kCommand because it is at namespace scope.
    HRESULT (*call)(CvxAggregateItemUI*);
    // When given, it must hold one entry per answer, since Check reads both lists with the same
    // index. Level 0 is a member without the item UI interface; a higher level has the interface
    // versions up to that number.
    std::vector<int> levels = {};  // item-UI level per member (5 when empty)
};

void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

const vxCmdID kCommand = {{0x11, 0x22, 0x33, {1, 2, 3, 4, 5, 6, 7, 8}}, 3};

template <class I>
I* As(CvxAggregateItemUI* a) {
    // The implicit conversion picks the base, so the call is made through that interface's own
    // pointer. This matters for names such as InvokeCommand and GetMenu, which callers can reach
    // through more than one interface.
    return a;
}

std::vector<RuleCase> Cases() {
    using V = std::vector<HRESULT>;
    using N = std::vector<std::string>;
    const N none;
    const N m0 = {"M0"};
    const N m01 = {"M0", "M1"};
    const N m012 = {"M0", "M1", "M2"};
    // GetData goes on past S_FALSE and past a throwing member. When nobody gives an answer it
    // reports E_UNEXPECTED, unlike GetSpecificView, which ends with S_FALSE.
    auto getData = [](CvxAggregateItemUI* a) { return a->GetData(nullptr, nullptr); };
    // A success code other than S_OK does not end this walk. In SpecificViewSuccessCodeIsNotSOk M0
    // returns 2, yet M1 is asked and the answer is S_FALSE.
    auto specificView = [](CvxAggregateItemUI* a) {
        void* window = nullptr;
        return a->GetSpecificView(vxViewID{}, nullptr, &window);
    };
    // S_FALSE passes the command on to the next member; E_FAIL or S_OK ends the walk and is
    // returned. So {E_FAIL, S_OK} gives E_FAIL and M1 is not asked.
    auto invoke = [](CvxAggregateItemUI* a) { return a->InvokeCommand(kCommand); };
    auto invokeCommand = [](CvxAggregateItemUI* a) {
        return As<IvxCommand>(a)->InvokeCommand(kCommand);
    };
    // Event works the other way round: S_OK and S_FALSE go on to the next member and the first
    // failure ends the walk. With {S_FALSE, E_FAIL, S_OK} M2 hears nothing.
    auto event = [](CvxAggregateItemUI* a) { return a->Event(2, 9); };
    // GetName depends on the primary: a secondary's S_OK does not make up for its E_FAIL, and an
    // exception comes back as E_UNEXPECTED.
    auto getName = [](CvxAggregateItemUI* a) {
        OLECHAR* name = nullptr;
        const HRESULT hr = a->GetName(&name);
        kwFreeString(&name);
        return hr;
    };
    // Versions are checked before anyone is asked: with levels {5, 2} the answer is S_FALSE and
    // even M0 is not called. Otherwise the walk ends at a failure, which is reported as S_FALSE
    // and not as the member's own code. An empty aggregate counts as invariant.
    auto isInvariant = [](CvxAggregateItemUI* a) { return a->IsInvariant(1); };
    // Members with the third version are told even after a failure, but the result is the
    // primary's. With levels {2, 5} M1 answers S_OK and the aggregate still gives S_FALSE.
    auto notifyRemove = [](CvxAggregateItemUI* a) { return a->NotifyRemoveItem(); };
    // E_NOTIMPL covers two cases: no member has the fifth version, or those asked give no usable
    // answer, as with {E_FAIL, S_FALSE}.
    auto running = [](CvxAggregateItemUI* a) {
        BOOL r = 0;
        return a->IsAsyncThreadRunning(&r);
    };
    // The first S_OK wins; without one the answer is S_FALSE, so a member's E_FAIL does not reach
    // the caller. Drop ends the same way.
    auto commandState = [](CvxAggregateItemUI* a) {
        uint32_t state = 0;
        return a->GetCommandState(kCommand, &state);
    };
    auto drop = [](CvxAggregateItemUI* a) {
        vxDropResult result = 0;
        return a->Drop(nullptr, &result);
    };
    // Asks one member, the first with the third version, and takes its answer as final: with
    // levels {2, 5, 5} M1's E_FAIL is returned and M2 is not tried.
    auto rename = [](CvxAggregateItemUI* a) {
        OLECHAR* name = reinterpret_cast<OLECHAR*>(1);
        return a->GetInitialRenameName(&name);
    };
    // The method string in a row must be the name under which the member logs the call, because
    // Check filters the log by it. The rows for menus, toolbar, status bar, SetUIAttrib and the
    // transactions tell each suitable member and answer S_OK even when all of them fail;
    // TransactionsOverFourthVersion skips M1, whose level is 3.
    return {
        {"GetDataAllSFalse", "GetData", V{S_FALSE, S_FALSE}, E_UNEXPECTED, m01, getData},
        {"GetDataNoMember", "GetData", V{}, E_UNEXPECTED, none, getData},
        {"GetDataThrowThenOk", "GetData", V{kThrows, S_OK}, S_OK, m01, getData},
        {"GetDataSkipsMemberWithoutItemUI",
         "GetData",
         V{S_FALSE, S_OK},
         S_OK,
         N{"M1"},
         getData,
         {0, 5}},
        {"SpecificViewAllSFalse", "GetSpecificView", V{S_FALSE, S_FALSE}, S_FALSE, m01,
         specificView},
        {"SpecificViewStopsAtSOk", "GetSpecificView", V{S_FALSE, S_OK, S_OK}, S_OK, m01,
         specificView},
        {"SpecificViewSuccessCodeIsNotSOk", "GetSpecificView", V{2, S_FALSE}, S_FALSE, m01,
         specificView},
        {"InvokeFailureStops", "InvokeCommand", V{E_FAIL, S_OK}, E_FAIL, m0, invoke},
        {"InvokeSFalseGoesOn", "InvokeCommand", V{S_FALSE, S_OK}, S_OK, m01, invoke},
        {"InvokeAllSFalse", "InvokeCommand", V{S_FALSE, S_FALSE}, S_FALSE, m01, invoke},
        {"InvokeNoMember", "InvokeCommand", V{}, S_FALSE, none, invoke},
        {"CommandInvokeFailureStops", "InvokeCommand", V{E_FAIL, S_OK}, E_FAIL, m0, invokeCommand},
        {"CommandInvokeSFalseGoesOn", "InvokeCommand", V{S_FALSE, S_OK}, S_OK, m01, invokeCommand},
        {"EventFirstFailureStops", "Event", V{S_FALSE, E_FAIL, S_OK}, E_FAIL, m01, event},
        {"EventAllSOk", "Event", V{S_OK, S_OK}, S_OK, m01, event},
        {"EventNoMember", "Event", V{}, S_OK, none, event},
        {"GetMenuAllFail", "GetMenu", V{E_FAIL, E_FAIL, E_FAIL}, S_OK, m012,
         [](CvxAggregateItemUI* a) { return a->GetMenu(0, nullptr); }},
        {"MenuAllFail", "GetMenu", V{E_FAIL, E_FAIL}, S_OK, m01,
         [](CvxAggregateItemUI* a) { return As<IvxMenu>(a)->GetMenu(0, nullptr); }},
        {"PopupMenuAllFail", "GetPopupMenu", V{E_FAIL, E_FAIL}, S_OK, m01,
         [](CvxAggregateItemUI* a) { return As<IvxPopupMenu>(a)->GetPopupMenu(0, nullptr); }},
        {"ToolbarAllFail", "GetToolbar", V{E_FAIL, E_FAIL}, S_OK, m01,
         [](CvxAggregateItemUI* a) { return As<IvxToolbar>(a)->GetToolbar(0, nullptr); }},
        {"StatusbarThrows", "GetStatusbar", V{kThrows, E_FAIL}, S_OK, m01,
         [](CvxAggregateItemUI* a) { return a->GetStatusbar(0, nullptr); }},
        {"SetUIAttribAllFail", "SetUIAttrib", V{E_FAIL, E_FAIL}, S_OK, m01,
         [](CvxAggregateItemUI* a) { return a->SetUIAttrib(4); }},
        {"TranslateKeyboardFirstSOk", "TranslateKeyboard", V{E_FAIL, S_OK, S_OK}, S_OK, m01,
         [](CvxAggregateItemUI* a) { return a->TranslateKeyboard(1, 2, 3); }},
        {"HelpInfoNone", "GetHelpInfo", V{E_FAIL, S_FALSE}, S_FALSE, m01,
         [](CvxAggregateItemUI* a) {
             OLECHAR* path = nullptr;
             uint32_t context = 0;
             return a->GetHelpInfo(0, &path, &context);
         }},
        {"UpdateUIItemNoMember", "UpdateUIItem", V{}, S_FALSE, none,
         [](CvxAggregateItemUI* a) { return a->UpdateUIItem(nullptr); }},
        {"GetNamePrimaryOnly", "GetName", V{E_FAIL, S_OK}, E_FAIL, m0, getName},
        {"GetNameThrows", "GetName", V{kThrows}, E_UNEXPECTED, m0, getName},
        {"ShowPropertiesPrimaryOnly", "ShowProperties", V{S_FALSE, S_OK}, S_FALSE, m0,
         [](CvxAggregateItemUI* a) { return a->ShowProperties(nullptr); }},
        {"GetObjectPrimaryOnly", "GetObject", V{E_FAIL, S_OK}, E_FAIL, m0,
         [](CvxAggregateItemUI* a) {
             IvxsObject* object = nullptr;
             return a->GetObject(&object);
         }},
        {"CreateViewCookieOverThirdVersion",
         "CreateViewCookie",
         V{S_OK, S_FALSE, S_OK},
         S_OK,
         N{"M1", "M2"},
         [](CvxAggregateItemUI* a) {
             // M0 has level 2 and is passed over because this method needs the third version; M1's
             // S_FALSE moves the walk on and M2's S_OK is the answer.
             IUnknown* cookie = nullptr;
             return a->CreateViewCookie(GUID_NULL, nullptr, &cookie);
         },
         {2, 5, 5}},
        {"DropNone", "Drop", V{E_FAIL, S_FALSE}, S_FALSE, m01, drop},
        {"DragOverFirstSOk", "DragOver", V{S_OK, S_OK}, S_OK, m0,
         [](CvxAggregateItemUI* a) {
             vxDropResult result = 0;
             return a->DragOver(nullptr, &result);
         }},
        {"BeginDragOverNoMember", "BeginDragOver", V{}, S_FALSE, none,
         [](CvxAggregateItemUI* a) {
             vxDropResult result = 0;
             return a->BeginDragOver(nullptr, &result);
         }},
        {"EndDragOverFirstSOk", "EndDragOver", V{S_FALSE, S_OK}, S_OK, m01,
         [](CvxAggregateItemUI* a) { return a->EndDragOver(nullptr); }},
        {"InvariantMemberWithoutThirdVersion",
         "IsInvariant",
         V{S_OK, S_OK},
         S_FALSE,
         none,
         isInvariant,
         {5, 2}},
        {"InvariantFailure", "IsInvariant", V{S_OK, E_FAIL, S_OK}, S_FALSE, m01, isInvariant},
        {"InvariantAllSOk", "IsInvariant", V{S_OK, S_OK}, S_OK, m01, isInvariant},
        {"InvariantNoMember", "IsInvariant", V{}, S_OK, none, isInvariant},
        {"NotifyRemovePrimaryFails", "NotifyRemoveItem", V{E_FAIL, S_OK, S_FALSE}, E_FAIL, m012,
         notifyRemove},
        {"NotifyRemovePrimaryWithoutThirdVersion",
         "NotifyRemoveItem",
         V{S_OK, S_OK},
         S_FALSE,
         N{"M1"},
         notifyRemove,
         {2, 5}},
        {"NotifyRemoveNoMember", "NotifyRemoveItem", V{}, S_FALSE, none, notifyRemove},
        {"RenameAsksFirstWithThirdVersion",
         "GetInitialRenameName",
         V{S_OK, E_FAIL, S_OK},
         E_FAIL,
         N{"M1"},
         rename,
         {2, 5, 5}},
        {"RenameNoMember", "GetInitialRenameName", V{}, S_FALSE, none, rename},
        {"TransactionsOverFourthVersion",
         "BeginTransaction",
         V{E_FAIL, E_FAIL, E_FAIL},
         S_OK,
         N{"M0", "M2"},
         [](CvxAggregateItemUI* a) { return a->BeginTransaction(nullptr); },
         {5, 3, 4}},
        {"EndTransactionAllFail", "EndTransaction", V{E_FAIL, E_FAIL}, S_OK, m01,
         [](CvxAggregateItemUI* a) { return a->EndTransaction(nullptr); }},
        {"AsyncRunningNoFifthVersion",
         "IsAsyncThreadRunning",
         V{S_OK, S_OK},
         E_NOTIMPL,
         none,
         running,
         {4, 3}},
        {"AsyncRunningAllFail", "IsAsyncThreadRunning", V{E_FAIL, S_FALSE}, E_NOTIMPL, m01,
         running},
        {"CommandStateFirstSOk", "GetCommandState", V{E_FAIL, S_OK, S_OK}, S_OK, m01, commandState},
        {"CommandStateNone", "GetCommandState", V{E_FAIL, S_FALSE}, S_FALSE, m01, commandState},
        {"CommandStateNoMember", "GetCommandState", V{}, S_FALSE, none, commandState},
        {"SetCommandStateThrowThenOk", "SetCommandState", V{kThrows, S_OK}, S_OK, m01,
         [](CvxAggregateItemUI* a) {
             uint32_t old = 0;
             return a->SetCommandState(kCommand, 1, &old);
         }},
        {"UpdateUIItemCommandNone", "UpdateUIItemCommand", V{S_FALSE, E_FAIL}, S_FALSE, m01,
         [](CvxAggregateItemUI* a) { return a->UpdateUIItemCommand(nullptr); }},
    };
}

// Check lives in the fixture, not in the test body, so the traced suite below can run the same
// rules by deriving from this class.
class ForwardingRuleTest : public aggtest::AggregateTest,
                           public ::testing::WithParamInterface<RuleCase> {
protected:
    void Check() {
        const RuleCase& c = GetParam();
        Aggregate agg(&owner);
        for (size_t i = 0; i < c.answers.size(); ++i) {
            const int level = c.levels.empty() ? 5 : c.levels[i];
            ScriptedMember* m = members.Make("M" + std::to_string(i), level);
            if (c.answers[i] == kThrows) {
                m->throws.insert(c.method);
            } else {
                m->results[c.method] = c.answers[i];
            }
            agg.Add(m);
        }
        EXPECT_EQ(c.call(agg.Get()), c.expected);
        EXPECT_EQ(log.Callers(c.method), c.asked);
    }
};

TEST_P(ForwardingRuleTest, AnswersAndAsks) { Check(); }

INSTANTIATE_TEST_SUITE_P(Rules, ForwardingRuleTest, ::testing::ValuesIn(Cases()),
                         aggtest::CaseName());

// The same rules with every trace record written: tracing changes no result.
class TracedForwardingRuleTest : public ForwardingRuleTest {
protected:
    // The trace functions take no object, so their settings would carry over from one test to the
    // next; hence a reset at both ends. Call and exception records are both switched on because
    // some rows throw.
    void SetUp() override {
        vxTraceTestReset();
        vxTraceInit(kvxTraceCalls | kvxTraceExceptions, kvxTraceToStderr, nullptr, 0);
        capture_ = std::make_unique<kwtest::OutputCapture>(kwtest::OutputCapture::kStderr);
    }
    void TearDown() override {
        const std::string written = capture_->Finish();
        vxTraceTestReset();
        // Without this check the suite would still pass with tracing off and prove nothing beyond
        // the untraced run.
        EXPECT_NE(written.find("Func: HRESULT CvxAggregateItemUI::"), std::string::npos)
            << "a traced rule writes records";
    }

private:
    std::unique_ptr<kwtest::OutputCapture> capture_;
};

TEST_P(TracedForwardingRuleTest, AnswersAndAsks) { Check(); }

// Cases that ask a member at all; the others write no record.
std::vector<RuleCase> AskingCases() {
    std::vector<RuleCase> asking;
    for (const RuleCase& c : Cases()) {
        // The test is on asked, not on answers: InvariantMemberWithoutThirdVersion has two members
        // but asks neither, and would fail the check in TearDown.
        if (!c.asked.empty()) {
            asking.push_back(c);
        }
    }
    return asking;
}

INSTANTIATE_TEST_SUITE_P(Rules, TracedForwardingRuleTest, ::testing::ValuesIn(AskingCases()),
                         aggtest::CaseName());

class ForwardingTest : public aggtest::AggregateTest {};

TEST_F(ForwardingTest, SetNameWithoutANameAsksNobody) {
    Aggregate agg(&owner);
    agg.Add(members.Make("M0"));
    // The null name is refused before the walk, so the log below holds one M0, from the second
    // call.
    EXPECT_EQ(agg->SetName(nullptr), E_POINTER);
    EXPECT_EQ(agg->SetName(L"abc"), S_OK);
    EXPECT_EQ(log.Callers("SetName"), (std::vector<std::string>{"M0"}));
}

TEST_F(ForwardingTest, SlotsTenAndElevenAreNotForwarded) {
    Aggregate agg(&owner);
    agg.Add(members.Make("M0"));
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(agg->ItemUIMethod10(0, &out), E_UNEXPECTED);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(agg->ItemUIMethod10(0, nullptr), E_UNEXPECTED);
    EXPECT_EQ(agg->ItemUIMethod11(), E_UNEXPECTED);
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(ForwardingTest, AsyncRunningStopsAtTheFirstRunningMember) {
    Aggregate agg(&owner);
    ScriptedMember* idle = members.Make("M0");
    ScriptedMember* busy = members.Make("M1");
    // M0's running flag is left unset, so the walk is steered by the output and goes on past it.
    // M1 reports 1 and ends the walk before M2.
    busy->running = 1;
    agg.Add(idle);
    agg.Add(busy);
    agg.Add(members.Make("M2"));
    BOOL running = 0;
    EXPECT_EQ(agg->IsAsyncThreadRunning(&running), S_OK);
    EXPECT_EQ(running, 1);
    EXPECT_EQ(log.Callers("IsAsyncThreadRunning"), (std::vector<std::string>{"M0", "M1"}));
}

TEST_F(ForwardingTest, GetKWIMFallsBackToTheAggregatesMoniker) {
    CKWIM item;
    item.primary = {0xabc, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    item.number = 4;
    Aggregate agg(&owner, &item);
    ScriptedMember* p = members.Make("M0");
    // S_FALSE is not accepted as an answer, so the moniker given to the aggregate's constructor is
    // used instead.
    p->results["GetKWIM"] = S_FALSE;
    agg.Add(p);
    CKWIM got;
    EXPECT_EQ(agg->GetKWIM(&got), S_OK);
    EXPECT_EQ(vxCompareKWIM(&got, &item), 0);
    EXPECT_EQ(got.cbSize, KWIM_CBSIZE);
    // IvxBindable's GetKWIM and GetBindingKWIM are the same method.
    CKWIM again;
    EXPECT_EQ(static_cast<IvxBindable*>(agg.Get())->GetKWIM(&again), S_OK);
    EXPECT_EQ(vxCompareKWIM(&again, &item), 0);
    EXPECT_EQ(agg->GetBindingKWIM(&again), S_OK);
    EXPECT_EQ(vxCompareKWIM(&again, &item), 0);

    p->results["GetKWIM"] = S_OK;
    // With S_OK the primary's own moniker wins: 77, not the aggregate's 4.
    p->own.number = 77;
    EXPECT_EQ(agg->GetKWIM(&got), S_OK);
    EXPECT_EQ(got.number, 77);
}

TEST_F(ForwardingTest, GetKWIMWithoutMembersIsTheAggregatesMoniker) {
    CKWIM item;
    item.number = 5;
    Aggregate agg(&owner, &item);
    CKWIM got;
    EXPECT_EQ(agg->GetKWIM(&got), S_OK);
    EXPECT_EQ(got.number, 5);
}

// A primary without the fourth version gets zeroed outputs even when a
// secondary has it.
TEST_F(ForwardingTest, FourthVersionMethodsAskOnlyThePrimary) {
    Aggregate agg(&owner);
    agg.Add(members.Make("M0", 3));
    agg.Add(members.Make("M1", 5));
    vxBackingStoreType type = 9;
    OLECHAR* name = reinterpret_cast<OLECHAR*>(1);
    EXPECT_EQ(agg->GetBackingStore(&type, &name), S_OK);
    EXPECT_EQ(type, 0u);
    EXPECT_EQ(name, nullptr);
    vxImplementationArchitecture architecture = 9;
    EXPECT_EQ(agg->GetImplementationArchitecture(&architecture), S_OK);
    EXPECT_EQ(architecture, 0u);
    // Unlike the two calls above, GetProvider leaves the output as it was, so the marker 2 must
    // survive and S_FALSE is the caller's sole sign that nothing was supplied.
    IvxProvider3* provider = reinterpret_cast<IvxProvider3*>(2);
    EXPECT_EQ(agg->GetProvider(&provider), S_FALSE);
    EXPECT_EQ(provider, reinterpret_cast<IvxProvider3*>(2));
    EXPECT_TRUE(log.Callers("GetBackingStore").empty());
    EXPECT_TRUE(log.Callers("GetImplementationArchitecture").empty());

    Aggregate empty(&owner);
    EXPECT_EQ(empty->GetImplementationArchitecture(&architecture), S_OK);
    EXPECT_EQ(empty->GetProvider(&provider), S_FALSE);
}

TEST_F(ForwardingTest, FourthVersionMethodsReachAPrimaryThatHasThem) {
    Aggregate agg(&owner);
    ScriptedMember* p = members.Make("M0", 4);
    // A failure is handed through together with the output: the type is 7 after E_FAIL, so outputs
    // are not zeroed once the primary has the fourth version.
    p->results["GetBackingStore"] = E_FAIL;
    agg.Add(p);
    vxBackingStoreType type = 0;
    OLECHAR* name = nullptr;
    EXPECT_EQ(agg->GetBackingStore(&type, &name), E_FAIL);
    EXPECT_EQ(type, 7u);
    vxImplementationArchitecture architecture = 0;
    EXPECT_EQ(agg->GetImplementationArchitecture(&architecture), S_OK);
    EXPECT_EQ(architecture, 64u);
}

// The primary's host becomes the target system; the deletion goes on either
// way.
TEST_F(ForwardingTest, DeleteSetsTheTargetSystemFromThePrimarysHost) {
    Aggregate agg(&owner);
    ScriptedMember* p = members.Make("M0");
    // The aggregate learns the host by asking the primary for its moniker and passes the text on
    // unchanged.
    p->own.host = kwAllocString(L"127.0.0.1::RT::");
    p->results["Delete"] = E_FAIL;
    agg.Add(p);
    agg.Add(members.Make("M1"));
    EXPECT_EQ(agg->Delete(1), E_FAIL);
    EXPECT_EQ(owner.targetSystems, (std::vector<std::wstring>{L"127.0.0.1::RT::"}));
    EXPECT_EQ(log.Callers("Delete"), (std::vector<std::string>{"M0"}));

    owner.targetSystems.clear();
    // Without a moniker there is no host to set, but Delete still runs and its result is returned.
    p->results["GetKWIM"] = E_FAIL;
    p->results["Delete"] = S_OK;
    EXPECT_EQ(agg->Delete(0), S_OK);
    EXPECT_TRUE(owner.targetSystems.empty());
}

// Direct calls are not guarded: a member's exception reaches the caller.
TEST_F(ForwardingTest, DirectCallsLetExceptionsPass) {
    Aggregate agg(&owner);
    ScriptedMember* p = members.Make("M0");
    // The set makes three methods throw, so one member serves the checks below. GetName, by
    // contrast, is guarded and turns an exception into E_UNEXPECTED.
    p->throws = {"GetID", "GetKWIM", "GetProvider"};
    agg.Add(p);
    vxsID id{};
    EXPECT_THROW(agg->GetID(&id), std::runtime_error);
    CKWIM k;
    EXPECT_THROW(agg->GetKWIM(&k), std::runtime_error);
    IvxProvider3* provider = nullptr;
    EXPECT_THROW(agg->GetProvider(&provider), std::runtime_error);
}

}  // namespace
