// Icon overlays: the aggregate item's icon composed with the overlays a
// provider switched on, the process-wide maps the composites are shared
// through, and the key that names a composite.
// kw-test-labels: threaded
#include <gtest/gtest.h>

#include <atomic>
#include <cwchar>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ScriptedMember.h"
#include "aggregate/CvxAggregateItemUI.h"
#include "aggregate/CvxIconOverlayMgr.h"
#include "kw/zul/Guid.h"

namespace {

using aggtest::Aggregate;
using aggtest::ScriptedMember;

void* Handle(uintptr_t value) { return reinterpret_cast<void*>(value); }

// GUIDs of a test of their own, so that tests sharing the process-wide maps
// never meet: Data1 is given, the rest tells the test apart.
GUID OverlayId(uint32_t data1, uint16_t test) {
    return GUID{data1, test, 0x4F4C, {0x8A, 0, 0, 0, 0, 0, 0, 0x11}};
}

std::wstring GuidText(const GUID& id) {
    kw::zul::String text;
    kw::zul::Guid(id).ToString(text);
    return text.c_str();
}

std::wstring Key(uintptr_t base, const std::vector<GUID>& overlays) {
    wchar_t head[64];
    std::swprintf(head, 64, L":0x%08llX", static_cast<unsigned long long>(base));
    std::wstring key = head;
    for (const GUID& id : overlays) {
        key += L":" + GuidText(id);
    }
    return key;
}

uint32_t CompositeCount(const std::wstring& key) {
    return g_compositeIconMap.Count(kw::zul::String(key.c_str()));
}

// The composition routine of the tests: records its calls and answers a new
// handle per call (or null, when told to compose nothing).
struct Composer {
    struct Call {
        void* ctx;
        void* picture;
        void* overlay;
        void* result;
    };
    static std::vector<Call>& Calls() {
        static std::vector<Call> calls;
        return calls;
    }
    static std::atomic<uintptr_t>& Next() {
        static std::atomic<uintptr_t> next{0x7000'0000};
        return next;
    }
    static std::atomic<bool>& ComposeNothing() {
        static std::atomic<bool> nothing{false};
        return nothing;
    }
    static std::atomic<int>& Count() {
        static std::atomic<int> count{0};
        return count;
    }
    static void* Compose(void* ctx, void* picture, void* overlay) {
        ++Count();
        if (ComposeNothing()) {
            return nullptr;
        }
        static std::mutex lock;
        std::lock_guard<std::mutex> guard(lock);
        void* result = Handle(Next() += 0x10);
        Calls().push_back({ctx, picture, overlay, result});
        return result;
    }
};

class OverlaysTest : public aggtest::AggregateTest {
protected:
    OverlaysTest() {
        previous_ = CvxIconOverlayMgr::SetComposer(&Composer::Compose);
        Composer::Calls().clear();
        Composer::Count() = 0;
        Composer::ComposeNothing() = false;
    }
    ~OverlaysTest() override { CvxIconOverlayMgr::SetComposer(previous_); }

    // An aggregate whose primary answers GetIcon with icon and result.
    std::unique_ptr<Aggregate> Item(uintptr_t icon, HRESULT result = S_OK) {
        auto agg = std::make_unique<Aggregate>(&owner);
        ScriptedMember* primary = members.Make("Primary");
        primary->icon = Handle(icon);
        primary->results["GetIcon"] = result;
        agg->Add(primary);
        agg->Add(members.Make("Secondary"));
        return agg;
    }

    static void* Icon(Aggregate& agg, HRESULT expected = S_OK) {
        void* icon = nullptr;
        EXPECT_EQ(agg->GetIcon(0, &icon), expected);
        return icon;
    }

    static HRESULT Switch(Aggregate& agg, const GUID& id, bool on) {
        const vxIconOverlay record{id, on ? 0u : 1u};
        return agg->SetItemOverlays(&record, 1);
    }

    static HRESULT Register(Aggregate& agg, const GUID& id, uintptr_t image) {
        const vxIconOverlay record{id, image};
        return agg->RegisterOverlays(&record, 1);
    }

private:
    vxIconComposeFunc previous_ = nullptr;
};

TEST_F(OverlaysTest, WithoutOverlayCallsThePrimaryAnswersAlone) {
    auto item = Item(0x1000, E_FAIL);
    EXPECT_EQ(Icon(*item, E_FAIL), Handle(0x1000));
    auto fine = Item(0x1000, S_FALSE);
    EXPECT_EQ(Icon(*fine, S_FALSE), Handle(0x1000));
    EXPECT_EQ(log.Callers("GetIcon"), (std::vector<std::string>{"Primary", "Primary"}));
}

// Once a manager exists a success becomes S_OK; a failure stays the
// primary's and is not composed.
TEST_F(OverlaysTest, AfterRegisteringOnlyTheIconIsThePrimarys) {
    const GUID g = OverlayId(1, 2);
    auto item = Item(0x2000, S_FALSE);
    EXPECT_EQ(Register(*item, g, 0x2100), S_OK);
    EXPECT_EQ(Icon(*item), Handle(0x2000));

    auto failing = Item(0x2200, E_FAIL);
    EXPECT_EQ(Register(*failing, g, 0x2100), S_OK);
    EXPECT_EQ(Switch(*failing, g, true), S_OK);
    EXPECT_EQ(Icon(*failing, E_FAIL), Handle(0x2200));
    EXPECT_EQ(CompositeCount(Key(0x2200, {g})), 0u);
    EXPECT_EQ(Composer::Count(), 0);
}

// Zero switches on, anything else off; composition happens once per key.
TEST_F(OverlaysTest, SwitchingAnOverlayOnComposesOnceAndOffRestores) {
    const GUID g = OverlayId(1, 3);
    auto item = Item(0x3000);
    Register(*item, g, 0x3100);
    Switch(*item, g, true);
    void* composite = Icon(*item);
    ASSERT_EQ(Composer::Calls().size(), 1u);
    EXPECT_EQ(Composer::Calls()[0].ctx, nullptr);
    EXPECT_EQ(Composer::Calls()[0].picture, Handle(0x3000));
    EXPECT_EQ(Composer::Calls()[0].overlay, Handle(0x3100));
    EXPECT_NE(composite, Handle(0x3000));
    EXPECT_EQ(Icon(*item), composite);
    EXPECT_EQ(Composer::Calls().size(), 1u);
    // Asked again, the item still holds one reference on its entry.
    EXPECT_EQ(CompositeCount(Key(0x3000, {g})), 1u);

    Switch(*item, g, false);
    EXPECT_EQ(Icon(*item), Handle(0x3000));
    item.reset();
    EXPECT_EQ(CompositeCount(Key(0x3000, {g})), 0u);
}

TEST_F(OverlaysTest, ItemsWithTheSameIconAndOverlaysShareOneComposite) {
    const GUID g = OverlayId(1, 4);
    auto first = Item(0x4000);
    auto second = Item(0x4000);
    Register(*first, g, 0x4100);
    Switch(*first, g, true);
    Switch(*second, g, true);
    void* composite = Icon(*first);
    EXPECT_EQ(Icon(*second), composite);
    EXPECT_EQ(Composer::Calls().size(), 1u);
    EXPECT_EQ(CompositeCount(Key(0x4000, {g})), 2u);
    first.reset();
    EXPECT_EQ(CompositeCount(Key(0x4000, {g})), 1u);
    second.reset();
    EXPECT_EQ(CompositeCount(Key(0x4000, {g})), 0u);
}

// Composites without a registered image are their base icon, so several
// entries hold the same value; each item releases the entry it holds.
TEST_F(OverlaysTest, UnregisteredOverlaysKeepTheBaseAndReleaseTheirOwnEntry) {
    const GUID g1 = OverlayId(1, 5);
    const GUID g2 = OverlayId(2, 5);
    auto first = Item(0x5000);
    auto second = Item(0x5000);
    Switch(*first, g1, true);
    Switch(*second, g2, true);
    EXPECT_EQ(Icon(*first), Handle(0x5000));
    EXPECT_EQ(Icon(*second), Handle(0x5000));
    EXPECT_EQ(Composer::Count(), 0);
    EXPECT_EQ(CompositeCount(Key(0x5000, {g1})), 1u);
    EXPECT_EQ(CompositeCount(Key(0x5000, {g2})), 1u);
    second.reset();
    EXPECT_EQ(CompositeCount(Key(0x5000, {g1})), 1u);
    EXPECT_EQ(CompositeCount(Key(0x5000, {g2})), 0u);
}

TEST_F(OverlaysTest, TheFirstImageRegisteredForAnOverlayWins) {
    const GUID g = OverlayId(1, 6);
    auto item = Item(0x6000);
    Register(*item, g, 0x6100);
    Register(*item, g, 0x6200);
    Switch(*item, g, true);
    Icon(*item);
    ASSERT_EQ(Composer::Calls().size(), 1u);
    EXPECT_EQ(Composer::Calls()[0].overlay, Handle(0x6100));
}

// Ascending GUID order compares Data1 as a number, which the little-endian
// bytes do not: 0x100 comes after 0x1 although its first byte is lower.
TEST_F(OverlaysTest, OverlaysComposeAndKeyInGuidOrder) {
    const GUID low = OverlayId(0x1, 7);
    const GUID high = OverlayId(0x100, 7);
    auto item = Item(0x7000);
    const vxIconOverlay images[] = {{high, 0x7200}, {low, 0x7100}};
    (*item)->RegisterOverlays(images, 2);
    Switch(*item, high, true);
    Switch(*item, low, true);
    void* composite = Icon(*item);
    ASSERT_EQ(Composer::Calls().size(), 2u);
    EXPECT_EQ(Composer::Calls()[0].overlay, Handle(0x7100));
    EXPECT_EQ(Composer::Calls()[0].picture, Handle(0x7000));
    EXPECT_EQ(Composer::Calls()[1].overlay, Handle(0x7200));
    EXPECT_EQ(Composer::Calls()[1].picture, Composer::Calls()[0].result);
    EXPECT_EQ(composite, Composer::Calls()[1].result);
    EXPECT_EQ(CompositeCount(Key(0x7000, {low, high})), 1u);
    EXPECT_EQ(Key(0x7000, {low}), L":0x00007000:" + GuidText(low));
}

// A routine that composes nothing leaves the base icon, not a null icon.
TEST_F(OverlaysTest, ARoutineThatComposesNothingKeepsTheBase) {
    const GUID g = OverlayId(1, 8);
    Composer::ComposeNothing() = true;
    auto item = Item(0x8000);
    Register(*item, g, 0x8100);
    Switch(*item, g, true);
    EXPECT_EQ(Icon(*item), Handle(0x8000));
    EXPECT_EQ(Composer::Count(), 1);
}

// Handles that differ only above bit 31 have keys and composites of their
// own.
TEST_F(OverlaysTest, TheKeyHoldsTheWholeHandle) {
    const GUID g = OverlayId(1, 9);
    const uintptr_t low = 0x9000;
    const uintptr_t high = (uintptr_t{1} << 36) | 0x9000;
    auto a = Item(low);
    auto b = Item(high);
    Register(*a, g, 0x9100);
    Switch(*a, g, true);
    Switch(*b, g, true);
    EXPECT_NE(Icon(*a), Icon(*b));
    EXPECT_EQ(CompositeCount(L":0x00009000:" + GuidText(g)), 1u);
    EXPECT_EQ(CompositeCount(L":0x1000009000:" + GuidText(g)), 1u);
}

TEST_F(OverlaysTest, NullRecordsWithACountAreRefused) {
    auto item = Item(0xA000);
    EXPECT_EQ((*item)->RegisterOverlays(nullptr, 2), E_POINTER);
    EXPECT_EQ((*item)->SetItemOverlays(nullptr, 1), E_POINTER);
    EXPECT_EQ((*item)->SetItemOverlays(nullptr, 0), S_OK);
    EXPECT_EQ(Icon(*item), Handle(0xA000));
}

// With a manager the item writes the icon itself, so it needs somewhere to
// write it; a manager without overlays switched on counts too.
TEST_F(OverlaysTest, ANullIconArgumentOfAnItemWithAManagerIsRefused) {
    auto switched = Item(0xA100);
    Register(*switched, OverlayId(1, 11), 0xA180);
    Switch(*switched, OverlayId(1, 11), true);
    auto registered = Item(0xA200);
    Register(*registered, OverlayId(1, 12), 0xA280);
    for (Aggregate* item : {switched.get(), registered.get()}) {
        EXPECT_EQ((*item)->GetIcon(0, nullptr), E_POINTER);
        EXPECT_NE(Icon(*item), nullptr) << "the item still answers a real argument";
    }
}

// Many items on many threads: one composite per key, one manager per item,
// and the entry's count is the number of items holding it.
TEST_F(OverlaysTest, ThreadsShareCompositesAndManagers) {
    const GUID g = OverlayId(1, 10);
    constexpr int kItems = 8;
    std::vector<std::unique_ptr<Aggregate>> items;
    for (int i = 0; i < kItems; ++i) {
        items.push_back(Item(0xB000));
    }
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                Aggregate& item = *items[static_cast<size_t>((t + round) % kItems)];
                Register(item, g, 0xB100);
                Switch(item, g, true);
                void* icon = nullptr;
                if (item->GetIcon(0, &icon) != S_OK || icon == Handle(0xB000)) {
                    ++wrong;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    // Items that missed at once may each have composed, but the first
    // composite in is the one every item holds.
    void* shared = Icon(*items[0]);
    for (const auto& item : items) {
        EXPECT_EQ(Icon(*item), shared);
    }
    EXPECT_EQ(CompositeCount(Key(0xB000, {g})), static_cast<uint32_t>(kItems));
    items.clear();
    EXPECT_EQ(CompositeCount(Key(0xB000, {g})), 0u);
}

// The maps' own rules.
TEST(RefCountedMapTest, LookupInsertAndRelease) {
    CvxRefCountedMap<kw::zul::String> map;
    void* out = Handle(1);
    EXPECT_FALSE(map.Lookup(kw::zul::String(L"a"), &out));
    EXPECT_EQ(out, Handle(1));
    map.Insert(kw::zul::String(L"b"), Handle(0x20));
    map.Insert(kw::zul::String(L"B"), Handle(0x30));  // keys ignore case: kept
    map.Insert(kw::zul::String(L"a"), Handle(0x20));
    EXPECT_TRUE(map.Lookup(kw::zul::String(L"B"), &out));
    EXPECT_EQ(out, Handle(0x20));
    EXPECT_EQ(map.Count(kw::zul::String(L"b")), 2u);
    // By value: the first entry in key order that holds it.
    EXPECT_EQ(map.Release(Handle(0x20)), 0);
    EXPECT_EQ(map.Count(kw::zul::String(L"a")), 0u);
    EXPECT_EQ(map.Release(Handle(0x99)), -1);
    EXPECT_EQ(map.ReleaseKey(kw::zul::String(L"b")), 1);
    EXPECT_EQ(map.ReleaseKey(kw::zul::String(L"zz")), -1);
    EXPECT_EQ(map.Size(), 1u);
}

}  // namespace
