// Forwarded calls on several threads while another thread changes the
// aggregate's members, as a rebind does: every call works on the members it
// started with.
// kw-test-labels: threaded
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ScriptedMember.h"
#include "aggregate/CvxAggregateItemUI.h"

namespace {

using aggtest::Aggregate;
using aggtest::CallLog;
using aggtest::ScriptedMember;
using aggtest::TestOwner;

// Four reader threads forward calls through one aggregate while the main thread keeps adding and
// pruning secondaries. The readers check that the primary's answer is present in each result, and
// after they are joined the main thread checks that the member lists hold exactly the survivors.
TEST(AggregateMembership, CallsInFlightKeepTheirMembersWhileARebindChangesThem) {
    CallLog log;
    TestOwner owner;
    Aggregate agg(&owner);
    auto* primary = new ScriptedMember("P", log, 5, aggtest::kAllSiblings);
    // The readers test this bit alone. The secondaries carry 2, so their coming and going cannot
    // change the outcome.
    primary->uiAttrib = 1;
    agg.Add(primary);
    primary->Release();

    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                uint32_t bits = 0;
                EXPECT_EQ(agg->GetUIAttrib(&bits), S_OK);
                EXPECT_EQ(bits & 1u, 1u);
                agg->GetMenu(0, nullptr);
                agg->NotifyRemoveItem();
                agg->BindingComplete();
                IvxEnumUnknown* secondaries = nullptr;
                if (agg->EnumSecondaryItems(&secondaries) == S_OK) {
                    secondaries->Release();
                }
            }
        });
    }
    // The rebinding thread: add secondaries, then prune those that leave.
    for (int round = 0; round < 200; ++round) {
        for (int i = 0; i < 3; ++i) {
            auto* s = new ScriptedMember("S", log, 5, aggtest::kAllSiblings);
            s->uiAttrib = 2;
            // For i = 0 and 2 the answer is S_FALSE and the member is pruned; i = 1 stays. One
            // survivor per round makes 200 after 200 rounds, besides the primary.
            s->results["CheckMembership"] = (i % 2 == 0) ? S_FALSE : S_OK;
            agg.Add(s);
            s->Release();
        }
        agg->PruneItemUIs();
        agg->RemoveBoundProviders(*std::make_unique<std::set<IvxProvider*>>());
    }
    stop.store(true);
    for (std::thread& t : readers) {
        // Joined before the final snapshot and before the aggregate leaves scope, as the readers
        // use it by reference.
        t.join();
    }
    const auto members = agg->Snapshot();
    EXPECT_EQ(members->Members().size(), 1u + 200u);
    EXPECT_EQ(members->ItemUIs().size(), members->Members().size());
}

}  // namespace
