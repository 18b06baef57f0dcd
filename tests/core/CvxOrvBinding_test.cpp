// Tests of binding: moniker completion, the item cache, binding an item
// through real provider modules (copies of the item-provider fixture loaded
// by a private core from a configuration store of our own), aliases, batch
// binding, rebinding, type strings, jobs and filter queries.
// kw-test-labels: threaded
// kw-test-extra-libs: provider_configstore itemprov_kit
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "ComTestSupport.h"
#include "ConfigurationStore.h"
#include "FileTestSupport.h"
#include "ItemProviderKit.h"
#include "IvxAggregatedItem.h"
#include "IvxAsyncJob.h"
#include "IvxBindable.h"
#include "IvxChangeNotify.h"
#include "IvxEnumUnknown.h"
#include "IvxItemUI.h"
#include "IvxProvider.h"
#include "SelfDeletingObject.h"
#include "TestSupport.h"
#include "core/CompletionTesting.h"
#include "core/CvxOrv.h"
#include "core/moniker/CKWIM.h"
#include "core/moniker/CvxpEnumKWIMOnSTL.h"
#include "runtime/com/TaskMemory.h"
#include "runtime/trace/Timing.h"

namespace {

using itemkit::Behaviour;

// {n-1111-4000-8000-0000000000cc}
GUID Id(uint32_t n) { return GUID{n, 0x1111, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0xcc}}; }

// The type Moniker and Register both fall back to, so a provider registered without classes is
// asked for a moniker made without a type.
const GUID kItemType = Id(0x100);

// Builds a test moniker from small numbers: Moniker(7) has the ID Id(7), the type kItemType,
// number 0 and no host. A host is copied into a string of its own, which vxClearKWIM is there to
// free.
CKWIM Moniker(uint32_t primary, const wchar_t* host = nullptr, GUID type = kItemType,
              int32_t number = 0) {
    CKWIM k;
    k.primary = Id(primary);
    k.secondary = type;
    k.number = number;
    if (host != nullptr) {
        k.host = kwAllocString(host);
    }
    return k;
}

// Gives the item's name, or a marker text when it has no IvxItemUI, so that a failed comparison
// shows the cause.
std::string NameOf(IUnknown* item) {
    CkwComPtr<IvxItemUI> ui;
    ui.Attach(CkwComQI<IvxItemUI>(IID_IvxItemUI, item));
    if (!ui) {
        return "<no item UI>";
    }
    // Starts null, so an item that sets no name yields an empty string.
    OLECHAR* name = nullptr;
    ui->GetName(&name);
    const std::wstring text = name != nullptr ? name : L"";
    kwFreeString(&name);
    // Narrows character by character, which is enough for the plain ASCII names the fixture makes.
    return std::string(text.begin(), text.end());
}

// The names of an aggregate's members: the primary, then the secondaries.
std::vector<std::string> Members(IUnknown* bound) {
    // Stays empty when the object has no IvxAggregatedItem, so a comparison with the expected
    // names then fails.
    std::vector<std::string> names;
    CkwComPtr<IvxAggregatedItem> aggregated;
    aggregated.Attach(CkwComQI<IvxAggregatedItem>(IID_IvxAggregatedItem, bound));
    if (!aggregated) {
        return names;
    }
    IUnknown* primary = nullptr;
    aggregated->GetPrimaryItem(&primary);
    // The primary always goes in first, so the tests can read it as element 0.
    names.push_back(NameOf(primary));
    primary->Release();
    IvxEnumUnknown* secondaries = nullptr;
    aggregated->EnumSecondaryItems(&secondaries);
    IUnknown* item = nullptr;
    ULONG fetched = 0;
    // Ends at the first answer other than S_OK. Each item handed out carries a reference, released
    // once its name is taken.
    while (secondaries != nullptr && secondaries->Next(1, &item, &fetched) == S_OK) {
        names.push_back(NameOf(item));
        item->Release();
    }
    if (secondaries != nullptr) {
        secondaries->Release();
    }
    return names;
}

class BindTest : public kwtest::TempDirTest {
protected:
    // The provider kit's settings and event logs are shared by the tests, so each one begins and
    // ends with a reset.
    void SetUp() override { itemkit::Reset(); }
    // The order matters: the core goes first, because its cache keeps items alive, then the store,
    // and only then can the count of live items be 0. A test that ends the core itself sets core_
    // to null so that this step is skipped.
    void TearDown() override {
        if (core_ != nullptr) {
            // A count other than 0 means that the test or a provider still holds a reference to
            // the core.
            EXPECT_EQ(Orv()->Release(), 0u);
        }
        if (store_ != nullptr) {
            store_->Release();
        }
        EXPECT_EQ(itemkit::LiveItems(), 0) << "every item the providers made is gone";
        itemkit::Reset();
    }

    // A copy of the item provider at name, registered for id with behaviour
    // (bound to the item type unless it names classes).
    std::string Register(const std::string& name, uint32_t id, Behaviour behaviour) {
        // Every registration gets its own copy of the module, so two providers in one test can
        // behave differently. Call this before MakeCore, which opens the registrations.
        const std::string path = P(name);
        std::filesystem::copy_file(kwtest::FixturePath("itemprov.so"), path);
        if (behaviour.classes.empty()) {
            behaviour.classes = {kItemType};
        }
        itemkit::Configure(path, behaviour);
        // Appends, so several calls add up to several registered providers.
        std::ofstream(P("registrations.txt"), std::ios::app)
            << "6 " << provkit::GuidText(Id(id)) << " " << path << "\n";
        // Tests use the name to build the expected member names, such as "p.so:primary".
        return name;
    }
    void MakeCore() {
        // Opening for append creates the file if no provider was registered and leaves existing
        // lines alone, so the store finds a file either way.
        std::ofstream(P("registrations.txt"), std::ios::app);
        store_ = provkit::ConfigurationStore::Create(P("registrations.txt"));
        core_ = CvxOrv::CreateInstance(true, false, store_);
    }
    IvxOrv8* Orv() const { return core_; }
    // Returns a pointer without a reference, valid while the core lives. The tests use it only to
    // compare addresses.
    IvxProvider* Provider(uint32_t id) {
        IvxProvider* p = nullptr;
        EXPECT_EQ(Orv()->GetProvider(Id(id), &p), S_OK);
        if (p != nullptr) {
            p->Release();  // the core keeps it alive
        }
        return p;
    }
    // Binds k; the bound object, or null with *hr the failure.
    CkwComPtr<IUnknown> Bind(CKWIM k, HRESULT* hr = nullptr) {
        // Starts as a non-null poison value, so the null check below proves that a failing bind
        // clears the out pointer.
        IUnknown* out = kwtest::Poison<IUnknown>();
        const HRESULT r = Orv()->BindToItem(&k, &out);
        if (hr != nullptr) {
            *hr = r;
        }
        CkwComPtr<IUnknown> bound;
        if (SUCCEEDED(r)) {
            // Takes over the reference that BindToItem returned, without adding one.
            bound.Attach(out);
        } else {
            EXPECT_EQ(out, nullptr);
        }
        return bound;
    }

    // The test's own reference to the store, which TearDown releases after the core has gone.
    provkit::ConfigurationStore* store_ = nullptr;
    CvxOrv* core_ = nullptr;
};

TEST_F(BindTest, NullArgumentsAreRefused) {
    MakeCore();
    CKWIM k = Moniker(1);
    EXPECT_EQ(Orv()->BindToItem(&k, nullptr), E_POINTER);
    // Valid here, so that the null moniker is the only thing wrong with the next call.
    IUnknown* out = nullptr;
    EXPECT_EQ(Orv()->BindToItem(nullptr, &out), E_POINTER);
    EXPECT_EQ(Orv()->ReBindItem(nullptr), E_POINTER);
    EXPECT_EQ(Orv()->CompleteKWIM(nullptr), E_POINTER);
}

TEST_F(BindTest, AnItemIsBoundOnceAndFoundInTheCacheAfterwards) {
    Behaviour primary;
    primary.primaryResult = S_OK;
    const std::string name = Register("primary.so", 1, primary);
    MakeCore();
    CkwComPtr<IUnknown> first = Bind(Moniker(7));
    ASSERT_TRUE(first);
    CkwComPtr<IUnknown> second = Bind(Moniker(7));
    EXPECT_EQ(first.Get(), second.Get());
    // The primary provider is asked for secondary members too.
    EXPECT_EQ(itemkit::EventsOf(name), std::vector<std::string>({"primary ", "secondary 0"}));
    EXPECT_EQ(Members(first), std::vector<std::string>({name + ":primary"}));
    EXPECT_EQ(itemkit::OuterOf(name), first.Get()) << "providers get the object the host gets";
}

TEST_F(BindTest, TheFirstPrimaryToSucceedInProviderOrderIsMemberZero) {
    Behaviour fine;
    fine.primaryResult = S_OK;
    const std::string a = Register("a.so", 1, fine);
    const std::string b = Register("b.so", 2, fine);
    MakeCore();
    // The core asks providers in the order of their addresses. These change from run to run, so
    // the test works out at run time which module comes first.
    const bool aFirst = Provider(1) < Provider(2);
    const std::string lower = aFirst ? a : b;
    const std::string higher = aFirst ? b : a;
    CkwComPtr<IUnknown> bound = Bind(Moniker(7));
    ASSERT_TRUE(bound);
    EXPECT_EQ(Members(bound)[0], lower + ":primary");
    // The higher provider may still be asked for secondaries, so only the primary requests are
    // counted.
    const std::vector<std::string> asked = itemkit::EventsOf(higher);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "primary "), 0)
        << "the higher provider is not asked once the lower one bound";
}

TEST_F(BindTest, AFailingLowerPrimaryLeavesTheItemToTheNext) {
    Behaviour fine;
    fine.primaryResult = S_OK;
    const std::string a = Register("a.so", 1, fine);
    const std::string b = Register("b.so", 2, fine);
    MakeCore();
    // Known only once the core has loaded the modules, so the failing behaviour is given
    // afterwards to whichever provider is asked first.
    const bool aFirst = Provider(1) < Provider(2);
    Behaviour failing;  // fails, though it leaves an object behind
    failing.primaryResult = E_FAIL;
    itemkit::Configure(P(aFirst ? a : b), failing);  // read by the provider at each call
    CkwComPtr<IUnknown> bound = Bind(Moniker(7));
    ASSERT_TRUE(bound);
    // If a.so has the lower address, it fails and b.so:primary becomes the first member; otherwise
    // the other way round. The object left by the failing provider must be released too, or
    // TearDown finds it alive.
    EXPECT_EQ(Members(bound)[0], (aFirst ? b : a) + ":primary");
}

TEST_F(BindTest, AHostThatIsNoAddressEndsThePrimarySearch) {
    Behaviour fine;
    fine.primaryResult = S_OK;
    const std::string name = Register("primary.so", 1, fine);
    MakeCore();
    HRESULT hr = S_OK;
    EXPECT_FALSE(Bind(Moniker(7, L"server"), &hr));
    // The provider would have answered S_OK, so the failure comes from the core's check of the
    // host "server".
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_TRUE(itemkit::EventsOf(name).empty()) << "no provider was asked";
    CkwComPtr<IUnknown> bound = Bind(Moniker(8, L"10.0.0.5::RT::"));
    ASSERT_TRUE(bound);
    // The provider is given the host as written, while the target system checked next keeps just
    // the address part of it.
    EXPECT_EQ(itemkit::EventsOf(name)[0], "primary 10.0.0.5::RT::");
    EXPECT_EQ(core_->GetTargetSystem(), kwtest::Wide("10.0.0.5"));
    ASSERT_TRUE(Bind(Moniker(9)));
    EXPECT_TRUE(core_->GetTargetSystem().empty()) << "a moniker without a host empties it";
}

TEST_F(BindTest, SecondaryProvidersAddMembersWhileTheyAnswerSOk) {
    Behaviour primary;
    primary.primaryResult = S_OK;
    primary.secondaryResults = {S_FALSE};
    Behaviour secondary;  // no primary object of its own
    secondary.primaryResult = E_FAIL;
    secondary.primaryMade = Behaviour::Made::Nothing;
    // Indexes 0 to 2 add a member each and index 3 ends the search. The S_OK at index 4 is there
    // to show that it is never asked for.
    secondary.secondaryResults = {S_OK, S_OK, S_OK, S_FALSE, S_OK};
    const std::string p = Register("p.so", 1, primary);
    const std::string s = Register("s.so", 2, secondary);
    MakeCore();
    CkwComPtr<IUnknown> bound = Bind(Moniker(7));
    ASSERT_TRUE(bound);
    // Members keep the order in which they were added: the primary first, then the secondaries by
    // index.
    EXPECT_EQ(Members(bound), std::vector<std::string>({p + ":primary", s + ":secondary0",
                                                        s + ":secondary1", s + ":secondary2"}));
    const std::vector<std::string> asked = itemkit::EventsOf(s);
    std::vector<std::string> secondaryCalls;
    // Whether this provider is also asked for a primary depends on the address order, so other
    // events are filtered out before the comparison.
    std::copy_if(asked.begin(), asked.end(), std::back_inserter(secondaryCalls),
                 [](const std::string& e) { return e.rfind("secondary", 0) == 0; });
    EXPECT_EQ(secondaryCalls, std::vector<std::string>(
                                  {"secondary 0", "secondary 1", "secondary 2", "secondary 3"}));
}

TEST_F(BindTest, ASecondaryAnswerWithoutAnObjectAddsNoMemberAndTheNextIndexIsAsked) {
    Behaviour primary;
    primary.primaryResult = S_OK;
    primary.secondaryResults = {S_FALSE};
    Behaviour careless;
    careless.primaryMade = Behaviour::Made::Nothing;
    careless.secondaryResults = {S_OK, S_OK, S_OK};
    // Indexes 0 and 2 answer S_OK but hand out no object, so only index 1 becomes a member.
    careless.secondaryWithoutObject = {0, 2};
    const std::string p = Register("p.so", 1, primary);
    const std::string s = Register("s.so", 2, careless);
    MakeCore();
    {
        // The scope releases the host's reference before the core is ended below.
        CkwComPtr<IUnknown> bound = Bind(Moniker(7));
        ASSERT_TRUE(bound);
        EXPECT_EQ(Members(bound), std::vector<std::string>({p + ":primary", s + ":secondary1"}));
        const std::vector<std::string> asked = itemkit::EventsOf(s);
        // Three answers are scripted, so index 3 is the first without S_OK. The empty answer at
        // index 2 must not end the search early.
        EXPECT_EQ(std::count(asked.begin(), asked.end(), "secondary 3"), 1)
            << "every index up to the first answer other than S_OK is asked";
        CKWIM k = Moniker(7);
        // S_OK because a secondary is still there; a rebind that leaves none answers S_FALSE.
        EXPECT_EQ(Orv()->ReBindItem(&k), S_OK) << "a rebind skips the empty answers too";
        vxClearKWIM(&k);
        EXPECT_EQ(Members(bound), std::vector<std::string>({p + ":primary", s + ":secondary1"}));
    }
    // Checked here as well as in TearDown, so that member slots left empty are covered when the
    // core lets the item go.
    EXPECT_EQ(Orv()->Release(), 0u) << "the core's end releases every member it holds";
    core_ = nullptr;
}

TEST_F(BindTest, APrimaryObjectWithoutItemUIIsTheItemItself) {
    Behaviour plain;
    plain.primaryResult = S_OK;
    plain.primaryMade = Behaviour::Made::Plain;
    // Would add a member if it were asked for, so the check of the events below means something.
    plain.secondaryResults = {S_OK};
    const std::string name = Register("plain.so", 1, plain);
    MakeCore();
    CkwComPtr<IUnknown> bound = Bind(Moniker(7));
    ASSERT_TRUE(bound);
    void* ui = kwtest::Poison<void>();
    // The object does not offer IvxItemUI, and the bind adds no aggregate that would.
    EXPECT_EQ(bound->QueryInterface(IID_IvxItemUI, &ui), E_NOINTERFACE);
    EXPECT_EQ(ui, nullptr);
    for (const std::string& e : itemkit::EventsOf(name)) {
        EXPECT_EQ(e.rfind("secondary", 0), std::string::npos) << "no secondary was asked";
    }
    CKWIM k = Moniker(7);
    // A success code, as the item is cached, but there are no members to bind again.
    EXPECT_EQ(Orv()->ReBindItem(&k), S_FALSE) << "an item without an aggregate";
    vxClearKWIM(&k);
}

struct FailureCase {
    const char* name;
    HRESULT primaryResult;
    // What the provider hands out as its primary object, regardless of the result it returns.
    Behaviour::Made made;
    bool throws;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class BindFailureTest : public BindTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(BindFailureTest, NoObjectMeansNoItemAndNothingCached) {
    const FailureCase& c = GetParam();
    Behaviour behaviour;
    behaviour.primaryResult = c.primaryResult;
    behaviour.primaryMade = c.made;
    behaviour.primaryThrows = c.throws;
    Register("p.so", 1, behaviour);
    MakeCore();
    HRESULT hr = S_OK;
    EXPECT_FALSE(Bind(Moniker(7), &hr));
    // The same answer for a failure, for S_OK without an object and for an exception: the
    // provider's own result is not passed on.
    EXPECT_EQ(hr, E_FAIL);
    IEnumKWIM* bound = nullptr;
    EXPECT_EQ(Orv()->GetBoundItems(&bound), S_FALSE) << "nothing is cached";
    // Checked while the core is alive, so the release must have happened during the bind and not
    // at the core's end.
    EXPECT_EQ(itemkit::LiveItems(), 0) << "what a failing provider left was released";
}

INSTANTIATE_TEST_SUITE_P(
    Answers, BindFailureTest,
    testing::Values(FailureCase{"FailureWithAnObject", E_FAIL, Behaviour::Made::ItemUI, false},
                    FailureCase{"SuccessWithoutAnObject", S_OK, Behaviour::Made::Nothing, false},
                    FailureCase{"ThrowsAfterMakingOne", S_OK, Behaviour::Made::ItemUI, true}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST_F(BindTest, AMonikerWithoutATypeIsNotBound) {
    Behaviour fine;
    fine.primaryResult = S_OK;
    const std::string name = Register("p.so", 1, fine);
    MakeCore();
    HRESULT hr = S_OK;
    // The provider is ready to answer S_OK, so it is the missing type that makes the bind fail.
    EXPECT_FALSE(Bind(Moniker(7, nullptr, GUID_NULL), &hr));
    EXPECT_EQ(hr, E_FAIL);
}

TEST_F(BindTest, AliasesFindTheItemAndMapToItsOwnMoniker) {
    Behaviour bindable;
    bindable.primaryResult = S_OK;
    bindable.bindable = true;
    // The item is bound as 7 but reports 70 as its own moniker, which lets the test tell the two
    // apart.
    bindable.ownMoniker = itemkit::Moniker{Id(70), kItemType, 0, L""};
    bindable.aliases = {itemkit::Moniker{Id(71), kItemType, 0, L""},
                        itemkit::Moniker{Id(72), kItemType, 0, L""}};
    const std::string name = Register("p.so", 1, bindable);
    MakeCore();
    CkwComPtr<IUnknown> bound = Bind(Moniker(7));
    ASSERT_TRUE(bound);
    for (uint32_t alias : {71u, 72u}) {
        CkwComPtr<IUnknown> again = Bind(Moniker(alias));
        EXPECT_EQ(again.Get(), bound.Get()) << alias;
        CKWIM k = Moniker(alias);
        // Rewrites the moniker in place: 71 and 72 both become 70.
        core_->GetCanonicalKWIM(&k);
        EXPECT_EQ(k.primary, Id(70)) << "an alias maps to the moniker the item reported";
        vxClearKWIM(&k);
    }
    CKWIM own = Moniker(7);
    // 7 stays 7 although the item reports 70, because only the reported aliases are mapped.
    core_->GetCanonicalKWIM(&own);
    EXPECT_EQ(own.primary, Id(7)) << "the bound moniker itself is no alias";
    vxClearKWIM(&own);
}

TEST_F(BindTest, ARecordWhoseLastReferenceWentIsBoundAfresh) {
    Behaviour fine;
    fine.primaryResult = S_OK;
    fine.bindable = true;
    fine.aliases = {itemkit::Moniker{Id(71), kItemType, 0, L""}};
    const std::string name = Register("p.so", 1, fine);
    MakeCore();
    // Detached so that the test can release the reference by hand and look at the returned count.
    IUnknown* first = Bind(Moniker(7)).Detach();
    CKWIM k = Moniker(7);
    // The item was cached under 7 and under its alias 71, with a reference for each entry. Each of
    // the two calls gives one back, which leaves only the host's.
    EXPECT_EQ(core_->PurgeRemovedItem(&k), S_OK);  // the cache lets its references go
    EXPECT_EQ(core_->PurgeRemovedItem(&k), S_OK);
    vxClearKWIM(&k);
    EXPECT_EQ(first->Release(), 0u) << "the host held the last reference";
    EXPECT_EQ(itemkit::LiveItems(), 0);
    CkwComPtr<IUnknown> second = Bind(Moniker(7));
    ASSERT_TRUE(second);
    // Found without another request to the provider: the count of primary events below stays at 2,
    // one per bind of 7.
    CkwComPtr<IUnknown> alias = Bind(Moniker(71));
    EXPECT_EQ(alias.Get(), second.Get()) << "the aliases were recorded again";
    const std::vector<std::string> events = itemkit::EventsOf(name);
    EXPECT_EQ(std::count(events.begin(), events.end(), "primary "), 2);
}

TEST_F(BindTest, ARemovedItemLeavesNoAliasWhateverMonikerItReported) {
    Behaviour own;
    own.primaryResult = S_OK;
    own.bindable = true;
    // Differs from the moniker used for binding in its number alone, so a removal that looked up
    // entries by the reported moniker would miss the alias.
    own.ownMoniker = itemkit::Moniker{Id(7), kItemType, 7, L""};  // bound with number 0
    own.aliases = {itemkit::Moniker{Id(71), kItemType, 0, L""}};
    const std::string name = Register("p.so", 1, own);
    MakeCore();
    {
        // The host's references end with this scope, so after the notice only a leftover cache
        // entry could keep the item alive.
        CkwComPtr<IUnknown> bound = Bind(Moniker(7));
        ASSERT_TRUE(bound);
        EXPECT_EQ(Bind(Moniker(71)).Get(), bound.Get());
    }
    IvxChangeNotify2* notify = nullptr;
    ASSERT_EQ(Orv()->QueryChangeNotify(&notify), S_OK);
    CKWIM removed = Moniker(7);
    EXPECT_EQ(notify->NotifyKWIMRemoved(&removed), S_OK);
    notify->Release();
    EXPECT_EQ(itemkit::LiveItems(), 0) << "no alias entry keeps the removed item";
    CkwComPtr<IvxItemUI> again;
    // The temporary from Bind lives until the end of this statement, long enough for the query to
    // take a reference of its own.
    again.Attach(CkwComQI<IvxItemUI>(IID_IvxItemUI, Bind(Moniker(71)).Get()));
    EXPECT_TRUE(again);
    const std::vector<std::string> events = itemkit::EventsOf(name);
    // One request for the first bind and one for the alias, which no longer finds a cached item.
    EXPECT_EQ(std::count(events.begin(), events.end(), "primary "), 2)
        << "the alias is bound afresh";
}

TEST_F(BindTest, AProviderMayCallBackIntoTheCoreFromInsideABind) {
    Behaviour calling;
    calling.primaryResult = S_OK;
    std::atomic<int> nested{0};
    // Runs inside the provider's primary bind. A core that held a non-recursive lock across that
    // call would hang here.
    calling.duringBindPrimary = [&](IvxOrv* core) {
        IvxOrv8* orv = static_cast<IvxOrv8*>(core);
        IvxProvider** providers = nullptr;
        ULONG n = 0;
        if (orv->GetProviders(&providers, &n) == S_OK) {
            for (ULONG i = 0; i < n; ++i) {
                // Every entry of the returned array carries a reference, and the array itself is
                // freed separately.
                providers[i]->Release();
            }
            kwTaskMemFree(providers);
            ++nested;
        }
    };
    Register("p.so", 1, calling);
    MakeCore();
    CkwComPtr<IUnknown> bound = Bind(Moniker(7));
    EXPECT_TRUE(bound);
    // The single bind asked for a primary once, and the nested call succeeded.
    EXPECT_EQ(nested, 1);
}

// A provider that binds the item it is binding, from inside its primary or
// its secondary bind: one record stands for the item, the one the inner bind
// made; the outer bind's record and objects go.
TEST_F(BindTest, AProviderBindingTheSameItemFromInsideItsBindLeavesOneRecord) {
    // Both cases need fresh modules, a fresh core and a fresh event log, so the loop does its own
    // clean-up instead of leaving it to TearDown.
    for (const bool fromSecondary : {false, true}) {
        SCOPED_TRACE(fromSecondary ? "from BindSecondary" : "from BindPrimary");
        itemkit::Reset();
        // copy_file fails if the target exists, so the modules of the previous round must go. The
        // registrations go too, because Register appends to them.
        std::filesystem::remove_all(P("case"));
        std::filesystem::create_directories(P("case"));
        std::filesystem::remove(P("registrations.txt"));
        // Lets only the first call bind again. The inner bind calls the same hook, which would
        // otherwise recurse without end.
        int depth = 0;
        CkwComPtr<IUnknown> heldByProvider;
        const auto bindAgain = [&](IvxOrv* core) {
            if (depth++ != 0) {
                return;
            }
            CKWIM k = Moniker(7);
            IUnknown* item = nullptr;
            EXPECT_EQ(static_cast<IvxOrv8*>(core)->BindToItem(&k, &item), S_OK);
            // Keeps the object made by the inner bind, for comparison with what the outer bind
            // returns.
            heldByProvider.Attach(item);
        };
        Behaviour primary;
        primary.primaryResult = S_OK;
        Behaviour secondary;
        secondary.primaryMade = Behaviour::Made::Nothing;
        secondary.secondaryResults = {S_OK};
        (fromSecondary ? secondary.duringBindSecondary : primary.duringBindPrimary) = bindAgain;
        const std::string p = Register("case/p.so", 1, primary);
        const std::string s = Register("case/s.so", 2, secondary);
        MakeCore();
        {
            CkwComPtr<IUnknown> bound = Bind(Moniker(7));
            ASSERT_TRUE(bound);
            // The inner bind finishes first and is cached, so the outer one has to return that
            // object and not the one it was building.
            EXPECT_EQ(bound.Get(), heldByProvider.Get()) << "the provider and the host share it";
            EXPECT_EQ(Bind(Moniker(7)).Get(), bound.Get());
            EXPECT_EQ(Members(bound).size(), 2u);
            // One primary from p and one secondary from s. Anything the outer bind had already
            // obtained has been released.
            EXPECT_EQ(itemkit::LiveItems(), 2) << "only the record's primary and secondary live";
            // With the hook in the secondary bind, index 0 is asked for by both the outer and the
            // inner bind, so this count holds only for the primary case.
            if (!fromSecondary) {
                const std::vector<std::string> asked = itemkit::EventsOf("s.so");
                EXPECT_EQ(std::count(asked.begin(), asked.end(), "secondary 0"), 1)
                    << "no secondary is asked for the record that goes";
            }
            // Must go before the core ends, or the provider's reference would keep the item alive
            // past the last check.
            heldByProvider.Reset();
        }
        EXPECT_EQ(Orv()->Release(), 0u);
        // Tells TearDown that there is nothing left to release, and leaves the next round to make
        // its own core.
        core_ = nullptr;
        store_->Release();
        store_ = nullptr;
        EXPECT_EQ(itemkit::LiveItems(), 0);
    }
}

TEST_F(BindTest, TypeStringsComeFromTheFirstProviderThatAnswersSOk) {
    Behaviour falseAnswer;
    falseAnswer.typeStringResult = S_FALSE;
    Register("p.so", 1, falseAnswer);
    MakeCore();
    // Poisoned so that the next lines show the text being cleared when no provider supplies one.
    OLECHAR* text = kwtest::Poison<OLECHAR>();
    EXPECT_EQ(Orv()->GetTypeString(&kItemType, &text), S_FALSE);
    EXPECT_EQ(text, nullptr);
    const GUID unregistered = Id(0x999);
    // No provider is registered for this type, which is a failure, while a provider that answers
    // S_FALSE gives S_FALSE.
    EXPECT_EQ(Orv()->GetTypeString(&unregistered, &text), E_FAIL);
}

TEST_F(BindTest, TypeStringOfAProviderThatKnowsTheType) {
    Behaviour answering;
    answering.typeStringResult = S_OK;
    answering.typeText = L"Oscilloscope";
    Register("p.so", 1, answering);
    MakeCore();
    OLECHAR* text = nullptr;
    ASSERT_EQ(Orv()->GetTypeString(&kItemType, &text), S_OK);
    EXPECT_STREQ(text, L"Oscilloscope");
    // The returned text belongs to the caller.
    kwFreeString(&text);
}

// An enumerator over monikers, with one reference for the test.
CkwComPtr<IEnumKWIM> MonikerList(std::vector<CKWIM> monikers) {
    using Enumerator = CKWComObject<CvxpEnumKWIMOnSTL<std::vector<CKWIM>>>;
    Enumerator* e = Enumerator::CreateInstanceOrThrow();
    // The enumerator takes over the vector, which is why nothing here deletes it.
    e->InitOwning(new std::vector<CKWIM>(std::move(monikers)));
    CkwComPtr<IEnumKWIM> held;
    // Attached without an AddRef, so the list starts at a count of 1. The batch tests compare
    // against that number.
    held.Attach(e);
    return held;
}

// A plain reference-counted object of our own, standing for an item object.
class ItemObject final : public kwtest::SelfDeletingObject<IUnknown> {
public:
    // Answers IUnknown alone and clears the out pointer first, so a refused request leaves null
    // behind.
    HRESULT QueryInterface(REFIID iid, void** out) override {
        *out = nullptr;
        if (iid != IID_IUnknown) {
            return E_NOINTERFACE;
        }
        AddRef();
        *out = this;
        return S_OK;
    }
};

TEST_F(BindTest, BatchBindingLoadsOnlyWhatIsNotCached) {
    Behaviour batch;
    batch.primaryResult = S_OK;
    const std::string name = Register("p.so", 1, batch);
    MakeCore();
    CkwComPtr<IUnknown> a = Bind(Moniker(1));
    CkwComPtr<IUnknown> b = Bind(Moniker(2));
    // Two monikers are cached and the third is not, so the batch has exactly one item to load.
    CkwComPtr<IEnumKWIM> list = MonikerList({Moniker(1), Moniker(2), Moniker(3)});
    IUnknown* items[3] = {kwtest::Poison<IUnknown>(), kwtest::Poison<IUnknown>(),
                          kwtest::Poison<IUnknown>()};
    list->AddRef();  // the call takes over one reference
    ASSERT_EQ(Orv()->BindToItems(list, items, 3), S_OK);
    EXPECT_EQ(items[0], a.Get());
    EXPECT_EQ(items[1], b.Get());
    ASSERT_NE(items[2], nullptr);
    const std::vector<std::string> events = itemkit::EventsOf(name);
    // The two single binds above log no batch, so this one comes from BindToItems.
    EXPECT_EQ(std::count(events.begin(), events.end(), "begin-batch"), 1);
    // The event carries the number of items the batch loaded and their addresses: 1 and the
    // address of the third item, without the two cached ones.
    EXPECT_NE(std::find(events.begin(), events.end(),
                        "end-batch 1 " + std::to_string(reinterpret_cast<uintptr_t>(items[2]))),
              events.end());
    // Every filled slot carries a reference, for cached and newly loaded items alike.
    for (IUnknown* item : items) {
        item->Release();
    }
    EXPECT_EQ(kwtest::RefCountOf(list.Get()), 1u) << "the call released the reference it took";
}

TEST_F(BindTest, BatchBindingOfCachedItemsAsksNoProvider) {
    Behaviour batch;
    batch.primaryResult = S_OK;
    const std::string name = Register("p.so", 1, batch);
    MakeCore();
    CkwComPtr<IUnknown> a = Bind(Moniker(1));
    IUnknown* items[1] = {nullptr};
    CkwComPtr<IEnumKWIM> list = MonikerList({Moniker(1)});
    list->AddRef();
    ASSERT_EQ(Orv()->BindToItems(list, items, 1), S_OK);
    EXPECT_EQ(items[0], a.Get());
    items[0]->Release();
    const std::vector<std::string> events = itemkit::EventsOf(name);
    // With nothing to load, no batch is opened at all.
    EXPECT_EQ(std::count(events.begin(), events.end(), "begin-batch"), 0);
    EXPECT_EQ(Orv()->BindToItems(nullptr, items, 1), E_POINTER);
    // No AddRef comes before this call, so if a refused call released the list, it would take the
    // test's own reference.
    EXPECT_EQ(Orv()->BindToItems(list, nullptr, 1), E_POINTER);
    EXPECT_EQ(kwtest::RefCountOf(list.Get()), 1u) << "a refused call keeps its hands off";
}

TEST_F(BindTest, BatchBindingStopsAtCountWhateverTheEnumeratorHolds) {
    Behaviour batch;
    batch.primaryResult = S_OK;
    const std::string name = Register("p.so", 1, batch);
    MakeCore();
    // A cached and an uncached moniker on each side of count.
    CkwComPtr<IUnknown> first = Bind(Moniker(1));
    CkwComPtr<IUnknown> third = Bind(Moniker(3));
    CkwComPtr<IEnumKWIM> list = MonikerList({Moniker(1), Moniker(2), Moniker(3), Moniker(4)});
    // The caller's room past count is left alone, empty slots included.
    IUnknown* items[4] = {kwtest::Poison<IUnknown>(), kwtest::Poison<IUnknown>(), nullptr, nullptr};
    list->AddRef();
    // Count is 2 and the list holds four monikers: 1 comes from the cache, 2 is loaded, and
    // neither the cached 3 nor the uncached 4 may be touched.
    ASSERT_EQ(Orv()->BindToItems(list, items, 2), S_OK);
    EXPECT_EQ(items[0], first.Get());
    EXPECT_NE(items[1], nullptr);
    EXPECT_EQ(items[2], nullptr);
    EXPECT_EQ(items[3], nullptr);
    const std::vector<std::string> events = itemkit::EventsOf(name);
    // Three primary requests: 1 and 3 from the single binds and 2 from the batch. A fourth would
    // mean that the call read past count.
    EXPECT_EQ(std::count(events.begin(), events.end(), "primary "), 3)
        << "the two single binds and the second moniker's, not the fourth's";
    for (IUnknown* item : items) {
        if (item != nullptr) {
            item->Release();
        }
    }
}

TEST_F(BindTest, AProviderThatRefusesTheBatchIsNotToldItsEnd) {
    Behaviour refusing;
    refusing.primaryResult = S_OK;
    // The refusal affects only the batch notices. Both items are still bound, as the checks on the
    // slots show.
    refusing.beginBatchResult = E_FAIL;
    const std::string name = Register("p.so", 1, refusing);
    MakeCore();
    IUnknown* items[2] = {nullptr, nullptr};
    CkwComPtr<IEnumKWIM> list = MonikerList({Moniker(1), Moniker(2)});
    list->AddRef();
    ASSERT_EQ(Orv()->BindToItems(list, items, 2), S_OK);
    ASSERT_NE(items[0], nullptr);
    ASSERT_NE(items[1], nullptr);
    // A begin that failed must not be followed by an end, so no end-batch event may appear for
    // this provider.
    for (const std::string& e : itemkit::EventsOf(name)) {
        EXPECT_EQ(e.rfind("end-batch", 0), std::string::npos);
    }
    items[0]->Release();
    items[1]->Release();
}

TEST_F(BindTest, RebindingDropsSecondariesThatNoLongerBelong) {
    Behaviour primary;
    primary.primaryResult = S_OK;
    Behaviour leaving;
    leaving.primaryMade = Behaviour::Made::Nothing;
    leaving.secondaryResults = {S_OK};
    // The provider's answer when a rebind asks whether its member still belongs. The first bind is
    // not affected and gives two members.
    leaving.membership = S_FALSE;
    const std::string p = Register("p.so", 1, primary);
    const std::string s = Register("s.so", 2, leaving);
    MakeCore();
    CkwComPtr<IUnknown> bound = Bind(Moniker(7));
    ASSERT_EQ(Members(bound).size(), 2u);
    CKWIM never = Moniker(99);
    // A rebind works only on an item that was bound before; it does not bind one on the way.
    EXPECT_EQ(Orv()->ReBindItem(&never), E_FAIL);
    vxClearKWIM(&never);
    CKWIM k = Moniker(7);
    EXPECT_EQ(Orv()->ReBindItem(&k), S_FALSE) << "no secondary member is left";
    vxClearKWIM(&k);
    // Read through the pointer from the first bind: a rebind changes the existing object, so the
    // host need not fetch it again.
    EXPECT_EQ(Members(bound), std::vector<std::string>({p + ":primary"}));
    const std::vector<std::string> events = itemkit::EventsOf(s);
    // The provider is told which of its members was dropped.
    EXPECT_NE(std::find(events.begin(), events.end(), "notify-remove " + s + ":secondary0"),
              events.end());
}

// The bind code's timing scopes are all built inactive: they read no gate
// (an undecided one stays undecided) and print nothing, even with the core's
// gate on.
TEST_F(BindTest, BindingTimesNothing) {
    Behaviour primary;
    primary.primaryResult = S_OK;
    Behaviour secondary;
    secondary.primaryMade = Behaviour::Made::Nothing;
    secondary.secondaryResults = {S_OK};
    Register("p.so", 1, primary);
    Register("s.so", 2, secondary);
    MakeCore();
    vxTimingGate& gate = vxCoreTimingGate();
    // The gate is shared by the whole process, so its state is kept and put back at the end.
    const int32_t before = gate.State();
    // Takes the three paths in turn: loading an item, finding it in the cache and binding it
    // again.
    const auto bindAndRebind = [&](uint32_t id) {
        CkwComPtr<IUnknown> loaded = Bind(Moniker(id));
        ASSERT_TRUE(loaded);
        CkwComPtr<IUnknown> cached = Bind(Moniker(id));
        EXPECT_EQ(cached.Get(), loaded.Get());
        CKWIM k = Moniker(id);
        EXPECT_TRUE(SUCCEEDED(Orv()->ReBindItem(&k)));
    };
    // The two states catch different errors. A scope that read an undecided gate would decide it,
    // and an active scope would print while the gate is on.
    for (const int32_t state : {vxTimingGate::kUndecided, vxTimingGate::kOn}) {
        gate.ForceForTesting(state);
        testing::internal::CaptureStdout();
        // Each round uses its own ID. With the same one, the second round would find the item in
        // the cache and skip the loading path.
        bindAndRebind(state == vxTimingGate::kOn ? 8 : 7);
        // Ends the capture before the checks, so that their failure messages are not swallowed.
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(gate.State(), state) << "no scope read the gate";
        EXPECT_EQ(printed.find("<Timing"), std::string::npos) << printed;
    }
    gate.ForceForTesting(before);
}

TEST_F(BindTest, CompletionWithoutTheMapKeepsAllButTheWellKnownType) {
    MakeCore();
    CKWIM k = Moniker(7, nullptr, GUID_NULL);
    EXPECT_EQ(Orv()->CompleteKWIM(&k), S_OK);
    // An ID that is neither mapped nor well known is left without a type, and the call still
    // succeeds.
    EXPECT_EQ(k.secondary, GUID_NULL);
    vxClearKWIM(&k);
    // A well-known ID gets the well-known object type.
    CKWIM wellKnown = Moniker(0, nullptr, GUID_NULL);
    wellKnown.primary = {
        0x445bed7a, 0xa46d, 0x419a, {0x83, 0xaf, 0xeb, 0x9a, 0x5f, 0x6e, 0x63, 0xed}};
    EXPECT_EQ(Orv()->CompleteKWIM(&wellKnown), S_OK);
    EXPECT_EQ(wellKnown.secondary, vxWellKnownObjectTypeGUID);
    vxClearKWIM(&wellKnown);
}

struct CompletionCase {
    const char* name;
    // Null stands for a moniker without a host.
    const wchar_t* host;    // of the moniker completed
    const wchar_t* target;  // the target system before
    // The host of the entry that should be chosen. Its last digit also gives the number expected
    // from that entry.
    const wchar_t* completedHost;
    // Set by a host that matched an entry, and otherwise equal to target.
    const wchar_t* targetAfter;
};

void PrintTo(const CompletionCase& c, std::ostream* os) { *os << c.name; }

class CompletionTest : public BindTest, public testing::WithParamInterface<CompletionCase> {};

// Two entries for one ID, hosts 10.0.0.5 then 10.0.0.7.
TEST_P(CompletionTest, ChoosesAmongTheEntriesOfAnId) {
    const CompletionCase& c = GetParam();
    MakeCore();
    // The completion entries outlive the core, so they are cleared before this case and again
    // after it.
    vxCompletionTestReset();
    for (const wchar_t* host : {L"10.0.0.5", L"10.0.0.7"}) {
        CKWIM entry = Moniker(0x700, host, kItemType, host[7] == L'5' ? 5 : 7);
        vxCompletionTestAdd(entry);
    }
    core_->SetTargetSystem(kw::zul::String(c.target));
    CKWIM k = Moniker(0x700, c.host, GUID_NULL);
    EXPECT_EQ(Orv()->CompleteKWIM(&k), S_OK);
    EXPECT_STREQ(k.host, c.completedHost);
    // The moniker started with number 0, so a 5 or a 7 can only have come from an entry.
    EXPECT_EQ(k.number, c.completedHost[7] == L'5' ? 5 : 7) << "the entry's fields came along";
    EXPECT_EQ(k.secondary, kItemType);
    EXPECT_EQ(core_->GetTargetSystem(), kw::zul::String(c.targetAfter));
    vxCompletionTestReset();
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Hosts, CompletionTest,
    testing::Values(
        CompletionCase{"HostPicksItsEntry", L"10.0.0.7", L"", L"10.0.0.7", L"10.0.0.7"},
        CompletionCase{"AddressAtTheStartOfTheHost", L"10.0.0.7::RT::", L"", L"10.0.0.7",
                       L"10.0.0.7"},
        CompletionCase{"NoHostNoTargetTakesTheFirst", nullptr, L"", L"10.0.0.5", L""},
        CompletionCase{"NoHostTakesTheTargetsEntry", nullptr, L"10.0.0.7", L"10.0.0.7",
                       L"10.0.0.7"},
        CompletionCase{"UnknownHostFallsBackToTheTarget", L"10.0.0.9", L"10.0.0.7", L"10.0.0.7",
                       L"10.0.0.7"}),
    [](const testing::TestParamInfo<CompletionCase>& info) { return info.param.name; });
// clang-format on

TEST_F(BindTest, ACompletionWithAnObjectButNoTypeRecordsNothing) {
    MakeCore();
    CkwComPtr<IUnknown> object;
    object.Attach(new ItemObject());
    CKWIM cleared;
    cleared.primary = Id(0x701);
    cleared.secondary = GUID_NULL;
    // The object is valid, so the refusal is due to the missing type.
    EXPECT_EQ(core_->ResolveKWIM(&cleared, true, object), E_FAIL);
    CKWIM again = Moniker(0x701, nullptr, GUID_NULL);
    EXPECT_EQ(Orv()->CompleteKWIM(&again), S_OK);
    // The second lookup succeeds but finds no entry to take a host from, just like an ID never
    // seen before.
    EXPECT_EQ(again.host, nullptr) << "nothing was recorded";
    vxClearKWIM(&again);
}

// A job that binds through the core on the worker and reports where it ran.
struct BindingJob : IvxAsyncJob {
    // Used without a reference of its own, so the core must outlive the job's run.
    IvxOrv8* core = nullptr;
    std::atomic<ULONG> refs{1};
    // Starts as a failure, so a job that never ran cannot pass for a successful bind.
    HRESULT bound = E_FAIL;
    HRESULT QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    // Never deletes: the job lives on the test's stack, and the test reads the count at the end.
    ULONG Release() override { return --refs; }
    HRESULT Reserved3() override { return E_NOTIMPL; }
    HRESULT DoWorkNonUI(BOOL* needCompletionOnUI) override {
        CKWIM k = Moniker(7);
        IUnknown* out = nullptr;
        bound = core->BindToItem(&k, &out);
        vxClearKWIM(&k);
        // Releases on the worker. The item stays in the core's cache until the core ends.
        if (out != nullptr) {
            out->Release();
        }
        *needCompletionOnUI = 0;
        // Also becomes the result that a waiting ExecuteAsyncJob returns.
        return bound;
    }
    HRESULT Cancel() override { return S_OK; }
};

TEST_F(BindTest, JobsRunOnTheCoresWorkers) {
    Behaviour fine;
    fine.primaryResult = S_OK;
    Register("p.so", 1, fine);
    MakeCore();
    BindingJob job;
    job.core = Orv();
    EXPECT_EQ(Orv()->ExecuteAsyncJob(&job, 1, "bind"), S_OK);
    // Safe to read without a lock because the call above waited for the job to finish.
    EXPECT_EQ(job.bound, S_OK);
    EXPECT_EQ(Orv()->ExecuteAsyncJob(nullptr, 1, "none"), E_POINTER);
    // The worker lets go of the job after the waiter wakes: the core's end
    // waits for it, before the job goes.
    EXPECT_EQ(Orv()->Release(), 0u);
    core_ = nullptr;
    // Only the test's reference is left once the core and its workers have ended.
    EXPECT_EQ(job.refs, 1u);
}

TEST_F(BindTest, FilterQueriesNeedAQueryObject) {
    MakeCore();
    IUnknown* result = kwtest::Poison<IUnknown>();
    EXPECT_EQ(Orv()->QueryByFilterText(L"CAT=Device", nullptr), E_POINTER);
    // Without a query object the text is refused, and the poisoned result is cleared.
    EXPECT_EQ(Orv()->QueryByFilterText(L"CAT=Device", &result), E_FAIL);
    EXPECT_EQ(result, nullptr);
}

TEST_F(BindTest, ThreadsBindRebindPurgeAndReleaseAtOnce) {
    Behaviour primary;
    primary.primaryResult = S_OK;
    primary.bindable = true;
    // Each of the five items reports this same alias, so the threads also compete for one shared
    // alias entry.
    primary.aliases = {itemkit::Moniker{Id(0x500), kItemType, 0, L""}};
    // Goes back into the core from inside a bind while other threads bind, which would expose a
    // lock held across the provider call.
    primary.duringBindPrimary = [](IvxOrv* core) {
        GUID* ids = nullptr;
        ULONG n = 0;
        static_cast<IvxOrv8*>(core)->GetProviderIDs(&ids, &n);
        kwTaskMemFree(ids);
    };
    Behaviour secondary;
    secondary.primaryMade = Behaviour::Made::Nothing;
    secondary.secondaryResults = {S_OK, S_OK};
    Register("p.so", 1, primary);
    Register("s.so", 2, secondary);
    MakeCore();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i) {
                // Cycles through IDs 1 to 5, shifted by thread: in round 3, thread 0 binds 4 and
                // thread 1 binds 5. The threads overlap on the same items without moving in step.
                const uint32_t id = static_cast<uint32_t>(1 + (i + t) % 5);
                CkwComPtr<IUnknown> bound = Bind(Moniker(id));
                CKWIM k = Moniker(id);
                if (i % 3 == 0) {
                    Orv()->ReBindItem(&k);
                }
                // Each thread purges in different rounds: thread 0 in 0, 7, 14 and so on, thread 3
                // in 3, 10, 17.
                if (i % 7 == t) {
                    core_->PurgeRemovedItem(&k);
                }
                vxClearKWIM(&k);
                // Only non-null is checked. Another thread may have purged the item meanwhile, so
                // two binds of one ID need not give the same object.
                EXPECT_TRUE(bound);
            }
        });
    }
    for (std::thread& t : threads) {
        // All threads must end before the behaviours and the core go. TearDown then checks that no
        // item was leaked or kept.
        t.join();
    }
}

// The monikers an item's enumerator hands out, in order.
std::vector<CKWIM> Listed(IUnknown* bound, HRESULT (IvxItemUI3::*method)(IEnumKWIM**)) {
    std::vector<CKWIM> listed;
    CkwComPtr<IvxItemUI3> item;
    item.Attach(CkwComQI<IvxItemUI3>(IID_IvxItemUI3, bound));
    IEnumKWIM* enumerator = nullptr;
    // The method is passed as a member pointer, so this helper serves both GetParents and
    // GetChildren.
    EXPECT_EQ((item.Get()->*method)(&enumerator), S_OK);
    CKWIM k;
    ULONG fetched = 0;
    // The null check keeps a failed call from crashing here; the caller then sees an empty list.
    while (enumerator != nullptr && enumerator->Next(1, &k, &fetched) == S_OK) {
        listed.push_back(k);
    }
    if (enumerator != nullptr) {
        enumerator->Release();
    }
    return listed;
}

// A parent that is an alias comes back as its item's own moniker; a parent
// the core has not bound is bound on the way, so binding it later is a
// cache hit.
TEST_F(BindTest, ParentsAreCanonicalAndBoundOnTheWay) {
    Behaviour aliased;
    aliased.primaryResult = S_OK;
    aliased.bindable = true;
    aliased.aliases = {itemkit::Moniker{Id(71), kItemType, 0, L""}};
    const std::string name = Register("p.so", 1, aliased);
    MakeCore();
    // Makes the core know 71 as an alias of 70 before any item names 71 as its parent.
    CkwComPtr<IUnknown> z = Bind(Moniker(70));
    ASSERT_TRUE(z);

    Behaviour child;
    child.primaryResult = S_OK;
    child.parents = {itemkit::Moniker{Id(80), kItemType, 0, L""},
                     itemkit::Moniker{Id(71), kItemType, 0, L""}};
    // Changes the same module for the binds that follow: item 7 reports parents, and no longer the
    // alias.
    itemkit::Configure(P(name), child);
    CkwComPtr<IUnknown> item = Bind(Moniker(7));
    ASSERT_TRUE(item);
    const std::vector<CKWIM> parents = Listed(item.Get(), &IvxItemUI3::GetParents);
    ASSERT_EQ(parents.size(), 2u);
    // The provider named 80 before 71, yet 70 comes before 80 in the result, so callers must not
    // count on the provider's order.
    EXPECT_EQ(parents[0].primary, Id(70)) << "the alias became its item's moniker";
    EXPECT_EQ(parents[1].primary, Id(80));

    const auto binds = [&] {
        const std::vector<std::string> events = itemkit::EventsOf(name);
        return std::count(events.begin(), events.end(), "primary ");
    };
    // Taken after the parents were listed, so it already includes the request for 80 made on the
    // way.
    const auto before = binds();
    EXPECT_TRUE(Bind(Moniker(80)));
    EXPECT_EQ(binds(), before) << "the parent was bound while it was canonicalised";
}

// Children are completed by the core: a well-known ID without a type gets
// the well-known-object type.
TEST_F(BindTest, ChildrenAreCompletedByTheCore) {
    // {09CA0DD2-DDB8-11D3-80B3-0050DA649D5A}: one of the well-known IDs.
    const GUID wellKnown = {
        0x09CA0DD2, 0xDDB8, 0x11D3, {0x80, 0xB3, 0x00, 0x50, 0xDA, 0x64, 0x9D, 0x5A}};
    Behaviour parent;
    parent.primaryResult = S_OK;
    // The first child has a type and must come back unchanged; the second has none, so the core
    // has to fill it in.
    parent.children = {itemkit::Moniker{Id(90), kItemType, 0, L""},
                       itemkit::Moniker{wellKnown, GUID_NULL, 0, L""}};
    Register("p.so", 1, parent);
    MakeCore();
    CkwComPtr<IUnknown> item = Bind(Moniker(7));
    ASSERT_TRUE(item);
    const std::vector<CKWIM> children = Listed(item.Get(), &IvxItemUI3::GetChildren);
    // Stops the test on a wrong size, since the elements are read by index below.
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0].primary, Id(90));
    EXPECT_EQ(children[0].secondary, kItemType);
    EXPECT_EQ(children[1].primary, wellKnown);
    // The provider gave GUID_NULL here, so this type was added by the core.
    EXPECT_EQ(children[1].secondary, vxWellKnownObjectTypeGUID);
}

}  // namespace
