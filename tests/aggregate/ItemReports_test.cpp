// The aggregate item's report and support-file rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptedMember.h"
#include "aggregate/CvxAggregateItemUI.h"

namespace {

using aggtest::Aggregate;
using aggtest::ScriptedMember;

constexpr uint32_t kNoReports =
    aggtest::kAllSiblings & ~aggtest::kReportable & ~aggtest::kTechSupport;

class ReportsTest : public aggtest::AggregateTest {};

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

class ListingTest : public ReportsTest, public ::testing::WithParamInterface<ListingCase> {};

// Every member is asked: the first success code, else the last failure.
TEST_P(ListingTest, AsksEveryMember) {
    const ListingCase& c = GetParam();
    Aggregate agg(&owner);
    for (size_t i = 0; i < c.answers.size(); ++i) {
        ScriptedMember* m = members.Make("M" + std::to_string(i));
        m->results["GetSupportFileListing"] = c.answers[i];
        agg.Add(m);
    }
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

    b->results["CreateSupportFile"] = S_FALSE;
    c->results["CreateSupportFile"] = E_ACCESSDENIED;
    EXPECT_EQ(agg->CreateSupportFile(L"ip", L"f", L"t", &created), E_ACCESSDENIED);
    Aggregate empty(&owner);
    EXPECT_EQ(empty->CreateSupportFile(L"ip", L"f", L"t", &created), E_NOTIMPL);
}

}  // namespace
