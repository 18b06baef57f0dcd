// The aggregate item's reports and support files: which members are asked,
// what the host's report object hears, and which answer wins.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FileTestSupport.h"
#include "ScriptedMember.h"
#include "aggregate/CvxAggregateItemUI.h"

namespace {

using aggtest::Aggregate;
using aggtest::ScriptedMember;

// The host's report object: notes its one aggregate-called slot in the log.
class HostReport final : public IvxReport {
public:
    explicit HostReport(aggtest::CallLog& log) : log_(log) {}
    HRESULT QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Just counts: Release does not delete at zero, because the tests keep this object on the
    // stack.
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override { return static_cast<ULONG>(--refs); }
    // The failure is deliberate: tests still expect S_OK from GenerateReport, which shows that
    // this result does not enter the merged answer.
    HRESULT ReportMethod9() override {
        log_.Add("Report.ReportMethod9");
        return E_FAIL;  // ignored
    }

    // Starts at one for the test's own hold, so a value of one after a call means that AddRef and
    // Release were balanced.
    int refs = 1;

private:
    aggtest::CallLog& log_;
};

// In a list of member results: a member without either interface.
constexpr HRESULT kNone = 0x12345678;

class ReportsTest : public aggtest::AggregateTest {
protected:
    // Members named M0, M1, ... answering method with the given results.
    void AddMembers(Aggregate& agg, const char* method, const std::vector<HRESULT>& results) {
        // List order is member order: results[0] belongs to M0, the primary, because it is added
        // first.
        for (size_t i = 0; i < results.size(); ++i) {
            const bool none = results[i] == kNone;
            // One mask grants both interfaces, so the same helper serves GenerateReport,
            // GetSupportFileListing and CreateSupportFile. A kNone member gets no sibling
            // interface but keeps its place and number: {E_FAIL, S_OK, kNone, S_FALSE} makes M0 to
            // M3, and M2 has nothing to ask.
            ScriptedMember* m =
                members.Make(kwtest::Numbered("M", static_cast<long long>(i)), 5,
                             none ? 0u : aggtest::kReportable | aggtest::kTechSupport);
            m->results[method] = results[i];
            agg.Add(m);
        }
    }
};

TEST_F(ReportsTest, MembersWithoutTheInterfacesGiveTheBaselines) {
    Aggregate agg(&owner);
    // The member has item UI level 5 but a sibling mask of 0, so there is a primary, yet nobody to
    // ask for a report.
    ScriptedMember* a = members.Make("A", 5, 0);
    agg.Add(a);
    HostReport report(log);
    // With nobody to ask, the methods that walk the members answer E_NOTIMPL, while the two
    // display methods below, which depend on the primary, answer E_FAIL.
    EXPECT_EQ(agg->GenerateReport(L"url", L"path", 3, &report), E_NOTIMPL);
    EXPECT_EQ(agg->GetSupportFileListing(L"10.0.0.1", nullptr), E_NOTIMPL);
    OLECHAR* created = nullptr;
    EXPECT_EQ(agg->CreateSupportFile(L"10.0.0.1", L"f", L"t", &created), E_NOTIMPL);
    OLECHAR* name = nullptr;
    void* icon = nullptr;
    EXPECT_EQ(agg->GetDisplayName(&name), E_FAIL);
    EXPECT_EQ(agg->GetDisplayIcon(0, &icon), E_FAIL);
    // Noted so the next calls can prove that a null output is refused before the member is even
    // queried for an interface.
    const int queries = a->queries.load();
    EXPECT_EQ(agg->GetDisplayName(nullptr), E_POINTER);
    EXPECT_EQ(agg->GetDisplayIcon(0, nullptr), E_POINTER);
    EXPECT_EQ(a->queries.load(), queries);
    EXPECT_TRUE(log.Entries().empty());

    Aggregate empty(&owner);
    EXPECT_EQ(empty->GenerateReport(L"url", L"path", 3, &report), E_NOTIMPL);
    EXPECT_EQ(empty->GetDisplayName(&name), E_FAIL);
}

struct MergeCase {
    const char* name;
    std::vector<HRESULT> results;
    HRESULT expected;
};

// GoogleTest finds this overload by argument lookup and prints the case name in place of the
// struct's raw bytes.
void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

class FirstSuccessTest : public ReportsTest, public ::testing::WithParamInterface<MergeCase> {};

// The first success code, else the last failure; every member is asked.
TEST_P(FirstSuccessTest, ReportAndListing) {
    for (const char* method : {"GenerateReport", "GetSupportFileListing"}) {
        Aggregate agg(&owner);
        AddMembers(agg, method, GetParam().results);
        HostReport report(log);
        const HRESULT hr = std::string(method) == "GenerateReport"
                               ? agg->GenerateReport(L"url", L"path", 3, &report)
                               : agg->GetSupportFileListing(L"10.0.0.1", nullptr);
        EXPECT_EQ(hr, GetParam().expected) << method;
        // Counts the members that have the interface, wherever the success lies. For FailOkFalse
        // that is 3, so M2 must be called although M1 has already settled the answer; for
        // SkippedMembersDoNotCount it is 1.
        size_t asked = 0;
        for (HRESULT r : GetParam().results) {
            asked += r != kNone ? 1 : 0;
        }
        EXPECT_EQ(log.Callers(method).size(), asked) << method;
        log.Clear();
    }
}

// S_FALSE is a success code, so in FalseThenFail it is kept and the later E_FAIL is dropped. In
// FailOkFalse S_OK wins because it comes first among the successes, not because it is S_OK. With
// no success a later failure replaces an earlier one, and E_NOTIMPL remains when nobody answered.
INSTANTIATE_TEST_SUITE_P(
    Answers, FirstSuccessTest,
    // clang-format off
    ::testing::Values(MergeCase{"FailThenAccessDenied", {E_FAIL, E_ACCESSDENIED}, E_ACCESSDENIED},
                      MergeCase{"FalseThenFail", {S_FALSE, E_FAIL}, S_FALSE},
                      MergeCase{"FailOkFalse", {E_FAIL, S_OK, S_FALSE}, S_OK},
                      MergeCase{"SkippedMembersDoNotCount", {kNone, E_ACCESSDENIED, kNone},
                                E_ACCESSDENIED},
                      MergeCase{"NoneAnswer", {kNone, kNone}, E_NOTIMPL}),
    // clang-format on
    aggtest::CaseName());

// The report hears of each contribution after the first success, before it.
TEST_F(ReportsTest, ReportIsToldBeforeEachContributionAfterTheFirstSuccess) {
    Aggregate agg(&owner);
    // M1 gives the first success, so the report is told before M3 and M4. M2 lacks the interface
    // and causes no notice. M4 is announced even though it then fails, because its result is not
    // yet known at that point.
    AddMembers(agg, "GenerateReport", {E_FAIL, S_OK, kNone, S_FALSE, E_FAIL});
    HostReport report(log);
    EXPECT_EQ(agg->GenerateReport(L"url", L"path", 3, &report), S_OK);
    EXPECT_EQ(log.Entries(),
              (std::vector<std::string>{"M0.GenerateReport", "M1.GenerateReport",
                                        "Report.ReportMethod9", "M3.GenerateReport",
                                        "Report.ReportMethod9", "M4.GenerateReport"}));
    EXPECT_EQ(report.refs, 1);
}

// A host that passes no report object still gets every member's report.
TEST_F(ReportsTest, NoReportObjectIsNotCalled) {
    Aggregate agg(&owner);
    // Two successes are needed here: the second member is the point at which a report object would
    // be told, so this is where a null one must be skipped.
    AddMembers(agg, "GenerateReport", {S_OK, S_OK});
    EXPECT_EQ(agg->GenerateReport(L"url", L"path", 3, nullptr), S_OK);
    EXPECT_EQ(log.Callers("GenerateReport").size(), 2u);
}

TEST_F(ReportsTest, ArgumentsReachEveryMemberUnchanged) {
    Aggregate agg(&owner);
    ScriptedMember* a = members.Make("A");
    ScriptedMember* b = members.Make("B");
    agg.Add(a);
    agg.Add(b);
    // Taken after Add, so references held by the aggregate are already included and a difference
    // later can come just from the call.
    const ULONG refsA = a->RefCount();
    const ULONG refsB = b->RefCount();
    HostReport report(log);
    const OLECHAR* url = L"url";
    const OLECHAR* path = L"path";
    EXPECT_EQ(agg->GenerateReport(url, path, 0xA5A5, &report), S_OK);
    for (ScriptedMember* m : {a, b}) {
        ASSERT_EQ(m->reportCalls.size(), 1u);
        EXPECT_EQ(m->reportCalls[0].url, url);
        EXPECT_EQ(m->reportCalls[0].path, path);
        EXPECT_EQ(m->reportCalls[0].options, 0xA5A5u);
        EXPECT_EQ(m->reportCalls[0].report, &report);
    }
    EXPECT_EQ(a->RefCount(), refsA);
    EXPECT_EQ(b->RefCount(), refsB);
}

TEST_F(ReportsTest, AThrowingMemberCountsAsUnexpected) {
    Aggregate agg(&owner);
    ScriptedMember* a = members.Make("A");
    a->throws.insert("GenerateReport");
    agg.Add(a);
    // The exception becomes an E_UNEXPECTED result and is merged like a failure, so once B
    // succeeds the same throw no longer decides the answer.
    EXPECT_EQ(agg->GenerateReport(L"url", L"path", 0, nullptr), E_UNEXPECTED);
    agg.Add(members.Make("B"));
    EXPECT_EQ(agg->GenerateReport(L"url", L"path", 0, nullptr), S_OK);
}

struct CreateCase {
    const char* name;
    std::vector<HRESULT> results;
    HRESULT expected;
    // How many members are called, counting the one that ends the walk: 2 of 3 in FalseOkOk, since
    // M2 is not reached.
    size_t asked;
};

void PrintTo(const CreateCase& c, std::ostream* os) { *os << c.name; }

class CreateSupportFileTest : public ReportsTest,
                              public ::testing::WithParamInterface<CreateCase> {};

// The first exactly S_OK ends the walk; otherwise the last asked decides.
TEST_P(CreateSupportFileTest, StopsAtTheFirstOk) {
    Aggregate agg(&owner);
    AddMembers(agg, "CreateSupportFile", GetParam().results);
    OLECHAR* created = nullptr;
    EXPECT_EQ(agg->CreateSupportFile(L"10.0.0.1", L"f", L"t", &created), GetParam().expected);
    EXPECT_EQ(log.Callers("CreateSupportFile").size(), GetParam().asked);
}

// Unlike in GenerateReport, S_FALSE is not kept here: FalseThenFail ends with E_FAIL and
// FailThenFalse with S_FALSE, as an answer short of S_OK is overwritten by the next. In
// SkippedLast M1 has no interface, so M0's E_FAIL stands.
INSTANTIATE_TEST_SUITE_P(
    Answers, CreateSupportFileTest,
    ::testing::Values(CreateCase{"FalseOkOk", {S_FALSE, S_OK, S_OK}, S_OK, 2},
                      CreateCase{"FalseThenFail", {S_FALSE, E_FAIL}, E_FAIL, 2},
                      CreateCase{"FailThenFalse", {E_FAIL, S_FALSE}, S_FALSE, 2},
                      CreateCase{"SkippedLast", {E_FAIL, kNone}, E_FAIL, 1}),
    aggtest::CaseName());

// Display name and icon come from the primary alone.
TEST_F(ReportsTest, DisplayNameAndIconComeFromThePrimaryOnly) {
    Aggregate agg(&owner);
    ScriptedMember* primary = members.Make("Primary");
    ScriptedMember* secondary = members.Make("Secondary");
    // Neither scripted answer is S_OK, so a fallback to the secondary would show both in the
    // result and in the log.
    primary->results["GetDisplayIcon"] = E_FAIL;
    primary->results["GetDisplayName"] = S_FALSE;
    agg.Add(primary);
    agg.Add(secondary);
    void* icon = nullptr;
    OLECHAR* name = nullptr;
    EXPECT_EQ(agg->GetDisplayIcon(0, &icon), E_FAIL);
    EXPECT_EQ(agg->GetDisplayName(&name), S_FALSE);
    EXPECT_TRUE(log.Callers("GetDisplayIcon") == std::vector<std::string>{"Primary"});
    EXPECT_TRUE(log.Callers("GetDisplayName") == std::vector<std::string>{"Primary"});

    Aggregate withoutReports(&owner);
    withoutReports.Add(members.Make("Plain", 5, 0));
    withoutReports.Add(members.Make("Reportable"));
    EXPECT_EQ(withoutReports->GetDisplayIcon(0, &icon), E_FAIL);
    // The log is shared by both aggregates, so an unchanged list shows that Reportable was not
    // asked in place of the primary, Plain.
    EXPECT_TRUE(log.Callers("GetDisplayIcon") == std::vector<std::string>{"Primary"});
}

constexpr uint32_t kNoReports =
    aggtest::kAllSiblings & ~aggtest::kReportable & ~aggtest::kTechSupport;

TEST_F(ReportsTest, DisplayNameAndIconComeFromThePrimary) {
    Aggregate agg(&owner);
    ScriptedMember* p = members.Make("P");
    p->results["GetDisplayName"] = 3;
    agg.Add(p);
    agg.Add(members.Make("S"));
    OLECHAR* name = nullptr;
    EXPECT_EQ(agg->GetDisplayName(nullptr), E_POINTER);
    EXPECT_EQ(agg->GetDisplayName(&name), 3);
    void* icon = nullptr;
    EXPECT_EQ(agg->GetDisplayIcon(1, nullptr), E_POINTER);
    EXPECT_EQ(agg->GetDisplayIcon(1, &icon), S_OK);
    // One entry for two calls: the null output was refused before the primary was reached.
    EXPECT_EQ(log.Callers("GetDisplayName"), (std::vector<std::string>{"P"}));
}

TEST_F(ReportsTest, APrimaryThatCannotReportGivesEFail) {
    Aggregate agg(&owner);
    agg.Add(members.Make("P", 5, kNoReports));
    agg.Add(members.Make("S"));
    OLECHAR* name = nullptr;
    EXPECT_EQ(agg->GetDisplayName(&name), E_FAIL);
    void* icon = nullptr;
    EXPECT_EQ(agg->GetDisplayIcon(1, &icon), E_FAIL);
    Aggregate empty(&owner);
    EXPECT_EQ(empty->GetDisplayName(&name), E_FAIL);
}

struct ListingCase {
    const char* name;
    std::vector<HRESULT> answers;
    HRESULT expected;
};

void PrintTo(const ListingCase& c, std::ostream* os) { *os << c.name; }

class ListingTest : public ReportsTest, public ::testing::WithParamInterface<ListingCase> {};

// Every member is asked: the first success code, else the last failure.
TEST_P(ListingTest, AsksEveryMember) {
    const ListingCase& c = GetParam();
    Aggregate agg(&owner);
    for (size_t i = 0; i < c.answers.size(); ++i) {
        ScriptedMember* m = members.Make(kwtest::Numbered("M", static_cast<long long>(i)));
        m->results["GetSupportFileListing"] = c.answers[i];
        agg.Add(m);
    }
    // Silent is added last, so it would spoil the last failure or the count if it were asked. In
    // the None case it is the sole member and E_NOTIMPL must come out.
    agg.Add(members.Make("Silent", 5, kNoReports));
    EXPECT_EQ(agg->GetSupportFileListing(L"10.0.0.1", nullptr), c.expected);
    EXPECT_EQ(log.Callers("GetSupportFileListing").size(), c.answers.size());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ListingTest,
    ::testing::Values(ListingCase{"None", {}, E_NOTIMPL},
                      ListingCase{"FirstSuccess", {E_FAIL, S_FALSE, S_OK, E_NOTIMPL}, S_FALSE},
                      ListingCase{"LastFailure", {E_FAIL, E_UNEXPECTED}, E_UNEXPECTED}),
    aggtest::CaseName());

TEST_F(ReportsTest, ASupportFileComesFromTheFirstMemberThatMakesIt) {
    Aggregate agg(&owner);
    ScriptedMember* a = members.Make("A");
    ScriptedMember* b = members.Make("B");
    ScriptedMember* c = members.Make("C");
    a->results["CreateSupportFile"] = E_FAIL;
    b->results["CreateSupportFile"] = S_OK;
    for (ScriptedMember* m : {a, b, c}) {
        agg.Add(m);
    }
    OLECHAR* created = nullptr;
    EXPECT_EQ(agg->CreateSupportFile(L"ip", L"f", L"t", &created), S_OK);
    EXPECT_EQ(log.Callers("CreateSupportFile"), (std::vector<std::string>{"A", "B"}));

    // Members follow their script as it stands at the time of the call, so the same aggregate can
    // be used again. B's S_FALSE no longer ends the walk; C is asked and its E_ACCESSDENIED, the
    // last answer, wins.
    b->results["CreateSupportFile"] = S_FALSE;
    c->results["CreateSupportFile"] = E_ACCESSDENIED;
    EXPECT_EQ(agg->CreateSupportFile(L"ip", L"f", L"t", &created), E_ACCESSDENIED);
    Aggregate empty(&owner);
    EXPECT_EQ(empty->CreateSupportFile(L"ip", L"f", L"t", &created), E_NOTIMPL);
}

}  // namespace
