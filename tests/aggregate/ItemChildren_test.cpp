// The aggregate item's children and parents: members' moniker lists merged
// through an owner that completes and canonicalises monikers the way the
// core's rules do, and the display children asked for before the children.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "CoreTestObjects.h"
#include "ScriptedMember.h"
#include "aggregate/CvxAggregateItemUI.h"
#include "core/moniker/CKWIM.h"

namespace {

using aggtest::Aggregate;
using aggtest::ScriptedMember;

// {09CA0DD2-DDB8-11D3-80B3-0050DA649D5A}: one of the well-known item IDs.
constexpr GUID kWellKnownId = {
    0x09CA0DD2, 0xDDB8, 0x11D3, {0x80, 0xB3, 0x00, 0x50, 0xDA, 0x64, 0x9D, 0x5A}};

CKWIM Moniker(uint32_t primary, uint32_t secondary, int32_t number = 0) {
    CKWIM k;
    k.primary = GUID{primary, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
    k.secondary = secondary != 0 ? GUID{secondary, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}} : GUID_NULL;
    k.number = number;
    return k;
}

// Completes as the core does: a moniker given with an item object needs a
// type of its own; one without a type gets the well-known-object type or
// else the default type; nothing completes while shutting down. Parents
// that are recorded aliases become their item's moniker.
class CompletingOwner : public aggtest::TestOwner {
public:
    HRESULT ResolveKWIM(KWIM* k, bool record, IUnknown* item) override {
        TestOwner::ResolveKWIM(k, record, item);
        if (shuttingDown || (item != nullptr && k->secondary == GUID_NULL)) {
            return E_FAIL;
        }
        if (k->secondary == GUID_NULL && vxApplyDefaultSecondaryProvider(k) != S_OK) {
            vxApplyDefaultTypeGUID(k, false);
        }
        return S_OK;
    }
    void GetCanonicalKWIM(KWIM* k) override {
        ++canonicalised;
        const auto it = aliasOf.find(CKWIM(*k));
        if (it != aliasOf.end()) {
            vxCopyKWIM(k, &it->second);
        }
    }

    bool shuttingDown = false;
    std::map<CKWIM, CKWIM> aliasOf;
    int canonicalised = 0;
};

// Every moniker the enumerator hands out, then checks that it is done.
std::vector<CKWIM> Drain(IEnumKWIM* enumerator) {
    std::vector<CKWIM> monikers;
    EXPECT_NE(enumerator, nullptr);
    if (enumerator == nullptr) {
        return monikers;
    }
    CKWIM k;
    ULONG fetched = 0;
    while (enumerator->Next(1, &k, &fetched) == S_OK) {
        monikers.push_back(k);
    }
    EXPECT_EQ(fetched, 0u);
    enumerator->Release();
    return monikers;
}

class ChildrenTest : public aggtest::AggregateTest {
protected:
    CompletingOwner completing;
};

TEST_F(ChildrenTest, NothingOfferedStillGivesEnumerators) {
    Aggregate agg(&completing);
    agg.Add(members.Make("A"));
    for (auto method : {&CvxAggregateItemUI::GetChildren, &CvxAggregateItemUI::GetAsyncChildren,
                        &CvxAggregateItemUI::GetParents}) {
        IEnumKWIM* enumerator = nullptr;
        ASSERT_EQ((agg.Get()->*method)(&enumerator), S_OK);
        ASSERT_NE(enumerator, nullptr);
        CKWIM k;
        ULONG fetched = 7;
        EXPECT_EQ(enumerator->Next(1, &k, &fetched), S_FALSE);
        EXPECT_EQ(fetched, 0u);
        enumerator->Release();
    }
    Aggregate empty(&completing);
    IEnumKWIM* enumerator = nullptr;
    ASSERT_EQ(empty->GetChildren(&enumerator), S_OK);
    EXPECT_TRUE(Drain(enumerator).empty());
}

TEST_F(ChildrenTest, NullOutArgumentsAreRefusedBeforeAnyMemberIsAsked) {
    Aggregate agg(&completing);
    ScriptedMember* a = members.Make("A");
    a->children = {Moniker(1, 7)};
    a->parents = {Moniker(2, 7)};
    agg.Add(a);
    log.Clear();
    for (auto method : {&CvxAggregateItemUI::GetChildren, &CvxAggregateItemUI::GetAsyncChildren,
                        &CvxAggregateItemUI::GetParents}) {
        EXPECT_EQ((agg.Get()->*method)(nullptr), E_POINTER);
    }
    EXPECT_EQ(log.Entries(), std::vector<std::string>{});
}

// Children keep member order and repeats; each is completed by the owner.
TEST_F(ChildrenTest, ChildrenOfEveryMemberInMemberOrder) {
    Aggregate agg(&completing);
    ScriptedMember* a = members.Make("A");
    ScriptedMember* lower = members.Make("Lower", 2);  // no IvxItemUI3: not asked
    ScriptedMember* b = members.Make("B");
    const CKWIM c = Moniker(1, 7);
    const CKWIM x = Moniker(2, 7);
    CKWIM wellKnown;
    wellKnown.primary = kWellKnownId;
    a->children = {c, x, wellKnown};
    b->children = {c};
    lower->children = {x};
    for (ScriptedMember* m : {a, lower, b}) {
        agg.Add(m);
    }
    IEnumKWIM* enumerator = nullptr;
    ASSERT_EQ(agg->GetChildren(&enumerator), S_OK);
    const std::vector<CKWIM> got = Drain(enumerator);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(vxCompareKWIM(&got[0], &c), 0);
    EXPECT_EQ(vxCompareKWIM(&got[1], &x), 0);
    EXPECT_EQ(got[2].primary, kWellKnownId);
    EXPECT_EQ(got[2].secondary, vxWellKnownObjectTypeGUID);
    EXPECT_EQ(vxCompareKWIM(&got[3], &c), 0);
    EXPECT_EQ(log.Callers("GetChildren"), (std::vector<std::string>{"A", "B"}));
}

TEST_F(ChildrenTest, ChildrenTheOwnerCannotCompleteAreLeftOut) {
    Aggregate agg(&completing);
    ScriptedMember* a = members.Make("A");
    a->children = {Moniker(1, 7), Moniker(2, 7)};
    agg.Add(a);
    completing.shuttingDown = true;
    IEnumKWIM* enumerator = nullptr;
    ASSERT_EQ(agg->GetChildren(&enumerator), S_OK);
    EXPECT_TRUE(Drain(enumerator).empty());
    ASSERT_EQ(agg->GetAsyncChildren(&enumerator), S_OK);
    EXPECT_TRUE(Drain(enumerator).empty());
}

// The members' display children are asked for first; each object is offered
// to the owner with a cleared moniker, refused, and released.
TEST_F(ChildrenTest, DisplayChildrenAreAskedFirstAndReleased) {
    Aggregate agg(&completing);
    ScriptedMember* a = members.Make("A");
    ScriptedMember* b = members.Make("B");
    kwtest::StoreObject o1(GUID_NULL);
    kwtest::StoreObject o2(GUID_NULL);
    a->displayObjects = {&o1, &o2};
    a->displayObjectRefs = true;
    b->displayObjects = {&o2};
    b->displayObjectRefs = true;
    a->children = {Moniker(1, 7)};
    a->asyncChildren = {Moniker(1, 7)};
    agg.Add(a);
    agg.Add(b);
    for (auto method : {&CvxAggregateItemUI::GetChildren, &CvxAggregateItemUI::GetAsyncChildren}) {
        log.Clear();
        completing.resolved.clear();
        IEnumKWIM* enumerator = nullptr;
        ASSERT_EQ((agg.Get()->*method)(&enumerator), S_OK);
        EXPECT_EQ(Drain(enumerator).size(), 1u);
        EXPECT_EQ(o1.refs, 0);
        EXPECT_EQ(o2.refs, 0);
        const std::vector<std::string> calls = log.Entries();
        ASSERT_GE(calls.size(), 3u);
        EXPECT_EQ(calls[2].substr(0, 2), "A.") << calls[2];
        EXPECT_NE(calls[2].find("Children"), std::string::npos);
        EXPECT_EQ(calls[2].find("Display"), std::string::npos) << calls[2];
        ASSERT_EQ(completing.resolved.size(), 4u);  // three objects, then the child
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_TRUE(completing.resolved[i].record);
            EXPECT_NE(completing.resolved[i].item, nullptr);
        }
        EXPECT_FALSE(completing.resolved[3].record);
        EXPECT_EQ(completing.resolved[3].item, nullptr);
    }
}

struct FallbackCase {
    const char* name;
    HRESULT asyncResult;
    bool childrenAsked;
};

void PrintTo(const FallbackCase& c, std::ostream* os) { *os << c.name; }

class AsyncChildrenTest : public ChildrenTest,
                          public ::testing::WithParamInterface<FallbackCase> {};

// The fifth version's children when it answers them, else the third
// version's.
TEST_P(AsyncChildrenTest, FallBackToChildrenOnAnyFailure) {
    Aggregate agg(&completing);
    ScriptedMember* a = members.Make("A");
    ScriptedMember* third = members.Make("Third", 3);
    a->asyncChildren = {Moniker(1, 7)};
    a->children = {Moniker(2, 7)};
    a->results["GetAsyncChildren"] = GetParam().asyncResult;
    third->children = {Moniker(3, 7)};
    agg.Add(a);
    agg.Add(third);
    IEnumKWIM* enumerator = nullptr;
    ASSERT_EQ(agg->GetAsyncChildren(&enumerator), S_OK);
    const std::vector<CKWIM> got = Drain(enumerator);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].primary.Data1, GetParam().childrenAsked ? 2u : 1u);
    EXPECT_EQ(got[1].primary.Data1, 3u);
    EXPECT_EQ(log.Callers("GetAsyncChildren"), (std::vector<std::string>{"A"}));
    const std::vector<std::string> askedChildren = GetParam().childrenAsked
                                                       ? std::vector<std::string>{"A", "Third"}
                                                       : std::vector<std::string>{"Third"};
    EXPECT_EQ(log.Callers("GetChildren"), askedChildren);
}

INSTANTIATE_TEST_SUITE_P(Results, AsyncChildrenTest,
                         ::testing::Values(FallbackCase{"Ok", S_OK, false},
                                           FallbackCase{"False", S_FALSE, false},
                                           FallbackCase{"Fail", E_FAIL, true},
                                           FallbackCase{"NotImplemented", E_NOTIMPL, true}),
                         aggtest::CaseName());

// Parents are canonicalised, kept once each and come out in moniker order.
TEST_F(ChildrenTest, ParentsAreCanonicalOnceEachInMonikerOrder) {
    Aggregate agg(&completing);
    ScriptedMember* a = members.Make("A");
    ScriptedMember* b = members.Make("B");
    const CKWIM p1 = Moniker(1, 9);
    const CKWIM p2 = Moniker(2, 3);  // a lower secondary sorts first
    const CKWIM alias = Moniker(5, 9);
    const CKWIM z = Moniker(4, 9);
    completing.aliasOf[alias] = z;
    a->parents = {p1, alias};
    b->parents = {p2, p1};
    agg.Add(a);
    agg.Add(b);
    IEnumKWIM* enumerator = nullptr;
    ASSERT_EQ(agg->GetParents(&enumerator), S_OK);
    const std::vector<CKWIM> got = Drain(enumerator);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(vxCompareKWIM(&got[0], &p2), 0);
    EXPECT_EQ(vxCompareKWIM(&got[1], &p1), 0);
    EXPECT_EQ(vxCompareKWIM(&got[2], &z), 0);
    EXPECT_EQ(completing.canonicalised, 4);
}

// The set ignores the further GUIDs: two parents that differ only there are
// one parent.
TEST_F(ChildrenTest, ParentsDifferingOnlyInFurtherGuidsAreOne) {
    Aggregate agg(&completing);
    ScriptedMember* a = members.Make("A");
    CKWIM plain = Moniker(1, 9);
    CKWIM extended = Moniker(1, 9);
    extended.extra = static_cast<GUID*>(kwTaskMemAlloc(sizeof(GUID)));
    extended.extra[0] = kWellKnownId;
    extended.extraCount = 1;
    a->parents = {plain, extended};
    agg.Add(a);
    IEnumKWIM* enumerator = nullptr;
    ASSERT_EQ(agg->GetParents(&enumerator), S_OK);
    const std::vector<CKWIM> got = Drain(enumerator);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].extraCount, 0u);
}

}  // namespace
