// The aggregate item's create-new wizard, aliases, binding notices and
// persistence rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "ScriptedMember.h"
#include "aggregate/CvxAggregateItemUI.h"
#include "kw/zul/Guid.h"

namespace {

using aggtest::Aggregate;
using aggtest::ScriptedMember;

// Every optional interface but the wizard, for tests in which the create-new aliases would hide
// the members' own.
constexpr uint32_t kNoWizard = aggtest::kAllSiblings & ~aggtest::kWizard;

// Fetches one element at a time until Next gives anything but S_OK with one element, so a failure
// looks like the end of the list. The caller keeps its reference to the enumerator.
std::vector<CKWIM> DrainAll(IEnumKWIM* e) {
    std::vector<CKWIM> all;
    CKWIM k;
    ULONG fetched = 0;
    while (e->Next(1, &k, &fetched) == S_OK && fetched == 1) {
        all.push_back(k);
    }
    return all;
}

// Puts id into the first field of the primary ID and uses one fixed secondary ID, so monikers made
// with the same id and host are equal and differing ids make them distinct.
CKWIM Moniker(uint32_t id, const wchar_t* host = nullptr) {
    CKWIM k;
    k.primary = {id, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
    k.secondary = {0x5eed, 0, 0, {1, 0, 0, 0, 0, 0, 0, 0}};
    if (host != nullptr) {
        k.host = kwAllocString(host);
    }
    return k;
}

// Adds nothing of its own; the persistence and commit fixtures build on it too.
class BindingTest : public aggtest::AggregateTest {};

TEST_F(BindingTest, AWizardGivesTheThirteenCreateNewAliases) {
    // Handed to the aggregate as its item; every alias below must carry this primary ID.
    CKWIM item = Moniker(0x77);
    Aggregate agg(&owner, &item);
    agg.Add(members.Make("P"));
    IEnumKWIM* aliases = nullptr;
    ASSERT_EQ(agg->GetAliases(&aliases), S_OK);
    const std::vector<CKWIM> all = DrainAll(aliases);
    aliases->Release();
    ASSERT_EQ(all.size(), 13u);
    // GUID has no ordering of its own, so the set needs one. As a set drops repeats, 13 entries in
    // it prove that the 13 secondary IDs all differ.
    auto guidLess = [](const GUID& a, const GUID& b) { return kw::zul::CompareGuid(a, b) < 0; };
    std::set<GUID, decltype(guidLess)> types(guidLess);
    for (const CKWIM& k : all) {
        // The aliases differ from one another in the secondary ID alone; the host, the number and
        // the extra data stay empty.
        EXPECT_EQ(k.cbSize, KWIM_CBSIZE);
        EXPECT_EQ(k.host, nullptr);
        EXPECT_EQ(k.primary, item.primary);
        EXPECT_EQ(k.number, 0);
        EXPECT_EQ(k.extraCount, 0u);
        types.insert(k.secondary);
    }
    EXPECT_EQ(types.size(), 13u);
    // {2914c7e3-7e51-4857-8cc0-a6064b406f76} is the first of them.
    const GUID first = {
        0x2914c7e3, 0x7e51, 0x4857, {0x8c, 0xc0, 0xa6, 0x06, 0x4b, 0x40, 0x6f, 0x76}};
    // Searches the whole list, since the order of the aliases is not part of what is tested.
    EXPECT_TRUE(
        std::any_of(all.begin(), all.end(), [&](const CKWIM& k) { return k.secondary == first; }));
}

// The create-new alias types, as the item's contract lists them.
TEST_F(BindingTest, TheCreateNewAliasTypesAreExactlyTheListedOnes) {
    const wchar_t* const listed[] = {
        L"{2914c7e3-7e51-4857-8cc0-a6064b406f76}", L"{76ebe674-97a2-4b83-98cb-387d1b9e7c56}",
        L"{b5dbff19-0c7f-43d3-bf59-e999fa12a94c}", L"{2cfe91f2-ef48-4df5-ae8f-e02980c1cfe3}",
        L"{db0b6dc6-4b48-4da2-9e8a-845585de4bbe}", L"{d40ef5eb-564d-4ed8-acdb-dcf2ddf5360c}",
        L"{0becf518-f440-4c18-9306-307c9dc28dd5}", L"{8524f712-ef06-44cc-84cd-d7176e5ec872}",
        L"{173e5372-ce57-4352-95ae-e257a3602d0d}", L"{43dc757e-5a98-45ec-b633-377dc443c1c6}",
        L"{568434d2-6001-4a60-bc35-2c869f4b711b}", L"{28b0c7c8-b204-4c8c-80a2-406c4fa46b1f}",
        L"{ab3a6122-fc4b-4d8d-928a-34dba127f45b}",
    };
    auto guidLess = [](const GUID& a, const GUID& b) { return kw::zul::CompareGuid(a, b) < 0; };
    std::set<GUID, decltype(guidLess)> expected(guidLess);
    for (const wchar_t* text : listed) {
        GUID g = GUID_NULL;
        // Stops the test on a text that does not parse, as otherwise a null GUID would slip into
        // the expected set.
        ASSERT_EQ(vxStringToGUID(text, &g), 0u) << text;
        expected.insert(g);
    }
    CKWIM item = Moniker(0x78);
    Aggregate agg(&owner, &item);
    agg.Add(members.Make("P"));
    IEnumKWIM* aliases = nullptr;
    ASSERT_EQ(agg->GetAliases(&aliases), S_OK);
    std::set<GUID, decltype(guidLess)> given(guidLess);
    for (const CKWIM& k : DrainAll(aliases)) {
        given.insert(k.secondary);
    }
    aliases->Release();
    // Comparing whole sets catches a missing type as well as an extra one. Repeats would not show
    // here; the count in the test before covers them.
    EXPECT_EQ(given, expected);
}

TEST_F(BindingTest, NoWizardAndNoMemberAliasesGiveNone) {
    Aggregate agg(&owner);
    // P can be asked for aliases but has none listed, and without a wizard there are no create-new
    // ones either.
    agg.Add(members.Make("P", 5, kNoWizard));
    IEnumKWIM* aliases = reinterpret_cast<IEnumKWIM*>(1);
    // Having no aliases gives S_FALSE and a null pointer, not an empty enumerator, so a caller
    // must check before using the result.
    EXPECT_EQ(agg->GetAliases(&aliases), S_FALSE);
    EXPECT_EQ(aliases, nullptr);
}

// The union orders hosts without regard to case and drops repeats.
TEST_F(BindingTest, MembersAliasesAreUnited) {
    Aggregate agg(&owner);
    ScriptedMember* p = members.Make("P", 5, kNoWizard);
    ScriptedMember* s = members.Make("S", 5, kNoWizard);
    // Lacks both bindable versions, so its alias 9 must not turn up. It is added between the other
    // two to show that the walk goes on past it.
    ScriptedMember* none =
        members.Make("None", 5, kNoWizard & ~aggtest::kBindable & ~aggtest::kBindable2);
    // The members list five monikers: 1 on Server, 2, then 2, 1 on server, 3. The second 2 and the
    // host differing only in case fall away, leaving 1, 2 and 3.
    p->aliases = {Moniker(1, L"Server"), Moniker(2)};
    s->aliases = {Moniker(2), Moniker(1, L"server"), Moniker(3)};
    none->aliases = {Moniker(9)};
    for (ScriptedMember* m : {p, none, s}) {
        agg.Add(m);
    }
    IEnumKWIM* aliases = nullptr;
    ASSERT_EQ(agg->GetAliases(&aliases), S_OK);
    const std::vector<CKWIM> all = DrainAll(aliases);
    aliases->Release();
    std::vector<uint32_t> ids;
    for (const CKWIM& k : all) {
        ids.push_back(k.primary.Data1);
    }
    EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(log.Callers("GetAliases"), (std::vector<std::string>{"P", "S"}));
}

TEST_F(BindingTest, BindingCompleteTellsEachMemberOnce) {
    Aggregate agg(&owner);
    ScriptedMember* p = members.Make("P");
    ScriptedMember* s = members.Make("S");
    // P answers S_FALSE and S answers S_OK, so the S_OK below shows that one member's S_OK is
    // enough.
    p->results["BindingComplete"] = S_FALSE;
    agg.Add(p);
    agg.Add(s);
    EXPECT_EQ(agg->BindingComplete(), S_OK);
    EXPECT_EQ(log.Callers("BindingComplete"), (std::vector<std::string>{"P", "S"}));
    // Everyone has been told by now, so no member is called and the answer is S_FALSE.
    EXPECT_EQ(agg->BindingComplete(), S_FALSE);
    EXPECT_EQ(log.Callers("BindingComplete").size(), 2u);
    // A member added later is told at the next call.
    agg.Add(members.Make("Later"));
    // Only Later is called, so being told is remembered for each member and not once for the whole
    // aggregate.
    EXPECT_EQ(agg->BindingComplete(), S_OK);
    EXPECT_EQ(log.Callers("BindingComplete"), (std::vector<std::string>{"P", "S", "Later"}));
}

TEST_F(BindingTest, ReBindingCompleteAnswersSOkWhenEitherStepDoes) {
    Aggregate agg(&owner);
    ScriptedMember* p = members.Make("P");
    agg.Add(p);
    // Done first so that no member is left to be told, and the results below come from the
    // rebinding step alone.
    agg->BindingComplete();
    EXPECT_EQ(agg->ReBindingComplete(), S_OK);
    p->results["ReBindingComplete"] = S_FALSE;
    EXPECT_EQ(agg->ReBindingComplete(), S_FALSE);

    Aggregate plain(&owner);
    // Has only the first bindable version, so it has no ReBindingComplete to ask; with its binding
    // notice already sent, neither step yields S_OK.
    plain.Add(members.Make("Q", 5, aggtest::kBindable));
    plain->BindingComplete();
    EXPECT_EQ(plain->ReBindingComplete(), S_FALSE);
    // R is new and has both versions, so the same call that gave S_FALSE now gives S_OK.
    plain.Add(members.Make("R"));
    EXPECT_EQ(plain->ReBindingComplete(), S_OK);
}

TEST_F(BindingTest, FinalizeCreateNew2FillsAndCompletesTheMonikerEvenOnFailure) {
    Aggregate agg(&owner);
    ScriptedMember* p = members.Make("P");  // writes no ID (the null GUID)
    p->results["FinalizeCreateNew"] = E_FAIL;
    agg.Add(p);
    // Starts with ID 5 so that the null ID found afterwards is known to have been written by the
    // call.
    CKWIM created = Moniker(5);
    // The member's failure is returned, but the moniker still gets the new primary ID, keeps its
    // secondary ID and goes to the owner to be completed.
    EXPECT_EQ(agg->FinalizeCreateNew2(1, 2, nullptr, &created), E_FAIL);
    EXPECT_EQ(created.primary, GUID_NULL);
    EXPECT_EQ(created.secondary, Moniker(5).secondary);
    ASSERT_EQ(owner.resolved.size(), 1u);
    EXPECT_FALSE(owner.resolved[0].record);
    EXPECT_EQ(owner.resolved[0].item, nullptr);

    // Without a moniker the member is still called and its result returned, but there is nothing
    // to complete, so the owner's count stays at 1.
    EXPECT_EQ(agg->FinalizeCreateNew2(1, 2, nullptr, nullptr), E_FAIL);
    EXPECT_EQ(owner.resolved.size(), 1u);
    EXPECT_EQ(log.Callers("FinalizeCreateNew").size(), 2u);
    // The second form reaches the member through its first form, as the two logged calls above
    // show.
    EXPECT_TRUE(log.Callers("FinalizeCreateNew2").empty());
}

TEST_F(BindingTest, TheSecondWizardVersionDropsItsContextWord) {
    Aggregate agg(&owner);
    ScriptedMember* p = members.Make("P");
    // Two unusual success codes, different from each other, show that each result comes back
    // unchanged and from the right method.
    p->results["InitCreateNew"] = 7;
    p->results["CancelCreateNew"] = 8;
    agg.Add(p);
    EXPECT_EQ(agg->InitCreateNew2(5, GUID_NULL, nullptr, nullptr), 7);
    EXPECT_EQ(agg->CancelCreateNew2(5, nullptr), 8);
    EXPECT_TRUE(log.Callers("InitCreateNew2").empty());
}

class PersistenceTest : public BindingTest {};

TEST_F(PersistenceTest, ACleanOwningPrimaryAnswersForTheItem) {
    Aggregate agg(&owner);
    ScriptedMember* p = members.Make("P");
    ScriptedMember* s = members.Make("S");
    // P says that it is clean, while S keeps its default answer of dirty.
    p->results["IsItemDirty"] = S_FALSE;
    agg.Add(p);
    agg.Add(s);
    // P owns persistence, so its "clean" stands for the whole item and the dirty S is not even
    // asked.
    EXPECT_EQ(agg->IsItemDirty(), S_FALSE);
    EXPECT_EQ(log.Callers("IsItemDirty"), (std::vector<std::string>{"P"}));
    EXPECT_EQ(log.Callers("OwnsPersistence"), (std::vector<std::string>{"P"}));

    p->results["OwnsPersistence"] = S_FALSE;
    // Once P disowns persistence, its "clean" no longer settles the matter: the walk goes on to S,
    // whose S_OK makes the item dirty. The log below still holds the P of the first call.
    EXPECT_EQ(agg->IsItemDirty(), S_OK);
    EXPECT_EQ(log.Callers("IsItemDirty"), (std::vector<std::string>{"P", "P", "S"}));
}

TEST_F(PersistenceTest, WithoutSecondVersionThePrimaryIsAskedLikeTheOthers) {
    Aggregate agg(&owner);
    // Leaves out the version that has OwnsPersistence, so the primary cannot claim the item.
    constexpr uint32_t kFirstVersionOnly = aggtest::kAllSiblings & ~aggtest::kPersistable2;
    ScriptedMember* p = members.Make("P", 5, kFirstVersionOnly);
    ScriptedMember* s = members.Make("S");
    p->results["IsItemDirty"] = S_FALSE;
    s->results["IsItemDirty"] = S_FALSE;
    agg.Add(p);
    agg.Add(s);
    // The item is clean only because both members say so; P's answer alone did not end the walk.
    EXPECT_EQ(agg->IsItemDirty(), S_FALSE);
    EXPECT_EQ(log.Callers("IsItemDirty"), (std::vector<std::string>{"P", "S"}));
    EXPECT_TRUE(log.Callers("OwnsPersistence").empty());
}

// The commit results of two secondaries in order and the result that the aggregate must make of
// them.
struct CommitCase {
    const char* name;
    HRESULT first;  // the secondaries' commits
    HRESULT second;
    HRESULT expected;
};

// Prints the case by name in GoogleTest's messages.
void PrintTo(const CommitCase& c, std::ostream* os) { *os << c.name; }

class CommitTest : public BindingTest, public ::testing::WithParamInterface<CommitCase> {};

// The last failure wins.
TEST_P(CommitTest, SecondariesResults) {
    const CommitCase& c = GetParam();
    Aggregate agg(&owner);
    ScriptedMember* p = members.Make("P");
    ScriptedMember* s1 = members.Make("S1");
    ScriptedMember* s2 = members.Make("S2");
    // Makes P disown persistence; otherwise its commit would stand for the item and the
    // secondaries would not be reached.
    p->results["OwnsPersistence"] = S_FALSE;
    s1->results["CommitItem"] = c.first;
    s2->results["CommitItem"] = c.second;
    for (ScriptedMember* m : {p, s1, s2}) {
        agg.Add(m);
    }
    EXPECT_EQ(agg->CommitItem(), c.expected);
    // The list is the same in every case, so a failed commit does not keep later members from
    // being committed.
    EXPECT_EQ(log.Callers("CommitItem"), (std::vector<std::string>{"P", "S1", "S2"}));
}

// E_FAIL then S_OK stays E_FAIL, so a later success does not clear a failure. E_FAIL then
// E_NOTIMPL gives E_NOTIMPL. A lone S_FALSE is not passed on: the result is S_OK.
INSTANTIATE_TEST_SUITE_P(Results, CommitTest,
                         ::testing::Values(CommitCase{"FailThenOk", E_FAIL, S_OK, E_FAIL},
                                           CommitCase{"TwoFailures", E_FAIL, E_NOTIMPL, E_NOTIMPL},
                                           CommitCase{"AllOk", S_OK, S_FALSE, S_OK}),
                         aggtest::CaseName());

TEST_F(PersistenceTest, AnOwningPrimaryCommitsAloneAndCleanMembersAreNotCommitted) {
    Aggregate agg(&owner);
    ScriptedMember* p = members.Make("P");
    ScriptedMember* s = members.Make("S");
    agg.Add(p);
    agg.Add(s);
    // S is dirty but not committed, because P owns persistence and commits for the whole item.
    EXPECT_EQ(agg->CommitItem(), S_OK);
    EXPECT_EQ(log.Callers("CommitItem"), (std::vector<std::string>{"P"}));

    log.Clear();
    p->results["OwnsPersistence"] = S_FALSE;
    // P no longer owns the item, so S is considered too, but it is clean and its commit is
    // skipped.
    s->results["IsItemDirty"] = S_FALSE;
    EXPECT_EQ(agg->CommitItem(), S_OK);
    EXPECT_EQ(log.Callers("CommitItem"), (std::vector<std::string>{"P"}));
    // The aggregate gives its primary's answer as its own.
    EXPECT_EQ(agg->OwnsPersistence(), S_FALSE);
}

TEST_F(PersistenceTest, RevertAsksOnlyMembersWithTheSecondVersion) {
    Aggregate agg(&owner);
    // Takes away the second persistence version, the one with RevertItem, from P and S1.
    constexpr uint32_t kFirstVersionOnly = aggtest::kAllSiblings & ~aggtest::kPersistable2;
    ScriptedMember* p = members.Make("P", 5, kFirstVersionOnly);
    ScriptedMember* s1 = members.Make("S1", 5, kFirstVersionOnly);
    ScriptedMember* s2 = members.Make("S2");
    s2->results["RevertItem"] = E_FAIL;
    for (ScriptedMember* m : {p, s1, s2}) {
        agg.Add(m);
    }
    // Members without RevertItem are passed over without an error, the primary included, so S2's
    // failure is the only result there is to return.
    EXPECT_EQ(agg->RevertItem(), E_FAIL);
    EXPECT_EQ(log.Callers("RevertItem"), (std::vector<std::string>{"S2"}));
}

}  // namespace
