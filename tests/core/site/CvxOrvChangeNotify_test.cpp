// Tests of the change notifier: relays to every listener in order, the
// snapshot a relay works on, vxsID notices, the item-removed purge and a
// notifier that outlives its core.
// kw-test-labels: threaded
#include "core/site/CvxOrvChangeNotify.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ComTestSupport.h"
#include "CoreTestObjects.h"
#include "CvxOrvTestAccess.h"
#include "TestSupport.h"
#include "core/CvxOrv.h"

namespace {

using kwtest::Call;
using kwtest::RecordingListener;

// Runs a notifier that belongs to no core. It starts with one reference, and TearDown expects that
// to be the last, so a reference leaked by any test of this fixture shows up as a non-zero count.
class NotifierTest : public ::testing::Test {
protected:
    void SetUp() override { notifier_ = CKWComObject<CvxOrvChangeNotify>::CreateInstanceOrThrow(); }
    void TearDown() override {
        // Null when a test has already released the notifier itself to watch its destruction.
        if (notifier_ != nullptr) {
            EXPECT_EQ(notifier_->Release(), 0u);
        }
    }

    CvxOrvChangeNotify* notifier_ = nullptr;
};

TEST_F(NotifierTest, AnswersBothInterfacesWithOnePointer) {
    void* first = nullptr;
    void* second = nullptr;
    ASSERT_EQ(notifier_->QueryInterface(IID_IvxChangeNotify, &first), S_OK);
    ASSERT_EQ(notifier_->QueryInterface(IID_IvxChangeNotify2, &second), S_OK);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, static_cast<IvxChangeNotify2*>(notifier_));
    // Each successful query added a reference; both must go back or the count check in TearDown
    // fails.
    static_cast<IUnknown*>(first)->Release();
    static_cast<IUnknown*>(second)->Release();
}

TEST_F(NotifierTest, EveryListenerGetsEveryNoticeInOrderOfAddition) {
    RecordingListener a;
    RecordingListener b;
    notifier_->AddListener(&a);
    notifier_->AddListener(&b);
    CKWIM k;
    k.primary = kwtest::TestGuid(7);
    // The first listener answers E_FAIL, yet the notices below return S_OK and the second listener
    // still receives all four.
    a.answer = E_FAIL;  // failures are not looked at
    EXPECT_EQ(notifier_->Notify3(3), S_OK);
    EXPECT_EQ(notifier_->Notify4(4), S_OK);
    EXPECT_EQ(notifier_->NotifyKWIM8(&k), S_OK);
    EXPECT_EQ(notifier_->NotifyKWIM10(&k, 5, 6), S_OK);
    const std::vector<Call> expected = {
        {"Notify3", "3"},
        {"Notify4", "4"},
        {"NotifyKWIM8", kwtest::MonikerText(&k)},
        {"NotifyKWIM10", kwtest::MonikerText(&k) + " 5 6"},
    };
    EXPECT_EQ(a.log.Calls(), expected);
    EXPECT_EQ(b.log.Calls(), expected);
    // The count holds only what others took: one reference for the single entry in the list, and
    // none left over from the four relays.
    EXPECT_EQ(a.refs, 1);
    notifier_->RemoveListener(&a);
    notifier_->RemoveListener(&b);
    EXPECT_EQ(a.refs, 0);
    EXPECT_EQ(b.refs, 0);
}

TEST_F(NotifierTest, ADuplicateIsCalledTwiceAndRemovedOnce) {
    RecordingListener a;
    RecordingListener never;
    notifier_->AddListener(&a);
    notifier_->AddListener(&a);
    EXPECT_EQ(a.refs, 2);
    notifier_->Notify3(1);
    EXPECT_EQ(a.log.Count("Notify3"), 2u);
    // Removal takes out one entry, not every entry of that listener: two references become one,
    // and the next notice arrives once.
    EXPECT_EQ(notifier_->RemoveListener(&a), S_OK);
    // Removing a listener that was never added is a success that touches nothing, as its count of
    // 0 shows.
    EXPECT_EQ(notifier_->RemoveListener(&never), S_OK);
    EXPECT_EQ(never.refs, 0);
    a.log.Clear();
    notifier_->Notify3(1);
    EXPECT_EQ(a.log.Count("Notify3"), 1u);
    notifier_->RemoveListener(&a);
    EXPECT_EQ(a.refs, 0);
}

TEST_F(NotifierTest, AListenerRemovedDuringARelayIsStillCalledInIt) {
    RecordingListener a;
    RecordingListener b;
    RecordingListener late;
    // Runs inside the relay. The relay walks a copy [a, b] while the real list becomes [a, late],
    // so b is still called and late is not; the next notice goes to a and late.
    a.onCall = [&](const std::string&) {
        notifier_->RemoveListener(&b);
        notifier_->AddListener(&late);
    };
    notifier_->AddListener(&a);
    notifier_->AddListener(&b);
    notifier_->Notify3(1);
    EXPECT_EQ(b.log.Count("Notify3"), 1u);
    EXPECT_EQ(late.log.Count("Notify3"), 0u);  // added during the relay
    EXPECT_EQ(b.refs, 0);                      // the snapshot let go of it
    // Cleared so that the second relay does not add late once more.
    a.onCall = nullptr;
    notifier_->Notify3(2);
    EXPECT_EQ(b.log.Count("Notify3"), 1u);
    EXPECT_EQ(late.log.Count("Notify3"), 1u);
    notifier_->RemoveListener(&a);
    notifier_->RemoveListener(&late);
}

TEST_F(NotifierTest, AThrowingListenerEndsTheRelayAndEveryReferenceComesBack) {
    RecordingListener thrower;
    RecordingListener after;
    thrower.onCall = [](const std::string&) { throw 42; };
    notifier_->AddListener(&thrower);
    notifier_->AddListener(&after);
    // The exception passes through the notifier to the caller. The listener behind the thrower is
    // skipped, and the counts of 1 below show that the relay's own references were dropped while
    // unwinding.
    EXPECT_THROW(notifier_->Notify4(9), int);
    EXPECT_EQ(after.log.Count("Notify4"), 0u);
    EXPECT_EQ(thrower.refs, 1);
    EXPECT_EQ(after.refs, 1);
    notifier_->RemoveListener(&thrower);
    notifier_->RemoveListener(&after);
}

TEST_F(NotifierTest, WithoutACoreIdNoticesFailAndReachNobody) {
    RecordingListener a;
    notifier_->AddListener(&a);
    const vxsID id = kwtest::TestGuid(5);
    // Notices by ID need the core to turn the ID into a moniker, so without one they fail before
    // any listener is called.
    EXPECT_EQ(notifier_->NotifyID5(0, id), E_FAIL);
    EXPECT_EQ(notifier_->NotifyIDRemoved(0, id, 1), E_FAIL);
    EXPECT_EQ(notifier_->NotifyID7(0, id, 1, 2), E_FAIL);
    EXPECT_TRUE(a.log.Calls().empty());
    // A removed item is still passed on; there is no core to purge it.
    CKWIM k;
    EXPECT_EQ(notifier_->NotifyKWIMRemoved(&k), S_OK);
    EXPECT_EQ(a.log.Count("NotifyKWIMRemoved"), 1u);
    notifier_->RemoveListener(&a);
}

TEST_F(NotifierTest, ListenersGoWithTheNotifier) {
    RecordingListener a;
    notifier_->AddListener(&a);
    notifier_->AddListener(&a);
    // The last release destroys the notifier, which must give back one reference per entry, two
    // for the duplicate.
    EXPECT_EQ(notifier_->Release(), 0u);
    notifier_ = nullptr;
    EXPECT_EQ(a.refs, 0);
}

// The notifier of a live core, as providers and the host reach it.
class CoreNotifierTest : public ::testing::Test {
protected:
    void SetUp() override {
        core_ = CvxOrv::CreateInstance(true, false, nullptr);
        ASSERT_EQ(Orv()->QueryChangeNotify(&notify_), S_OK);
    }
    // Gives up the notifier before the core and expects the core's count to reach 0. The null
    // checks serve the tests that release either one themselves.
    void TearDown() override {
        if (notify_ != nullptr) {
            notify_->Release();
        }
        if (core_ != nullptr) {
            EXPECT_EQ(Orv()->Release(), 0u);
        }
    }
    IvxOrv8* Orv() const { return core_; }

    CvxOrv* core_ = nullptr;
    IvxChangeNotify2* notify_ = nullptr;
};

TEST_F(CoreNotifierTest, ARemovedItemIsPurgedOnceAfterTheListenersHeardOfIt) {
    RecordingListener listener;
    kwtest::ItemState state;
    state.own.primary = kwtest::TestGuid(1);
    // Called during the relay, when the cached item must not yet have been told of its removal.
    listener.onCall = [&](const std::string&) {
        EXPECT_EQ(state.log.Count("NotifyRemoveItem"), 0u) << "purged before the relay";
    };
    ASSERT_EQ(Orv()->AddChangeListener(&listener), S_OK);
    CvxOrvTestAccess::Cache(core_, state.own, CvxOrvTestAccess::MakeBound(core_, &state));

    EXPECT_EQ(notify_->NotifyKWIMRemoved(&state.own), S_OK);
    EXPECT_EQ(listener.log.Count("NotifyKWIMRemoved"), 1u);
    EXPECT_EQ(state.log.Count("NotifyRemoveItem"), 1u);
    // The cache's reference went with the purge, and with it the item.
    EXPECT_EQ(state.alive, 0);
    EXPECT_FALSE(CvxOrvTestAccess::IsCached(core_, state.own));

    // The check in the callback holds only before the purge. The second notice finds nothing
    // cached, so the item is not told again.
    listener.onCall = nullptr;
    EXPECT_EQ(notify_->NotifyKWIMRemoved(&state.own), S_OK);
    EXPECT_EQ(state.log.Count("NotifyRemoveItem"), 1u);
    Orv()->RemoveChangeListener(&listener);
}

TEST_F(CoreNotifierTest, AnItemThatRefusesItsRemovalIsAskedOnlyOnce) {
    kwtest::ItemState state;
    state.own.primary = kwtest::TestGuid(2);
    // With S_FALSE the item declines: it stays cached and is marked as notified, and that mark is
    // what stops the second notice from asking again.
    state.removeAnswer = S_FALSE;
    CvxOrvTestAccess::Cache(core_, state.own, CvxOrvTestAccess::MakeBound(core_, &state));
    notify_->NotifyKWIMRemoved(&state.own);
    notify_->NotifyKWIMRemoved(&state.own);
    EXPECT_EQ(state.log.Count("NotifyRemoveItem"), 1u);
    EXPECT_EQ(state.alive, 1);  // still cached, still held
    EXPECT_TRUE(CvxOrvTestAccess::IsNotified(core_, state.own));
    // The core's end releases it without asking it again.
    EXPECT_EQ(Orv()->Release(), 0u);
    core_ = nullptr;
    EXPECT_EQ(state.alive, 0);
    EXPECT_EQ(state.log.Count("NotifyRemoveItem"), 1u);
}

TEST_F(CoreNotifierTest, ANotifierThatOutlivesItsCoreNoLongerReachesIt) {
    RecordingListener listener;
    // Plays a provider that keeps the notifier: from here two references are held, this one and
    // that of SetUp, and both are released at the end.
    notify_->AddRef();
    IvxChangeNotify2* kept = notify_;
    Orv()->AddChangeListener(&listener);
    EXPECT_EQ(Orv()->Release(), 0u);
    core_ = nullptr;
    // The provider's reference keeps the notifier and its listeners; the
    // notices that need the core fail, the others still reach the listeners.
    const vxsID id = kwtest::TestGuid(3);
    EXPECT_EQ(kept->NotifyID5(0, id), E_FAIL);
    EXPECT_EQ(kept->NotifyIDRemoved(0, id, 0), E_FAIL);
    CKWIM k;
    EXPECT_EQ(kept->NotifyKWIMRemoved(&k), S_OK);
    EXPECT_EQ(listener.log.Count("NotifyID5"), 0u);
    EXPECT_EQ(listener.log.Count("NotifyKWIMRemoved"), 1u);
    kept->Release();
    notify_->Release();
    notify_ = nullptr;
    EXPECT_EQ(listener.refs, 0);
}

// Several threads notify, add and remove listeners and purge items through
// one core's notifier at once; the thread-sanitizer build checks the locks.
TEST_F(CoreNotifierTest, ThreadsNotifyAddRemoveAndPurgeAtOnce) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 200;
    std::vector<RecordingListener> listeners(kThreads);
    std::vector<kwtest::ItemState> items(kThreads);
    // Item i gets the ID 100 + i, the range that the threads below compute their targets from.
    for (int i = 0; i < kThreads; ++i) {
        items[static_cast<size_t>(i)].own.primary =
            kwtest::TestGuid(100 + static_cast<uint32_t>(i));
        CvxOrvTestAccess::Cache(core_, items[static_cast<size_t>(i)].own,
                                CvxOrvTestAccess::MakeBound(core_, &items[static_cast<size_t>(i)]));
    }
    RecordingListener steady;
    Orv()->AddChangeListener(&steady);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it while the threads start.
        threads.emplace_back([&, t] {
            // Holds the threads back until all of them exist, so that their rounds overlap.
            while (!go) {
                std::this_thread::yield();
            }
            RecordingListener& mine = listeners[static_cast<size_t>(t)];
            for (int r = 0; r < kRounds; ++r) {
                Orv()->AddChangeListener(&mine);
                notify_->Notify3(static_cast<uint32_t>(r));
                CKWIM k;
                // Moves through the four items from a different start in each thread: t = 1, r = 3
                // gives 100. Each item is thus reported removed 200 times in all, 50 by each
                // thread.
                k.primary = kwtest::TestGuid(100 + static_cast<uint32_t>((t + r) % kThreads));
                notify_->NotifyKWIMRemoved(&k);
                Orv()->RemoveChangeListener(&mine);
                Orv()->ReleaseItems(L"nobody");
            }
        });
    }
    go = true;
    for (std::thread& t : threads) {
        t.join();
    }
    // The steady listener stays attached throughout, so it must see 4 * 200 = 800 notices with
    // none lost or doubled.
    EXPECT_EQ(steady.log.Count("Notify3"), static_cast<size_t>(kThreads * kRounds));
    for (const kwtest::ItemState& item : items) {
        // However many threads report an item at the same time, only one of them may purge it.
        EXPECT_EQ(item.log.Count("NotifyRemoveItem"), 1u);
        EXPECT_EQ(item.alive, 0);
    }
    for (const RecordingListener& l : listeners) {
        EXPECT_EQ(l.refs, 0);
    }
    Orv()->RemoveChangeListener(&steady);
}

}  // namespace
