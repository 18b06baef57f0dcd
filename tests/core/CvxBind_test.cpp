// Tests of the bind record: true aggregation of the item object, requests
// it refuses, completion notices, its end, a record that outlives its core,
// and the real aggregate inside a record.
#include "core/CvxBind.h"

#include <gtest/gtest.h>

#include "ComTestSupport.h"
#include "CoreTestObjects.h"
#include "CvxOrvTestAccess.h"
#include "ScriptedMember.h"
#include "TestSupport.h"
#include "core/CvxOrv.h"

namespace {

using kwtest::ItemState;
using kwtest::RefCountOf;

// A record around a TestItem, without a core.
class BindTest : public ::testing::Test {
protected:
    // The record arrives with one reference, which the fixture owns and gives back in TearDown.
    void SetUp() override { bind_ = CvxOrvTestAccess::MakeBound(nullptr, &state_); }
    void TearDown() override {
        if (bind_ != nullptr) {
            // A count other than zero means the test leaked or over-released a reference. A test
            // that ends the record itself must set bind_ to null first.
            EXPECT_EQ(Unknown()->Release(), 0u);
        }
        // The item has to be gone along with its record, whichever of the two ended it.
        EXPECT_EQ(state_.alive, 0);
    }
    IUnknown* Unknown() const { return bind_; }

    ItemState state_;
    CvxBind* bind_ = nullptr;
};

TEST_F(BindTest, IUnknownIsTheRecordItself) {
    void* out = kwtest::Poison<void>();
    ASSERT_EQ(Unknown()->QueryInterface(IID_IUnknown, &out), S_OK);
    EXPECT_EQ(out, Unknown());
    // GetUnknown adds no reference: only the one from QueryInterface is given back below, and
    // TearDown still expects the count to reach zero.
    EXPECT_EQ(bind_->GetUnknown(), Unknown());
    Unknown()->Release();
}

TEST_F(BindTest, ItemInterfacesAreTheItemsAndCountOnTheRecord) {
    IvxItemUI* ui = nullptr;
    ASSERT_EQ(Unknown()->QueryInterface(IID_IvxItemUI, reinterpret_cast<void**>(&ui)), S_OK);
    // The pointer belongs to the inner item, not to the record, yet its AddRef and Release must
    // move the record's count. The count goes 1, 2 with the query, 3 with AddRef and back to 2.
    EXPECT_NE(static_cast<void*>(ui), static_cast<void*>(Unknown()));
    EXPECT_EQ(RefCountOf(Unknown()), 2u);
    ui->AddRef();
    EXPECT_EQ(RefCountOf(Unknown()), 3u);
    ui->Release();
    // The item's IUnknown leads back to the record: one identity.
    void* identity = nullptr;
    ASSERT_EQ(ui->QueryInterface(IID_IUnknown, &identity), S_OK);
    EXPECT_EQ(identity, Unknown());
    static_cast<IUnknown*>(identity)->Release();
    OLECHAR* name = nullptr;
    EXPECT_EQ(ui->GetName(&name), S_OK);
    ui->Release();
    EXPECT_EQ(RefCountOf(Unknown()), 1u);
}

TEST_F(BindTest, ARefusalComesBackAsTheItemGaveIt) {
    state_.refusal = E_ACCESSDENIED;
    // The slot starts out non-null, so a null afterwards can only have been written by the failing
    // call.
    void* out = kwtest::Poison<void>();
    // The item's own error code has to come through; it must not be flattened to E_NOINTERFACE,
    // which is what an unknown interface gets below.
    EXPECT_EQ(Unknown()->QueryInterface(IID_IvxItemUI4, &out), E_ACCESSDENIED);
    EXPECT_EQ(out, nullptr);
    const IID unknown = {0x12345678, 0, 0, {0, 0, 0, 0, 0, 0, 0, 9}};
    out = kwtest::Poison<void>();
    EXPECT_EQ(Unknown()->QueryInterface(unknown, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(Unknown()->QueryInterface(IID_IvxItemUI, nullptr), E_POINTER);
}

TEST(BindWithoutItemTest, AnswersOnlyIUnknown) {
    // Creation hands over one reference, which the final Release of the test returns.
    CvxBind* bind = CKWComObject<CvxBind>::CreateInstanceOrThrow();
    IUnknown* unknown = bind;
    void* out = kwtest::Poison<void>();
    EXPECT_EQ(unknown->QueryInterface(IID_IvxItemUI, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    // With no item there is nobody to tell, and that counts as success.
    EXPECT_EQ(bind->NotifyBindingComplete(), S_OK);
    EXPECT_EQ(bind->NotifyReBindingComplete(), S_OK);
    EXPECT_EQ(bind->GetPrimaryObject(), nullptr);
    EXPECT_EQ(bind->GetAggregate(), nullptr);
    EXPECT_EQ(unknown->Release(), 0u);
}

TEST_F(BindTest, CompletionNoticesReachTheirOwnSlots) {
    // Only the binding notice is set to fail, so the different results show that the two notices
    // do not end up in the same method of the item.
    state_.bindingAnswer = E_FAIL;
    EXPECT_EQ(bind_->NotifyBindingComplete(), E_FAIL);
    EXPECT_EQ(bind_->NotifyReBindingComplete(), S_OK);
    EXPECT_EQ(state_.log.Count("BindingComplete"), 1u);
    EXPECT_EQ(state_.log.Count("ReBindingComplete"), 1u);
    // References to the item's interfaces count on the record, so one kept after a notice would
    // stop the record from ever ending.
    EXPECT_EQ(RefCountOf(Unknown()), 1u);
}

TEST_F(BindTest, ThePrimaryObjectComesWithAReferenceAndGoesWithTheRecord) {
    ItemState primaryState;
    // A second record serves as the primary object because its state shows exactly when it ends.
    CvxBind* primary = CvxOrvTestAccess::MakeBound(nullptr, &primaryState);
    IUnknown* primaryUnknown = primary;
    bind_->SetPrimaryObject(nullptr, primaryUnknown);
    EXPECT_EQ(RefCountOf(primaryUnknown), 2u);
    IUnknown* got = bind_->GetPrimaryObject();
    EXPECT_EQ(got, primaryUnknown);
    // The count is now 3: the test's own, the one bind_ holds and the one just handed out, which
    // the caller must release.
    EXPECT_EQ(RefCountOf(primaryUnknown), 3u);
    got->Release();
    primaryUnknown->Release();
    // Both of the test's references are gone, so only bind_ keeps the primary object alive.
    EXPECT_EQ(primaryState.alive, 1);
    EXPECT_EQ(Unknown()->Release(), 0u);
    // The record has ended, and TearDown must not release it again.
    bind_ = nullptr;
    EXPECT_EQ(primaryState.alive, 0);
}

// Records of a live core: their end drops their cache entries.
class CoreBindTest : public ::testing::Test {
protected:
    void SetUp() override { core_ = CvxOrv::CreateInstance(true, false, nullptr); }
    void TearDown() override {
        if (core_ != nullptr) {
            // A reference to the core left behind by a test or a record shows up here.
            EXPECT_EQ(Orv()->Release(), 0u);
        }
    }
    IvxOrv8* Orv() const { return core_; }
    CvxOrv* core_ = nullptr;
};

TEST_F(CoreBindTest, TheLastReferenceDropsEveryCacheEntryOfTheRecord) {
    ItemState state;
    state.own.primary = kwtest::TestGuid(1);
    CKWIM alias;
    alias.primary = kwtest::TestGuid(2);
    CvxBind* bind = CvxOrvTestAccess::MakeBound(core_, &state);
    IUnknown* host = bind;
    host->AddRef();  // the host's own reference
    CvxOrvTestAccess::Cache(core_, state.own, bind);
    CvxOrvTestAccess::Alias(core_, state.own, alias);
    // The item's own key and the alias are separate entries that lead to the same record.
    EXPECT_EQ(CvxOrvTestAccess::CacheSize(core_), 2u);
    // One of the three is the host's. The other two are the cache's, among them the one the record
    // was created with.
    EXPECT_EQ(RefCountOf(host), 3u);
    // The host lets go: the cache keeps the item.
    host->Release();
    EXPECT_EQ(state.alive, 1);
    // An item-removed notice releases both of the cache's references: the
    // record ends and takes its entries with it.
    IvxChangeNotify2* notify = nullptr;
    ASSERT_EQ(Orv()->QueryChangeNotify(&notify), S_OK);
    // The notice names only the item's own key, yet the alias has to disappear as well, or it
    // would point to a record that has ended.
    notify->NotifyKWIMRemoved(&state.own);
    // The notify interface has to be given back, or the core's count would not reach zero in
    // TearDown.
    notify->Release();
    EXPECT_EQ(state.alive, 0);
    EXPECT_EQ(CvxOrvTestAccess::CacheSize(core_), 0u);
    // An item dropped by the notice must not be left marked as released.
    EXPECT_FALSE(CvxOrvTestAccess::IsReleased(core_, state.own));
}

TEST_F(CoreBindTest, ARecordThatOutlivesItsCoreEndsWithoutIt) {
    ItemState state;
    state.own.primary = kwtest::TestGuid(1);
    CvxBind* bind = CvxOrvTestAccess::MakeBound(core_, &state);
    IUnknown* host = bind;
    host->AddRef();
    CvxOrvTestAccess::Cache(core_, state.own, bind);
    // The core ends although a record still exists, so a record holds no counted reference to its
    // core.
    EXPECT_EQ(Orv()->Release(), 0u);
    // TearDown skips its own release once this is null.
    core_ = nullptr;
    // The core's end let its reference go and detached the record.
    EXPECT_EQ(RefCountOf(host), 1u);
    EXPECT_EQ(state.alive, 1);
    EXPECT_EQ(host->Release(), 0u);  // would reach the freed core otherwise
    EXPECT_EQ(state.alive, 0);
}

}  // namespace

namespace {

using aggtest::ScriptedMember;

class AggregateInRecordTest : public aggtest::AggregateTest {};

// The aggregate inside the item's real bind record: references count on the
// record, a failed request through the record's IUnknown asks each member
// once and through an aggregate interface twice, the record's notice reaches
// the members, and the record's end ends the aggregate.
TEST_F(AggregateInRecordTest, InsideTheItemsBindRecord) {
    CKWComObject<CvxBind>* bind = CKWComObject<CvxBind>::CreateInstanceOrThrow();
    IUnknown* inner = nullptr;
    CvxAggregateItemUI* item =
        CKWComPolyObject<CvxAggregateItemUI>::CreateInstance(bind->GetUnknown(), &inner);
    CKWIM empty;
    item->Init(&owner, &empty);
    auto* a = new ScriptedMember("A", log, 5, aggtest::kAllSiblings);
    item->AddItemUI(static_cast<IvxItemUI5*>(a));
    a->Release();
    bind->SetItem(inner, item);
    inner->Release();

    const GUID nobody = {0x5, 0x6, 0x7, {8, 9, 10, 11, 12, 13, 14, 15}};
    void* out = nullptr;
    int before = a->queries;
    EXPECT_EQ(bind->GetUnknown()->QueryInterface(nobody, &out), E_NOINTERFACE);
    EXPECT_EQ(a->queries - before, 1);
    IvxItemUI* ui = nullptr;
    ASSERT_EQ(bind->GetUnknown()->QueryInterface(IID_IvxItemUI, reinterpret_cast<void**>(&ui)),
              S_OK);
    EXPECT_EQ(kwtest::RefCountOf(bind->GetUnknown()), 2u);
    before = a->queries;
    EXPECT_EQ(ui->QueryInterface(nobody, &out), E_NOINTERFACE);
    EXPECT_EQ(a->queries - before, 2);
    ui->Release();

    EXPECT_EQ(bind->NotifyBindingComplete(), S_OK);
    EXPECT_EQ(log.Callers("BindingComplete"), (std::vector<std::string>{"A"}));
    bind->GetUnknown()->Release();
    EXPECT_EQ(log.Callers("Destroyed"), (std::vector<std::string>{"A"}));
}

}  // namespace
