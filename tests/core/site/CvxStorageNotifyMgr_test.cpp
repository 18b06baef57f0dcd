// Tests of the storage-event relay, driven directly as a configuration store
// would: how each event is passed on, connection events, removal by
// identity, and attaching to and detaching from event sources.
#include "core/site/CvxStorageNotifyMgr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CoreTestObjects.h"
#include "core/CvxOrv.h"

namespace {

using kwtest::Call;
using kwtest::CallLog;
using kwtest::EventSource;
using kwtest::RecordingListener;
using kwtest::StoreObject;

class RelayTest : public ::testing::Test {
protected:
    void SetUp() override {
        relay_ = CKWComObject<CvxStorageNotifyMgr>::CreateInstanceOrThrow();
        relay_->SetOwner(kOwner);
    }
    void TearDown() override {
        if (relay_ != nullptr) {
            EXPECT_EQ(Storage()->Release(), 0u);
        }
    }
    IvxsStorageObserver* Storage() const { return relay_; }
    IvxsConnectionObserver* Connection() const { return relay_; }

    // Any address will do: the relay only passes it on.
    CvxOrv* const kOwner = reinterpret_cast<CvxOrv*>(uintptr_t{0x1234560});
    const std::string kOwnerText = std::to_string(uintptr_t{0x1234560});
    CvxStorageNotifyMgr* relay_ = nullptr;
};

TEST_F(RelayTest, WithoutObserversEveryEventAnswersSOK) {
    StoreObject object(kwtest::TestGuid(1));
    EXPECT_EQ(Storage()->StorageObserverMethod3(1), S_OK);
    EXPECT_EQ(Storage()->StorageObserverMethod4(1), S_OK);
    EXPECT_EQ(Storage()->StorageObserverMethod5(), S_OK);
    EXPECT_EQ(Storage()->StorageObserverMethod6(1, &object), S_OK);
    EXPECT_EQ(Storage()->StorageObserverMethod7(1, kwtest::TestGuid(2), 3), S_OK);
    EXPECT_EQ(Storage()->StorageObserverMethod8(1, &object, 2, 3), S_OK);
    EXPECT_EQ(Storage()->StorageObserverMethod9(), S_OK);
    EXPECT_EQ(Connection()->ConnectionObserverMethod3(1), S_OK);
    EXPECT_EQ(Connection()->ConnectionObserverMethod4(1), S_OK);
    EXPECT_EQ(object.refs, 0);
}

TEST_F(RelayTest, EachStorageEventBecomesItsChangeNotice) {
    RecordingListener observer;
    relay_->AddObserver(&observer);
    StoreObject object(kwtest::TestGuid(9));
    const std::string id9 = kwtest::GuidText(kwtest::TestGuid(9));
    const std::string id4 = kwtest::GuidText(kwtest::TestGuid(4));
    observer.answer = E_FAIL;  // not looked at
    EXPECT_EQ(Storage()->StorageObserverMethod3(11), S_OK);
    EXPECT_EQ(Storage()->StorageObserverMethod4(12), S_OK);
    EXPECT_EQ(Storage()->StorageObserverMethod5(), S_OK);
    EXPECT_EQ(Storage()->StorageObserverMethod6(77, &object), S_OK);
    EXPECT_EQ(Storage()->StorageObserverMethod7(77, kwtest::TestGuid(4), 13), S_OK);
    EXPECT_EQ(Storage()->StorageObserverMethod8(77, &object, 14, 15), S_OK);
    EXPECT_EQ(Storage()->StorageObserverMethod9(), S_OK);
    // The leading word of 6 to 8 is dropped; the owner takes its place.
    const std::vector<Call> expected = {
        {"Notify3", "11"},
        {"Notify4", "12"},
        {"NotifyID5", kOwnerText + " " + id9},
        {"NotifyIDRemoved", kOwnerText + " " + id4 + " 13"},
        {"NotifyID7", kOwnerText + " " + id9 + " 14 15"},
    };
    EXPECT_EQ(observer.log.Calls(), expected);
    relay_->RemoveObserver(&observer);
    EXPECT_EQ(observer.refs, 0);
}

TEST_F(RelayTest, AnObjectWithoutAnIdEndsItsEventsSilently) {
    RecordingListener observer;
    relay_->AddObserver(&observer);
    StoreObject object(kwtest::TestGuid(1), E_ACCESSDENIED);
    EXPECT_EQ(Storage()->StorageObserverMethod6(0, &object), S_OK);
    EXPECT_EQ(Storage()->StorageObserverMethod8(0, &object, 1, 2), S_OK);
    EXPECT_TRUE(observer.log.Calls().empty());
    relay_->RemoveObserver(&observer);
}

TEST_F(RelayTest, ConnectionEventsReachOnlyObserversThatAnswerForThem) {
    RecordingListener plain(false);
    RecordingListener connected(true);
    relay_->AddObserver(&plain);
    relay_->AddObserver(&connected);
    EXPECT_EQ(Connection()->ConnectionObserverMethod3(5), S_OK);
    EXPECT_EQ(Connection()->ConnectionObserverMethod4(6), S_OK);
    EXPECT_EQ(Storage()->StorageObserverMethod3(7), S_OK);
    EXPECT_EQ(plain.log.Calls(), (std::vector<Call>{{"Notify3", "7"}}));
    EXPECT_EQ(connected.log.Calls(),
              (std::vector<Call>{{"Connection3", "5"}, {"Connection4", "6"}, {"Notify3", "7"}}));
    EXPECT_EQ(connected.refs, 1);  // the query's reference went back
    relay_->RemoveObserver(&plain);
    relay_->RemoveObserver(&connected);
}

TEST_F(RelayTest, RemovalFindsTheObserverThroughAnyOfItsInterfaces) {
    RecordingListener observer(true);
    RecordingListener stranger;
    relay_->AddObserver(&observer);
    relay_->AddObserver(&observer);
    EXPECT_EQ(relay_->RemoveObserver(&stranger), S_OK);
    EXPECT_EQ(observer.refs, 2);
    // Another interface pointer of the same object, as a host might pass it.
    auto* other =
        reinterpret_cast<IvxChangeNotify*>(static_cast<IvxsConnectionObserver*>(&observer));
    ASSERT_NE(static_cast<void*>(other),
              static_cast<void*>(static_cast<IvxChangeNotify*>(&observer)));
    EXPECT_EQ(relay_->RemoveObserver(other), S_OK);
    EXPECT_EQ(observer.refs, 1);
    Storage()->StorageObserverMethod3(1);
    EXPECT_EQ(observer.log.Count("Notify3"), 1u);  // one entry is left
    relay_->RemoveObserver(&observer);
    EXPECT_EQ(observer.refs, 0);
}

TEST_F(RelayTest, AnObserverAddedDuringAnEventMissesItAndOneRemovedStillHearsIt) {
    RecordingListener first;
    RecordingListener second;
    RecordingListener late;
    first.onCall = [&](const std::string&) {
        relay_->RemoveObserver(&second);
        relay_->AddObserver(&late);
    };
    relay_->AddObserver(&first);
    relay_->AddObserver(&second);
    Storage()->StorageObserverMethod4(1);
    EXPECT_EQ(second.log.Count("Notify4"), 1u);
    EXPECT_EQ(late.log.Count("Notify4"), 0u);
    EXPECT_EQ(second.refs, 0);
    first.onCall = nullptr;
    relay_->RemoveObserver(&first);
    relay_->RemoveObserver(&late);
}

TEST_F(RelayTest, ConnectKeepsOnlySourcesThatAcceptedTheRelay) {
    CallLog log;
    EventSource accepting("a", &log);
    EventSource refusing("b", &log);
    refusing.attach = E_ACCESSDENIED;
    EXPECT_EQ(relay_->Connect(&accepting), S_OK);
    EXPECT_EQ(relay_->Connect(&refusing), E_ACCESSDENIED);
    EXPECT_EQ(accepting.observerSeen, Storage());
    EXPECT_EQ(accepting.refs, 1);
    EXPECT_EQ(refusing.refs, 0);
    const std::string null = kwtest::GuidText(GUID_NULL);
    EXPECT_EQ(log.Calls(),
              (std::vector<Call>{{"a.Attach", "0 " + null}, {"b.Attach", "0 " + null}}));
    relay_->DisconnectAll();
    EXPECT_EQ(accepting.refs, 0);
}

TEST_F(RelayTest, DisconnectAllDetachesEverySourceInOrder) {
    CallLog log;
    EventSource a("a", &log);
    EventSource b("b", &log);
    relay_->DisconnectAll();  // nothing to do
    relay_->Connect(&a);
    relay_->Connect(&b);
    log.Clear();
    relay_->DisconnectAll();
    EXPECT_EQ(log.Calls(), (std::vector<Call>{{"a.Detach", ""}, {"b.Detach", ""}}));
    EXPECT_EQ(a.refs, 0);
    EXPECT_EQ(b.refs, 0);
    relay_->DisconnectAll();
    EXPECT_EQ(log.Calls().size(), 2u);
}

TEST_F(RelayTest, DisconnectAnswersForTheSourceItFound) {
    CallLog log;
    EventSource a("a", &log);
    EventSource b("b", &log);
    a.detach = E_UNEXPECTED;
    relay_->Connect(&a);
    EXPECT_EQ(relay_->Disconnect(&b), S_OK);  // never attached: not called
    EXPECT_EQ(relay_->Disconnect(&a), E_UNEXPECTED);
    EXPECT_EQ(a.refs, 0);
    EXPECT_EQ(log.Count("b.Detach"), 0u);
    EXPECT_EQ(log.Count("a.NeverCalledSlot"), 0u);
}

TEST_F(RelayTest, SourcesAndObserversGoWithTheRelay) {
    CallLog log;
    EventSource source("s", &log);
    RecordingListener observer;
    relay_->Connect(&source);
    relay_->AddObserver(&observer);
    EXPECT_EQ(Storage()->Release(), 0u);
    relay_ = nullptr;
    EXPECT_EQ(source.refs, 0);
    EXPECT_EQ(observer.refs, 0);
}

// The relay of a core passes that core as the owner, and the core's change
// notifier is its first observer; what the host adds comes after it.
TEST(CoreRelayTest, TheCoreIsTheOwnerAndItsObserversFollowTheNotifier) {
    CvxOrv* core = CvxOrv::CreateInstance(true, false, nullptr);
    RecordingListener observer;
    IvxOrv8* orv = core;
    EXPECT_EQ(orv->AddStorageObserver(nullptr, GUID_NULL, 0), E_POINTER);
    EXPECT_EQ(orv->RemoveStorageObserver(nullptr), E_POINTER);
    ASSERT_EQ(orv->AddStorageObserver(&observer, kwtest::TestGuid(1), 5), S_OK);
    CvxStorageNotifyMgr* relay = core->GetStorageNotify();
    StoreObject object(kwtest::TestGuid(3));
    relay->StorageObserverMethod6(0, &object);
    const std::string owner = std::to_string(reinterpret_cast<uintptr_t>(core));
    EXPECT_EQ(
        observer.log.Calls(),
        (std::vector<Call>{{"NotifyID5", owner + " " + kwtest::GuidText(kwtest::TestGuid(3))}}));
    ASSERT_EQ(orv->RemoveStorageObserver(&observer), S_OK);
    EXPECT_EQ(observer.refs, 0);

    // An observer the host never removed stays with the relay until the core
    // lets the relay go; a source the relay is attached to is detached.
    orv->AddStorageObserver(&observer, GUID_NULL, 0);
    CallLog log;
    EventSource source("s", &log);
    ASSERT_EQ(relay->Connect(&source), S_OK);
    EXPECT_EQ(orv->Release(), 0u);
    EXPECT_EQ(observer.refs, 0);
    EXPECT_EQ(source.refs, 0);
    EXPECT_EQ(log.Count("s.Detach"), 1u);
}

}  // namespace
