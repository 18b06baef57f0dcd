// The traced member calls: what the entry and exit records show with
// tracing on, that nothing is written with it off, that a member's exception
// becomes E_UNEXPECTED, and the calls that take more than one member step.
#include "aggregate/TracedCall.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "OutputCapture.h"
#include "ScriptedMember.h"
#include "aggregate/TracedCalls.h"
#include "runtime/trace/TraceOutput.h"
#include "runtime/trace/TraceTesting.h"

namespace {

using aggtest::Aggregate;
using aggtest::ScriptedMember;

// With a start position of 0, rfind can match only at index 0, so this tests the prefix without
// searching the rest of the string.
bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

bool Contains(const std::string& s, const std::string& part) {
    return s.find(part) != std::string::npos;
}

class TracedCallTest : public aggtest::AggregateTest {
protected:
    void SetUp() override { vxTraceTestReset(); }
    void TearDown() override { vxTraceTestReset(); }

    // Runs call with the trace level set and returns the record lines.
    template <class F>
    std::vector<std::string> Traced(uint32_t level, F&& call) {
        vxTraceInit(level, kvxTraceToStderr, nullptr, 0);
        kwtest::OutputCapture capture(kwtest::OutputCapture::kStderr);
        call();
        return kwtest::TraceRecords(capture.Finish());
    }
};

// No level is set here, so the trace is in the state that SetUp left. The exception must still be
// turned into a result code, which shows that the conversion does not depend on tracing.
TEST_F(TracedCallTest, WithTracingOffAThrowingMemberGivesEUnexpectedAndNoOutput) {
    Aggregate agg(&owner);
    ScriptedMember* m = members.Make("M0");
    m->throws.insert("GetName");
    agg.Add(m);
    kwtest::OutputCapture capture;
    OLECHAR* name = nullptr;
    EXPECT_EQ(agg->GetName(&name), E_UNEXPECTED);
    EXPECT_EQ(capture.Finish(), "");
}

// With tracing off and every timing scope inactive, a forwarded call asks the
// owner nothing: no unknown for timing, no module text for records.
TEST_F(TracedCallTest, WithTracingOffACallAsksTheOwnerNothing) {
    Aggregate agg(&owner);
    agg.Add(members.Make("M0"));
    agg.Add(members.Make("M1"));
    owner.asked = 0;
    OLECHAR* name = nullptr;
    agg->GetName(&name);
    kwFreeString(&name);
    uint32_t bits = 0;
    EXPECT_EQ(agg->GetUIAttrib(&bits), S_OK);
    vxsID id{};
    agg->GetID(&id);
    agg->IsItemDirty();
    EXPECT_EQ(owner.asked, 0);
}

TEST_F(TracedCallTest, EntryAndExitRecordsShowTheSignatureAndArguments) {
    Aggregate agg(&owner);
    agg.Add(members.Make("M0"));
    const auto lines = Traced(kvxTraceCalls, [&] { EXPECT_EQ(agg->SetName(L"abc"), S_OK); });
    // A fatal assertion is needed here, because the lines below index the vector and would read
    // past its end if a record were missing.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(StartsWith(lines[0],
                           "> Func: HRESULT CvxAggregateItemUI::SetName(IvxItemUI*, "
                           "const OLECHAR*) Args: plugin="))
        << lines[0];
    // The blank after the value is part of the check: without it, a longer value such as abcd
    // would match as well. The other value checks in these tests end the same way.
    EXPECT_TRUE(Contains(lines[0], "name=abc ")) << lines[0];
    EXPECT_TRUE(StartsWith(lines[1], "< Func: ")) << lines[1];
    EXPECT_TRUE(Contains(lines[1], "hr=0 ")) << lines[1];
}

// Calls made on the primary only name the member's item module.
TEST_F(TracedCallTest, APrimaryCallNamesTheItemModuleAndTheItem) {
    Aggregate agg(&owner);
    ScriptedMember* m = members.Make("M0");
    agg.Add(m);
    const auto lines = Traced(kvxTraceCalls, [&] {
        OLECHAR* name = nullptr;
        agg->GetName(&name);
        // The caller owns the returned string, so it is freed inside the traced call. The exit
        // record has been written by then, with the text the member stored through the pointer.
        kwFreeString(&name);
    });
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(Contains(lines[0], "plugin=item-module Item=")) << lines[0];
    EXPECT_TRUE(Contains(lines[1], "*name=name ")) << lines[1];
}

// Calls that can go to any member name the module of the member's provider.
TEST_F(TracedCallTest, AnAnyMemberCallNamesTheProvidersModule) {
    IvxProvider3* provider = module.Create();
    // The module name is looked up by provider pointer, so the member must carry the same pointer
    // that is registered with the owner.
    owner.modules[provider] = L"libprovider-one.so";
    Aggregate agg(&owner);
    ScriptedMember* m = members.Make("M0");
    m->provider = provider;
    agg.Add(m);
    const auto lines = Traced(kvxTraceCalls, [&] {
        uint32_t count = 0;
        vxViewData* list = nullptr;
        agg->GetViewList(3, &count, &list);
    });
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(StartsWith(lines[0],
                           "> Func: HRESULT CvxAggregateItemUI::GetViewList(IvxItemUI*, "
                           "u32, u32*, vxViewData**) Args: plugin=libprovider-one.so "
                           "Item="))
        << lines[0];
    EXPECT_TRUE(Contains(lines[0], "reason=3 ")) << lines[0];
    EXPECT_TRUE(Contains(lines[1], "*count=0 ")) << lines[1];
}

// An exit record shows what an out pointer points to. A null one has nothing to read, so it must
// be tested first and shown as a fixed text.
TEST_F(TracedCallTest, AnOutArgumentWithANullPointerShowsNull) {
    Aggregate agg(&owner);
    agg.Add(members.Make("M0"));
    const auto lines = Traced(kvxTraceCalls, [&] { agg->GetName(nullptr); });
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(Contains(lines[1], "*name=(NULL) ")) << lines[1];
}

TEST_F(TracedCallTest, ACommandRecordShowsTheIdentifiersFields) {
    Aggregate agg(&owner);
    agg.Add(members.Make("M0"));
    const vxCmdID command = {{0x12345678, 0x9abc, 0xdef0, {1, 2, 3, 4, 5, 6, 7, 8}}, 42};
    const auto lines = Traced(kvxTraceCalls, [&] { agg->InvokeCommand(command); });
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(Contains(lines[0], "InvokeCommand(IvxItemUI*, vxCmdID) Args: ")) << lines[0];
    // The structure is shown as one entry per field. The eight trailing bytes 1 to 8 become the
    // last two groups, 0102 and 030405060708.
    EXPECT_TRUE(Contains(lines[0], "cmdID.cmdId={12345678-9ABC-DEF0-0102-030405060708} "))
        << lines[0];
    EXPECT_TRUE(Contains(lines[0], "cmdID.index=42 ")) << lines[0];
}

// With exceptions traced but calls not, the entry record comes late, then the
// exception line.
TEST_F(TracedCallTest, ACaughtExceptionIsReportedAfterALateEntryRecord) {
    Aggregate agg(&owner);
    ScriptedMember* m = members.Make("M0");
    m->throws.insert("GetData");
    agg.Add(m);
    const auto lines = Traced(kvxTraceExceptions,
                              [&] { EXPECT_EQ(agg->GetData(nullptr, nullptr), E_UNEXPECTED); });
    // Two lines only: the late entry record and the exception line. The calls bit is not set, so
    // no exit record follows.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(StartsWith(lines[0], "> Func: HRESULT CvxAggregateItemUI::GetData(")) << lines[0];
    EXPECT_EQ(lines[1], "  Caught unexpected exception!");
}

TEST_F(TracedCallTest, WithBothBitsTheExceptionLineSitsBetweenTheRecords) {
    Aggregate agg(&owner);
    ScriptedMember* m = members.Make("M0");
    m->throws.insert("GetData");
    agg.Add(m);
    const auto lines =
        Traced(kvxTraceCalls | kvxTraceExceptions, [&] { agg->GetData(nullptr, nullptr); });
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "  Caught unexpected exception!");
    // E_UNEXPECTED is 0x8000FFFF, which prints as -2147418113 when read as a signed 32-bit
    // decimal.
    EXPECT_TRUE(Contains(lines[2], "hr=-2147418113 ")) << lines[2];
}

// The final release names the provider alone and shows the count that the
// member's Release returned as its result.
TEST_F(TracedCallTest, TheFinalReleaseShowsTheProviderAndTheCount) {
    IvxProvider3* provider = module.Create();
    owner.modules[provider] = L"libprovider-two.so";
    // The aggregate is held by pointer so that its destruction can take place inside the traced
    // call, while the capture is running.
    auto agg = std::make_unique<Aggregate>(&owner);
    ScriptedMember* m = members.Make("M0");  // the test keeps a reference: the count stays 1
    m->provider = provider;
    agg->Add(m);
    const auto lines = Traced(kvxTraceCalls, [&] { agg.reset(); });
    // The record is found by its signature and not by its index, so other records written during
    // the teardown do not disturb the test.
    const auto exit = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return StartsWith(l,
                          "< Func: HRESULT CvxAggregateItemUI::FinalRelease(IUnknown*, "
                          "IvxProvider3*)");
    });
    ASSERT_NE(exit, lines.end());
    EXPECT_TRUE(Contains(*exit, "hr=1 ")) << *exit;
    const auto entry = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return StartsWith(l, "> Func: HRESULT CvxAggregateItemUI::FinalRelease(");
    });
    ASSERT_NE(entry, lines.end());
    EXPECT_TRUE(Contains(*entry, "plugin=libprovider-two.so ")) << *entry;
}

// The dirty and commit fields script the member's two answers, expected is the result of the whole
// traced call, and committed tells whether CommitItem must have been reached.
struct CommitCase {
    const char* name;
    HRESULT dirty;
    HRESULT commit;
    HRESULT expected;
    bool committed;
};

// GoogleTest finds this overload through the namespace of the type and uses it to show a
// parameter. Without it, a failing case would be shown as raw bytes.
void PrintTo(const CommitCase& c, std::ostream* os) { *os << c.name; }

class CommitStepTest : public TracedCallTest, public ::testing::WithParamInterface<CommitCase> {};

// Only a member that reports itself dirty is committed.
TEST_P(CommitStepTest, CommitsOnlyADirtyMember) {
    const CommitCase& c = GetParam();
    ScriptedMember* m = members.Make("M0", 5, aggtest::kPersistable);
    m->results["IsItemDirty"] = c.dirty;
    m->results["CommitItem"] = c.commit;
    const vxTraceContext context{&owner, nullptr};
    // Both casts start from the same scripted member, so the dirty check and the commit are
    // answered from one result table and written to one log.
    EXPECT_EQ(vxTraced<vxTrace::CommitItem>::Call(context, static_cast<IvxPersistableItem*>(m),
                                                  static_cast<IvxItemUI5*>(m)),
              c.expected);
    EXPECT_EQ(log.Callers("CommitItem").size(), c.committed ? 1u : 0u);
}

// In the first two rows CommitItem is scripted to fail, so a commit made by mistake would also
// change the result. S_FALSE is a success code but means not dirty, and a failed dirty check
// counts as not dirty too: both give S_OK.
INSTANTIATE_TEST_SUITE_P(
    Steps, CommitStepTest,
    ::testing::Values(CommitCase{"Clean", S_FALSE, E_FAIL, S_OK, false},
                      CommitCase{"DirtyCheckFails", E_FAIL, E_FAIL, S_OK, false},
                      CommitCase{"DirtyCommitFails", S_OK, E_FAIL, E_FAIL, true},
                      CommitCase{"DirtyCommits", S_OK, S_OK, S_OK, true}),
    aggtest::CaseName());

// The log adds up over the three calls, so the expected count goes 1, 1, 2. E_FAIL falls back,
// S_FALSE is a success and does not, and a null pointer for the asynchronous form goes straight to
// GetChildren.
TEST_F(TracedCallTest, AsyncChildrenFallBackToChildrenOnAnyFailure) {
    ScriptedMember* m = members.Make("M0");
    const vxTraceContext context{&owner, nullptr};
    IEnumKWIM* children = nullptr;
    m->results["GetAsyncChildren"] = E_FAIL;
    vxTraced<vxTrace::GetAsyncChildren>::Call(context, m, m, &children);
    EXPECT_EQ(log.Callers("GetChildren").size(), 1u);
    m->results["GetAsyncChildren"] = S_FALSE;
    vxTraced<vxTrace::GetAsyncChildren>::Call(context, m, m, &children);
    EXPECT_EQ(log.Callers("GetChildren").size(), 1u);
    vxTraced<vxTrace::GetAsyncChildren>::Call(context, m, nullptr, &children);
    EXPECT_EQ(log.Callers("GetChildren").size(), 2u);
}

struct DisplayCase {
    const char* name;
    bool hasFifth;
    HRESULT asyncAnswer;
    HRESULT expected;
    bool fellBack;
};

void PrintTo(const DisplayCase& c, std::ostream* os) { *os << c.name; }

class AsyncDisplayStepTest : public TracedCallTest,
                             public ::testing::WithParamInterface<DisplayCase> {};

// Only a missing or not implemented asynchronous form falls back.
TEST_P(AsyncDisplayStepTest, FallsBackOnlyOnNotImplemented) {
    const DisplayCase& c = GetParam();
    ScriptedMember* m = members.Make("M0");
    m->results["GetAsyncDisplayChildrenAsObjects"] = c.asyncAnswer;
    // The value 2 is neither S_OK nor a failure code, so a result of 2 can have come only from the
    // fallback call.
    m->results["GetDisplayChildrenAsObjects"] = 2;
    const vxTraceContext context{&owner, nullptr};
    IvxsObject** list = nullptr;
    ULONG count = 0;
    EXPECT_EQ(vxTraced<vxTrace::GetAsyncDisplayChildrenAsObjects>::Call(
                  context, m, c.hasFifth ? static_cast<IvxItemUI5*>(m) : nullptr, &list, &count),
              c.expected);
    EXPECT_EQ(log.Callers("GetDisplayChildrenAsObjects").size(), c.fellBack ? 1u : 0u);
}

// E_FAIL is passed on here, whereas GetAsyncChildren falls back on it. In the NoFifthVersion row
// the scripted S_OK is never asked for, because a null pointer is passed and the fallback's 2 is
// returned.
INSTANTIATE_TEST_SUITE_P(Steps, AsyncDisplayStepTest,
                         ::testing::Values(DisplayCase{"Fails", true, E_FAIL, E_FAIL, false},
                                           DisplayCase{"NotImplemented", true, E_NOTIMPL, 2, true},
                                           DisplayCase{"NoFifthVersion", false, S_OK, 2, true},
                                           DisplayCase{"Answers", true, S_OK, S_OK, false}),
                         aggtest::CaseName());

}  // namespace
