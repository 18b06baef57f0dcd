// The aggregate item object: its interface map with the conditional wizard
// rows and the catch-all row that asks the members, membership, pruning, the
// aggregated-item interfaces and the release of its members.
#include "aggregate/CvxAggregateItemUI.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "ComTestSupport.h"
#include "ScriptedMember.h"

namespace {

using aggtest::Aggregate;
using aggtest::ScriptedMember;

// Copies the bare pointers and takes no references, so the result serves for comparing only and
// must not be used once the members may be gone.
std::vector<IUnknown*> MemberVector(const CvxAggregateMembers& members) {
    return {members.Members().begin(), members.Members().end()};
}

// Adds nothing to the shared fixture; it gives these tests their group name and PruneTest a base.
class AggregateObjectTest : public aggtest::AggregateTest {};

// Asks the aggregate for each mapped interface and then asks the answer for IUnknown. COM gives an
// object one IUnknown pointer, so an interface handed out from member A would show a different
// identity from agg.Unknown().
TEST_F(AggregateObjectTest, EveryMappedInterfaceIsTheAggregatesOwn) {
    Aggregate agg(&owner);
    agg.Add(members.Make("A"));
    // The two wizard interfaces are left out because their rows depend on the first member; the
    // next test covers them.
    const IID* mapped[] = {&IID_IvxItemUI,
                           &IID_IvxItemUI2,
                           &IID_IvxItemUI3,
                           &IID_IvxItemUI4,
                           &IID_IvxItemUI5,
                           &IID_IvxPopupMenu,
                           &IID_IvxMenu,
                           &IID_IvxToolbar,
                           &IID_IvxCommand,
                           &IID_IvxBindable,
                           &IID_IvxBindable2,
                           &IID_IvxAggregatedItem,
                           &IID_IvxAggregatedItem2,
                           &IID_IvxPersistableItem,
                           &IID_IvxPersistableItem2,
                           &IID_IvxReportable,
                           &IID_IvxTechSupport};
    // This reference is held until the second loop is done, so that the pointers are compared with
    // a live interface.
    void* first = nullptr;
    ASSERT_EQ(agg.Unknown()->QueryInterface(IID_IvxItemUI, &first), S_OK);
    for (const IID* iid : mapped) {
        void* out = nullptr;
        ASSERT_EQ(agg.Unknown()->QueryInterface(*iid, &out), S_OK);
        IUnknown* identity = nullptr;
        static_cast<IUnknown*>(out)->QueryInterface(IID_IUnknown,
                                                    reinterpret_cast<void**>(&identity));
        EXPECT_EQ(identity, agg.Unknown());
        // Both successful lookups added a reference, so both are given back in each round.
        identity->Release();
        static_cast<IUnknown*>(out)->Release();
    }
    // The five item-UI versions are one pointer.
    for (const IID* iid : {&IID_IvxItemUI2, &IID_IvxItemUI3, &IID_IvxItemUI4, &IID_IvxItemUI5}) {
        void* out = nullptr;
        agg.Unknown()->QueryInterface(*iid, &out);
        EXPECT_EQ(out, first);
        static_cast<IUnknown*>(out)->Release();
    }
    static_cast<IUnknown*>(first)->Release();
}

// Tries both orders of a member with the wizard and one without. In the first block A has it and
// the lookup succeeds although B lacks it; in the second only B has it and the lookup must fail.
TEST_F(AggregateObjectTest, WizardRowsFollowTheFirstMemberOnly) {
    {
        Aggregate agg(&owner);
        agg.Add(members.Make("A", 5, aggtest::kAllSiblings));
        agg.Add(members.Make("B", 5, 0));
        void* w1 = nullptr;
        void* w2 = nullptr;
        ASSERT_EQ(agg.Unknown()->QueryInterface(IID_IvxCreateNewWizard, &w1), S_OK);
        ASSERT_EQ(agg.Unknown()->QueryInterface(IID_IvxCreateNewWizard2, &w2), S_OK);
        EXPECT_EQ(w1, w2);
        // The pointer is the aggregate's own, not A's, so wizard calls still pass through the
        // aggregate.
        EXPECT_EQ(w1, static_cast<IvxCreateNewWizard2*>(agg.Get()));
        static_cast<IUnknown*>(w1)->Release();
        static_cast<IUnknown*>(w2)->Release();
    }
    Aggregate agg(&owner);
    ScriptedMember* a = members.Make("A", 5, 0);
    ScriptedMember* b = members.Make("B", 5, aggtest::kAllSiblings);
    agg.Add(a);
    agg.Add(b);
    // Read after both Add calls, so that any query made while adding is already counted and only
    // the two lookups below could change the sum.
    const int asked = a->queries + b->queries;
    // Starts non-null so that the null check after the call proves that the failed lookup wrote
    // the pointer.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(agg.Unknown()->QueryInterface(IID_IvxCreateNewWizard, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(agg.Unknown()->QueryInterface(IID_IvxCreateNewWizard2, &out), E_NOINTERFACE);
    // An unchanged sum shows that a refused wizard row does not fall through to the catch-all row,
    // where B could have supplied its own wizard behind A's back.
    EXPECT_EQ(a->queries + b->queries, asked) << "the wizard rows end the lookup";
}

// A cannot answer the interface while B and C both can, so the result tells apart "first that
// answers" from "first member" and "last member".
TEST_F(AggregateObjectTest, OtherInterfacesComeFromTheFirstMemberThatAnswers) {
    Aggregate agg(&owner);
    ScriptedMember* a = members.Make("A", 5, 0);
    ScriptedMember* b = members.Make("B", 5, aggtest::kMemberOnly);
    ScriptedMember* c = members.Make("C", 5, aggtest::kMemberOnly);
    agg.Add(a);
    agg.Add(b);
    agg.Add(c);
    void* out = nullptr;
    ASSERT_EQ(agg.Unknown()->QueryInterface(aggtest::kMemberOnlyIID, &out), S_OK);
    // Unlike the mapped interfaces, this pointer belongs to the member itself: calls on it,
    // Release included, go straight to B.
    EXPECT_EQ(out, static_cast<IvxSecondaryItem*>(b));
    static_cast<IUnknown*>(out)->Release();

    // An identifier that none of the members knows. The variable still holds B's released pointer
    // here, so the null check also proves that a failed lookup clears it.
    const GUID nobody = {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(agg.Unknown()->QueryInterface(nobody, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
}

TEST_F(AggregateObjectTest, PrimaryAndSecondaryAccess) {
    Aggregate agg(&owner);
    IUnknown* primary = reinterpret_cast<IUnknown*>(1);
    // An aggregate without members is not an error: the answer is S_FALSE and the pointer is set
    // to null.
    EXPECT_EQ(agg->GetPrimaryItem(&primary), S_FALSE);
    EXPECT_EQ(primary, nullptr);

    ScriptedMember* a = members.Make("A");
    agg.Add(a);
    // The primary is not counted, so one member gives 0 secondaries.
    EXPECT_EQ(agg->GetSecondaryCount(), 0);
    // Read after Add, so the difference of one below is the reference that GetPrimaryItem hands to
    // its caller, who must release it.
    const ULONG count = a->RefCount();
    ASSERT_EQ(agg->GetPrimaryItem(&primary), S_OK);
    EXPECT_EQ(primary, static_cast<IvxItemUI5*>(a));
    EXPECT_EQ(a->RefCount(), count + 1);
    primary->Release();

    IvxEnumUnknown* e = nullptr;
    ASSERT_EQ(agg->EnumSecondaryItems(&e), S_OK);
    IUnknown* next = nullptr;
    ULONG fetched = 0;
    // With a primary alone the enumerator still exists but is empty, so asking for one element
    // gives S_FALSE.
    EXPECT_EQ(e->Next(1, &next, &fetched), S_FALSE);
    e->Release();
}

// The enumerator holds its own references: it outlives the aggregate.
TEST_F(AggregateObjectTest, SecondaryEnumeratorKeepsItsMembersAlive) {
    // Held through a pointer so that the test can destroy the aggregate while the enumerator is
    // still in use.
    auto agg = std::make_unique<Aggregate>(&owner);
    ScriptedMember* a = new ScriptedMember("A", log, 5, 0);
    ScriptedMember* b = new ScriptedMember("B", log, 5, 0);
    ScriptedMember* c = new ScriptedMember("C", log, 5, 0);
    for (ScriptedMember* m : {a, b, c}) {
        agg->Add(m);
        // Gives up the creation reference; from here the aggregate's reference keeps the member
        // alive.
        m->Release();
    }
    EXPECT_EQ((*agg)->GetSecondaryCount(), 2);
    IvxEnumUnknown* e = nullptr;
    ASSERT_EQ((*agg)->EnumSecondaryItems(&e), S_OK);
    agg.reset();
    // Only the primary dies with the aggregate, since the enumerator covers secondaries and holds
    // no reference to A.
    EXPECT_EQ(log.Callers("Destroyed"), (std::vector<std::string>{"A"}));
    IUnknown* out[3] = {};
    ULONG fetched = 0;
    // Three are asked for and two exist, so the call returns S_FALSE with fetched at 2; S_FALSE
    // here does not mean that nothing was delivered.
    EXPECT_EQ(e->Next(3, out, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(out[0], static_cast<IvxItemUI5*>(b));
    EXPECT_EQ(out[1], static_cast<IvxItemUI5*>(c));
    // Next gave the caller a reference to each element. Either these or the enumerator's own would
    // keep B and C alive, so the log is read only after all are released.
    out[0]->Release();
    out[1]->Release();
    e->Release();
    EXPECT_EQ(log.Callers("Destroyed"), (std::vector<std::string>{"A", "B", "C"}));
}

TEST_F(AggregateObjectTest, FinalReleaseReleasesMembersFromTheLastToThePrimary) {
    Aggregate agg(&owner);
    for (const char* name : {"P", "S1", "S2", "S3"}) {
        auto* m = new ScriptedMember(name, log, 5, 0);
        agg.Add(m);
        // Without this the test's own reference would outlive the aggregate's, and the log would
        // not show the order in which the aggregate lets go.
        m->Release();
    }
    // Released here, not at the end of the scope, so that the log can be read afterwards. Members
    // added as P, S1, S2, S3 must go as S3, S2, S1, P.
    agg.Release();
    EXPECT_EQ(log.Callers("Destroyed"), (std::vector<std::string>{"S3", "S2", "S1", "P"}));
}

// One way a secondary can respond to the membership check, with the outcome that pruning must
// have.
struct PruneCase {
    const char* name;
    HRESULT membership;  // what the secondary answers; S_OK stands for "no IvxSecondaryItem" when
    bool hasSecondary;   // hasSecondary is false
    bool dropped;
};

// Found by GoogleTest through the argument's namespace; without it a failing case would be printed
// as raw bytes.
void PrintTo(const PruneCase& c, std::ostream* os) { *os << c.name; }

// Joins the fixture with the parameter interface, so the parameterised test has both owner and log
// and GetParam.
class PruneTest : public AggregateObjectTest, public ::testing::WithParamInterface<PruneCase> {};

// Only exactly S_FALSE drops a secondary; it is told NotifyRemoveItem first.
TEST_P(PruneTest, OneSecondaryAmongOthers) {
    const PruneCase& c = GetParam();
    Aggregate agg(&owner);
    ScriptedMember* p = members.Make("P");
    // S is placed between two members that stay, so dropping it must close a gap without changing
    // the order of the rest.
    ScriptedMember* before = members.Make("Before");
    // Clears the one bit for the secondary interface and keeps the others, so that this case
    // differs from the rest in nothing else.
    ScriptedMember* s = members.Make(
        "S", 5,
        c.hasSecondary ? aggtest::kAllSiblings : aggtest::kAllSiblings & ~aggtest::kSecondary);
    ScriptedMember* after = members.Make("After");
    s->results["CheckMembership"] = c.membership;
    for (ScriptedMember* m : {p, before, s, after}) {
        agg.Add(m);
    }
    agg->PruneItemUIs();

    const auto snapshot = agg->Snapshot();
    // The cast picks the IUnknown of the item-UI base. ScriptedMember has several bases, and the
    // IUnknown of another would not compare equal.
    std::vector<IUnknown*> expected = {static_cast<IvxItemUI5*>(p),
                                       static_cast<IvxItemUI5*>(before)};
    if (!c.dropped) {
        expected.push_back(static_cast<IvxItemUI5*>(s));
    }
    expected.push_back(static_cast<IvxItemUI5*>(after));
    EXPECT_EQ(MemberVector(*snapshot), expected);
    // The snapshot keeps a list for each interface version beside the member list; they must
    // shrink together, or later calls would reach a member that has left.
    EXPECT_EQ(snapshot->ItemUIs().size(), snapshot->Members().size());
    EXPECT_EQ(snapshot->ItemUIs3().size(), expected.size());
    // P appears in neither list: the primary is not asked whether it belongs. After appears in
    // both, so a drop or a missing interface does not end the walk.
    const std::vector<std::string> asked = c.hasSecondary
                                               ? std::vector<std::string>{"Before", "S", "After"}
                                               : std::vector<std::string>{"Before", "After"};
    EXPECT_EQ(log.Callers("CheckMembership"), asked);
    const std::vector<std::string> told =
        c.dropped ? std::vector<std::string>{"S"} : std::vector<std::string>{};
    EXPECT_EQ(log.Callers("NotifyRemoveItem"), told);
    // A dropped member is no longer told that binding is complete.
    log.Clear();
    agg->BindingComplete();
    // The count is 3 when S was dropped and 4 when it stayed.
    EXPECT_EQ(log.Callers("BindingComplete").size(), expected.size());
}

// E_FAIL shows that a failure keeps the member, and the success code 2 shows that not every
// non-S_OK answer drops it: the test is for equality with S_FALSE.
INSTANTIATE_TEST_SUITE_P(Answers, PruneTest,
                         ::testing::Values(PruneCase{"SOk", S_OK, true, false},
                                           PruneCase{"EFail", E_FAIL, true, false},
                                           PruneCase{"Two", 2, true, false},
                                           PruneCase{"NoInterface", S_OK, false, false},
                                           PruneCase{"SFalse", S_FALSE, true, true}),
                         aggtest::CaseName());

// A member that answers the lower versions only still leaves every list.
TEST_F(AggregateObjectTest, PruningAMemberWithoutTheThirdVersionLeavesNoPointerBehind) {
    Aggregate agg(&owner);
    ScriptedMember* p = members.Make("P");
    // Answers up to IvxItemUI2, so it stands in the lists of the first two versions but has no
    // entry for the third.
    ScriptedMember* s = members.Make("S", 2);
    s->results["CheckMembership"] = S_FALSE;
    agg.Add(p);
    agg.Add(s);
    agg->PruneItemUIs();
    const auto snapshot = agg->Snapshot();
    EXPECT_EQ(snapshot->Members().size(), 1u);
    EXPECT_EQ(snapshot->ItemUIs().size(), 1u);
    EXPECT_EQ(snapshot->ItemUIs2().size(), 1u);
    // A member limited to the second version is dropped without the removal notice; the drop does
    // not depend on being able to send it.
    EXPECT_TRUE(log.Callers("NotifyRemoveItem").empty());
}

// The membership check is a direct call: its exception passes on, and the
// drops decided before it still take effect.
TEST_F(AggregateObjectTest, AThrowingMembershipCheckKeepsTheListsWhole) {
    Aggregate agg(&owner);
    ScriptedMember* p = members.Make("P");
    ScriptedMember* gone = members.Make("Gone");
    ScriptedMember* thrower = members.Make("Thrower");
    // Gone comes before Thrower, so its drop is already decided when the exception starts.
    gone->results["CheckMembership"] = S_FALSE;
    thrower->throws.insert("CheckMembership");
    for (ScriptedMember* m : {p, gone, thrower}) {
        agg.Add(m);
    }
    EXPECT_THROW(agg->PruneItemUIs(), std::runtime_error);
    const auto snapshot = agg->Snapshot();
    // Thrower stays because it never answered S_FALSE, while Gone has left even though the call
    // ended with an exception.
    EXPECT_EQ(MemberVector(*snapshot), (std::vector<IUnknown*>{static_cast<IvxItemUI5*>(p),
                                                               static_cast<IvxItemUI5*>(thrower)}));
    EXPECT_EQ(snapshot->ItemUIs().size(), 2u);
}

TEST_F(AggregateObjectTest, ProvidersAlreadyBoundAreRemoved) {
    IvxProvider3* named = module.Create();
    IvxProvider3* unnamed = module.Create();
    IvxProvider3* other = module.Create();
    Aggregate agg(&owner);
    ScriptedMember* p = members.Make("P");
    ScriptedMember* v3only = members.Make("V3", 3);
    // The member gets a reference of its own, which brings the count to 2: one from Create and one
    // for the member.
    p->provider = CkwComAddRef(named);
    v3only->provider = CkwComAddRef(unnamed);
    agg.Add(p);
    agg.Add(v3only);
    // Holds bare pointers without references; the set is edited by address, and removing an entry
    // releases nothing.
    std::set<IvxProvider*> providers = {named, unnamed, other};
    agg->RemoveBoundProviders(providers);
    const std::set<IvxProvider*> left = {unnamed, other};
    // Only named goes. The V3 member holds unnamed too, but it stops at the third version and so
    // cannot tell its provider; other belongs to no member.
    EXPECT_EQ(providers, left);
    // The provider references taken by the lookups are given back.
    EXPECT_EQ(kwtest::RefCountOf(named), 2u);

    IvxProvider3* found = nullptr;
    // The lookup returns the member's provider with a reference for the caller, released two lines
    // on.
    EXPECT_EQ(agg->GetItemProvider(static_cast<IvxItemUI5*>(p), &found), S_OK);
    EXPECT_EQ(found, named);
    found->Release();
    found = nullptr;
    // A member too old to name its provider gives E_FAIL and a null pointer, even though it holds
    // one.
    EXPECT_EQ(agg->GetItemProvider(static_cast<IvxItemUI5*>(v3only), &found), E_FAIL);
    EXPECT_EQ(found, nullptr);
    for (IvxProvider3* provider : {named, unnamed, other}) {
        provider->Release();
    }
}

TEST_F(AggregateObjectTest, ProvidersAreReleasedWithTheAggregate) {
    IvxProvider3* provider = module.Create();
    {
        Aggregate agg(&owner);
        auto* m = new ScriptedMember("P", log, 5, 0);
        m->provider = CkwComAddRef(provider);
        agg.Add(m);
        m->Release();
        // One reference from Create and one for the member make 2, so the aggregate keeps none of
        // its own; the provider goes when its member does.
        EXPECT_EQ(kwtest::RefCountOf(provider), 2u);
    }
    EXPECT_EQ(kwtest::RefCountOf(provider), 1u);
    provider->Release();
}

}  // namespace

namespace {

// The provider lookup of the final release only names the provider in the
// trace: a member that throws from it is still released, and so are the
// others.
TEST_F(AggregateObjectTest, AThrowingProviderLookupDoesNotStopTheFinalRelease) {
    Aggregate agg(&owner);
    for (const char* name : {"P", "Thrower", "S"}) {
        auto* m = new ScriptedMember(name, log, 5, 0);
        // The throwing member stands in the middle, so S before it and P after it in the release
        // order show that the walk neither starts late nor stops early.
        if (std::string(name) == "Thrower") {
            m->throws.insert("GetProvider");
        }
        agg.Add(m);
        m->Release();
    }
    agg.Release();
    EXPECT_EQ(log.Callers("Destroyed"), (std::vector<std::string>{"S", "Thrower", "P"}));
}

}  // namespace

namespace {

// A dropped member that rebinds the item from its removal notice: what the
// call-back added stays.
TEST_F(AggregateObjectTest, AMemberAddedByACallBackDuringPruningStays) {
    Aggregate agg(&owner);
    ScriptedMember* p = members.Make("P");
    ScriptedMember* gone = members.Make("Gone");
    // Created in advance but not added; only the call-back below brings it in.
    ScriptedMember* added = members.Make("Added");
    gone->results["CheckMembership"] = S_FALSE;
    // Runs inside PruneItemUIs, at the notice to Gone, and changes the member list while pruning
    // is at work.
    gone->onCall = [&](const std::string& method) {
        if (method == "NotifyRemoveItem") {
            agg.Add(added);
        }
    };
    agg.Add(p);
    agg.Add(gone);
    // Pruning must take Gone out of the list as it stands after the notices. Storing a list built
    // from the members it started with would lose Added.
    agg->PruneItemUIs();
    EXPECT_EQ(
        MemberVector(*agg->Snapshot()),
        (std::vector<IUnknown*>{static_cast<IvxItemUI5*>(p), static_cast<IvxItemUI5*>(added)}));
}

}  // namespace

namespace {

// A rebind from inside a forwarded call: the call goes on with the members
// it started with, and a dropped member lives until the call is done.
TEST_F(AggregateObjectTest, ACallInFlightKeepsTheMembersItStartedWith) {
    Aggregate agg(&owner);
    auto* a = new ScriptedMember("A", log, 5, aggtest::kAllSiblings);
    auto* b = new ScriptedMember("B", log, 5, aggtest::kAllSiblings);
    // B will be the one dropped, and it is last in line, so it is still waiting for its turn when
    // the pruning happens.
    b->results["CheckMembership"] = S_FALSE;
    auto* p = new ScriptedMember("P", log, 5, aggtest::kAllSiblings);
    // P is the first to get GetMenu, so the members change before the call reaches A and B.
    p->onCall = [&](const std::string& method) {
        if (method == "GetMenu") {
            agg->PruneItemUIs();
            // B has left the aggregate at this point, yet the running call must still hold it.
            EXPECT_TRUE(log.Callers("Destroyed").empty());
        }
    };
    for (ScriptedMember* m : {p, a, b}) {
        agg.Add(m);
        // With the creation references gone, only the aggregate and the call in flight decide when
        // B is destroyed.
        m->Release();
    }
    EXPECT_EQ(agg->GetMenu(0, nullptr), S_OK);
    // B is still called although it was dropped during P's turn.
    EXPECT_EQ(log.Callers("GetMenu"), (std::vector<std::string>{"P", "A", "B"}));
    // B dies when GetMenu lets go of its members; the count of one secondary below shows that
    // later calls see only P and A.
    EXPECT_EQ(log.Callers("Destroyed"), (std::vector<std::string>{"B"}));
    EXPECT_EQ(agg->GetSecondaryCount(), 1);
}

}  // namespace
