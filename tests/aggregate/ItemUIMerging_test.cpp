// The aggregate item's merges: view lists, view objects, UI attribute bits,
// attribute objects and display children, with counts that members make up.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "AddressSpaceCap.h"
#include "ScriptedMember.h"
#include "SelfDeletingObject.h"
#include "aggregate/CvxAggregateItemUI.h"
#include "runtime/com/TaskMemory.h"

namespace {

using aggtest::Aggregate;
using aggtest::ScriptedMember;

// Every byte carries the tag, so an entry that was copied short or to the wrong offset can be told
// from a whole one.
vxViewData View(uint8_t tag) {
    vxViewData view;
    std::memset(view.bytes, tag, sizeof view.bytes);
    return view;
}

std::vector<uint8_t> Tags(const vxViewData* list, uint32_t count) {
    std::vector<uint8_t> tags;
    for (uint32_t i = 0; i < count; ++i) {
        // Byte 51 is the last of the 52 in an entry, so a copy that stops early does not pass.
        // With a count of 0 the list is not read and may be null.
        tags.push_back(list[i].bytes[51]);
    }
    return tags;
}

class MergingTest : public aggtest::AggregateTest {};

TEST_F(MergingTest, ViewListsAreConcatenatedInMemberOrder) {
    Aggregate agg(&owner);
    ScriptedMember* a = members.Make("A");
    ScriptedMember* b = members.Make("B");
    ScriptedMember* c = members.Make("C");
    ScriptedMember* failing = members.Make("Failing");
    ScriptedMember* hollow = members.Make("Hollow");
    a->views = {View(1), View(2)};
    c->views = {View(3), View(4), View(5)};
    // The scripted member still allocates and hands out this entry although it answers E_FAIL, so
    // tag 9 must be missing from the merged list.
    failing->views = {View(9)};
    failing->results["GetViewList"] = E_FAIL;
    hollow->viewCount = 3;  // a count without an array adds nothing
    // The expected order 1 to 5 follows this order of adding, not the order of creation: c was
    // made third but is added last. The members that contribute nothing stand between a and c to
    // show that they leave no gap.
    for (ScriptedMember* m : {a, b, failing, hollow, c}) {
        agg.Add(m);
    }
    uint32_t count = 0;
    vxViewData* list = nullptr;
    ASSERT_EQ(agg->GetViewList(0, &count, &list), S_OK);
    EXPECT_EQ(Tags(list, count), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    // The merged list belongs to the caller, who frees it with the task allocator.
    kwTaskMemFree(list);
}

// A merge that outgrows its block twice (the second time beyond the room its
// first growth hoped for) keeps every entry, in member order.
TEST_F(MergingTest, ViewListsGrowingTwiceKeepEveryEntry) {
    Aggregate agg(&owner);
    ScriptedMember* a = members.Make("A");
    ScriptedMember* b = members.Make("B");
    ScriptedMember* c = members.Make("C");
    a->views = {View(1)};
    b->views = {View(2)};
    c->views = {View(3), View(4), View(5), View(6), View(7), View(8)};
    for (ScriptedMember* m : {a, b, c}) {
        agg.Add(m);
    }
    uint32_t count = 0;
    vxViewData* list = nullptr;
    ASSERT_EQ(agg->GetViewList(0, &count, &list), S_OK);
    EXPECT_EQ(Tags(list, count), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    kwTaskMemFree(list);
}

// A single contributor's own array is handed out, not a copy.
TEST_F(MergingTest, ASingleContributorsViewListIsHandedOutItself) {
    Aggregate agg(&owner);
    ScriptedMember* a = members.Make("A");
    ScriptedMember* b = members.Make("B");
    // Only b has views. Member a answers S_OK with a null array and a count of 0, so it does not
    // stop b from being the single contributor.
    b->views = {View(1), View(2)};
    agg.Add(a);
    agg.Add(b);
    uint32_t count = 0;
    vxViewData* list = nullptr;
    ASSERT_EQ(agg->GetViewList(7, &count, &list), S_OK);
    // viewList is the address b allocated during the call, so equal pointers prove that the array
    // was passed on without a new allocation.
    EXPECT_EQ(list, b->viewList);
    EXPECT_EQ(count, 2u);
    // The reason reaches each member unchanged, also the one that has no views to give.
    EXPECT_EQ(a->viewReason, 7u);
    EXPECT_EQ(b->viewReason, 7u);
    kwTaskMemFree(list);
}

TEST_F(MergingTest, NoViewsGiveAnEmptyList) {
    Aggregate agg(&owner);
    agg.Add(members.Make("A"));
    // Both outputs start with junk, so the test fails if the aggregate answers S_OK without
    // writing them.
    uint32_t count = 7;
    vxViewData* list = reinterpret_cast<vxViewData*>(1);
    EXPECT_EQ(agg->GetViewList(0, &count, &list), S_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(list, nullptr);
}

struct OverflowCase {
    const char* name;
    uint32_t secondCount;  // the count the second member claims for its one entry
};

void PrintTo(const OverflowCase& c, std::ostream* os) { *os << c.name; }

// The parameter interface is mixed into the existing fixture, which keeps the members, the owner
// and the log available to the parameterised test.
class ViewListOverflowTest : public MergingTest,
                             public ::testing::WithParamInterface<OverflowCase> {};

// A count whose total or byte size does not fit gives E_OUTOFMEMORY, and the
// list keeps what was gathered before.
TEST_P(ViewListOverflowTest, KeepsWhatWasGathered) {
    Aggregate agg(&owner);
    ScriptedMember* a = members.Make("A");
    ScriptedMember* b = members.Make("B");
    a->views = {View(1), View(2)};
    b->views = {View(3)};
    // The array behind this claim still has one real entry. The aggregate has to reject the count
    // before it copies, or it would read far past the end of b's array.
    b->viewCount = GetParam().secondCount;
    agg.Add(a);
    agg.Add(b);
    uint32_t count = 0;
    vxViewData* list = nullptr;
    EXPECT_EQ(agg->GetViewList(0, &count, &list), E_OUTOFMEMORY);
    // The call fails and yet returns a filled list: the two entries of a survive. A caller must
    // therefore free the list on failure as well.
    EXPECT_EQ(Tags(list, count), (std::vector<uint8_t>{1, 2}));
    kwTaskMemFree(list);
}

// Worked in 32 bits: 2 + 0xFFFFFFFF wraps to a total of 1. With 0x05000000 the total of 83,886,082
// entries fits, but at 52 bytes each it needs 4,362,076,264 bytes, which wraps to 67,108,968. The
// first case tests the addition and the second the multiplication.
INSTANTIATE_TEST_SUITE_P(Counts, ViewListOverflowTest,
                         ::testing::Values(OverflowCase{"TotalWraps", 0xFFFFFFFFu},
                                           OverflowCase{"BytesWrap", 0x05000000u}),
                         aggtest::CaseName());

TEST_F(MergingTest, ViewObjectsCountWhateverTheMembersAnswer) {
    Aggregate agg(&owner);
    ScriptedMember* a = members.Make("A");
    ScriptedMember* failing = members.Make("Failing");
    // Level 2 means this member does not answer IvxItemUI3, the version that brings GetViews, so
    // its v1 must not show up a second time in the result.
    ScriptedMember* lower = members.Make("Lower", 2);
    // These are made-up addresses that are only compared. Any AddRef, Release or query on them
    // during the merge would crash the test.
    auto* v1 = reinterpret_cast<IvxItemView*>(0x1000);
    auto* v2 = reinterpret_cast<IvxItemView*>(0x2000);
    auto* v3 = reinterpret_cast<IvxItemView*>(0x3000);
    a->viewObjects = {v1};
    failing->viewObjects = {v2, v3};
    // Unlike GetViewList, the merge of view objects takes a member's array whatever code it
    // returns, so v2 and v3 are expected in the result.
    failing->results["GetViews"] = E_FAIL;
    lower->viewObjects = {v1};
    for (ScriptedMember* m : {a, lower, failing}) {
        agg.Add(m);
    }
    IvxItemView** views = nullptr;
    UINT count = 0;
    ASSERT_EQ(agg->GetViews(0, &views, &count), S_OK);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(std::vector<IvxItemView*>(views, views + count),
              (std::vector<IvxItemView*>{v1, v2, v3}));
    // Only the array is freed; the entries are not released, since they point to no real objects.
    kwTaskMemFree(views);

    // views and count still hold the values of the first call, so the checks below show that an
    // aggregate without members overwrites both.
    Aggregate empty(&owner);
    EXPECT_EQ(empty->GetViews(0, &views, &count), S_OK);
    EXPECT_EQ(views, nullptr);
    EXPECT_EQ(count, 0u);
}

TEST_F(MergingTest, UIAttributeBitsOfSucceedingMembersAreCombined) {
    Aggregate agg(&owner);
    ScriptedMember* a = members.Make("A");
    ScriptedMember* failing = members.Make("Failing");
    ScriptedMember* c = members.Make("C");
    a->uiAttrib = 0x1;
    failing->uiAttrib = 0x2;
    failing->results["GetUIAttrib"] = E_FAIL;
    c->uiAttrib = 0x4;
    // S_FALSE is a success code, so this member's bit counts: 0x1 | 0x4 = 0x5. The failing member
    // writes 0x2 before it answers, and that bit has to be dropped.
    c->results["GetUIAttrib"] = S_FALSE;
    for (ScriptedMember* m : {a, failing, c}) {
        agg.Add(m);
    }
    uint32_t bits = 0;
    EXPECT_EQ(agg->GetUIAttrib(&bits), S_OK);
    EXPECT_EQ(bits, 0x5u);
}

TEST_F(MergingTest, NoAttributeObjectsGiveANullEnumerator) {
    Aggregate agg(&owner);
    agg.Add(members.Make("A"));
    // The non-null start value shows that the aggregate writes the null itself. The log check
    // below confirms that the member was asked, so the null is not the result of skipping it.
    IvxEnumItemUIAttributes* attributes = reinterpret_cast<IvxEnumItemUIAttributes*>(1);
    EXPECT_EQ(agg->GetItemUIAttributes(&attributes), S_OK);
    EXPECT_EQ(attributes, nullptr);
    EXPECT_EQ(log.Callers("GetItemUIAttributes"), (std::vector<std::string>{"A"}));
}

TEST_F(MergingTest, DisplayChildrenWithoutSecondVersionLeaveTheOutputs) {
    Aggregate agg(&owner);
    agg.Add(members.Make("A", 1));
    // With no member of the second version the in/out pair must come back untouched. The array
    // here lives on the stack, so an attempt to free or reallocate it would fail too.
    uintptr_t given[1] = {5};
    uintptr_t* children = given;
    ULONG count = 1;
    EXPECT_EQ(agg->_GetDisplayChildren(&children, &count), S_FALSE);
    EXPECT_EQ(children, given);
    EXPECT_EQ(count, 1u);
}

// The members' entries are appended to what the caller passes.
TEST_F(MergingTest, DisplayChildrenAreAppended) {
    Aggregate agg(&owner);
    ScriptedMember* a = members.Make("A");
    ScriptedMember* b = members.Make("B");
    a->displayChildren = {11, 12};
    a->results["_GetDisplayChildren"] = S_FALSE;
    b->displayChildren = {13};
    agg.Add(a);
    agg.Add(b);
    // The array passed in comes from the task allocator because the aggregate may replace it with
    // a larger block while appending. The caller frees whatever block it gets back.
    auto* children = static_cast<uintptr_t*>(kwTaskMemAlloc(sizeof(uintptr_t)));
    children[0] = 10;
    ULONG count = 1;
    // One S_OK, here from b, is enough for S_OK overall although a answers S_FALSE.
    EXPECT_EQ(agg->_GetDisplayChildren(&children, &count), S_OK);
    EXPECT_EQ(std::vector<uintptr_t>(children, children + count),
              (std::vector<uintptr_t>{10, 11, 12, 13}));
    kwTaskMemFree(children);

    // The value 2 is a success code but not S_OK. With a at S_FALSE no member answers S_OK, so the
    // merged answer is S_FALSE, while the 2 + 1 entries are still gathered.
    b->results["_GetDisplayChildren"] = 2;
    children = nullptr;
    count = 0;
    EXPECT_EQ(agg->_GetDisplayChildren(&children, &count), S_FALSE);
    EXPECT_EQ(count, 3u);
    kwTaskMemFree(children);
}

TEST_F(MergingTest, DisplayChildrenCountsThatDoNotFitGiveOutOfMemory) {
    Aggregate agg(&owner);
    ScriptedMember* a = members.Make("A");
    ScriptedMember* b = members.Make("B");
    a->displayChildren = {1};
    b->displayChildren = {2};
    // After a's single entry the total would be 1 + 0xFFFFFFFF, which wraps to 0 in 32 bits. The
    // merge stops there with E_OUTOFMEMORY and keeps a's entry, which the caller still has to
    // free.
    b->childCount = 0xFFFFFFFFu;
    agg.Add(a);
    agg.Add(b);
    uintptr_t* children = nullptr;
    ULONG count = 0;
    EXPECT_EQ(agg->_GetDisplayChildren(&children, &count), E_OUTOFMEMORY);
    EXPECT_EQ(std::vector<uintptr_t>(children, children + count), (std::vector<uintptr_t>{1}));
    kwTaskMemFree(children);
}

TEST_F(MergingTest, DisplayObjectsAreMergedAndAnsweredByTheirRule) {
    Aggregate agg(&owner);
    ScriptedMember* a = members.Make("A");
    ScriptedMember* b = members.Make("B");
    ScriptedMember* failing = members.Make("Failing");
    // Made-up addresses again. They work because displayObjectRefs stays false, so the scripted
    // members do not call AddRef on them.
    auto* o1 = reinterpret_cast<IvxsObject*>(0x10);
    auto* o2 = reinterpret_cast<IvxsObject*>(0x20);
    a->displayObjects = {o1};
    a->results["GetDisplayChildrenAsObjects"] = S_FALSE;
    b->displayObjects = {o2};
    b->results["GetDisplayChildrenAsObjects"] = S_FALSE;
    failing->results["GetDisplayChildrenAsObjects"] = E_FAIL;
    for (ScriptedMember* m : {a, failing, b}) {
        agg.Add(m);
    }
    IvxsObject** list = nullptr;
    ULONG count = 0;
    // The failing member in the middle neither turns the answer into an error nor breaks the
    // order; with S_FALSE from both others the result is S_FALSE.
    EXPECT_EQ(agg->GetDisplayChildrenAsObjects(&list, &count), S_FALSE);
    EXPECT_EQ(std::vector<IvxsObject*>(list, list + count), (std::vector<IvxsObject*>{o1, o2}));
    kwTaskMemFree(list);

    // The asynchronous form asks the members' fifth version and answers
    // E_NOTIMPL unless one answers S_OK.
    a->results["GetAsyncDisplayChildrenAsObjects"] = S_FALSE;
    b->results["GetAsyncDisplayChildrenAsObjects"] = S_FALSE;
    failing->results["GetAsyncDisplayChildrenAsObjects"] = E_FAIL;
    list = nullptr;
    count = 0;
    EXPECT_EQ(agg->GetAsyncDisplayChildrenAsObjects(&list, &count), E_NOTIMPL);
    // Even with E_NOTIMPL the entries of a and b have been gathered, so the list must be freed
    // before the next call.
    EXPECT_EQ(count, 2u);
    kwTaskMemFree(list);
    b->results["GetAsyncDisplayChildrenAsObjects"] = S_OK;
    // The outputs are cleared because list still holds the address of the block that was just
    // freed.
    list = nullptr;
    count = 0;
    EXPECT_EQ(agg->GetAsyncDisplayChildrenAsObjects(&list, &count), S_OK);
    kwTaskMemFree(list);

    // Without members the two forms differ in the same way as above: the plain one falls back to
    // S_FALSE and the asynchronous one to E_NOTIMPL.
    Aggregate empty(&owner);
    EXPECT_EQ(empty->GetDisplayChildrenAsObjects(&list, &count), S_FALSE);
    EXPECT_EQ(empty->GetAsyncDisplayChildrenAsObjects(&list, &count), E_NOTIMPL);
}

}  // namespace

namespace {

// A view object of our own. The host's view interface is known by its name
// alone; the object answers IUnknown's methods, which every interface begins
// with.
class ViewObject final : public kwtest::SelfDeletingObject<IUnknown> {
public:
    HRESULT QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    IvxItemView* AsView() { return reinterpret_cast<IvxItemView*>(this); }
    // The references held, the test's own included.
    ULONG References() {
        AddRef();
        return Release();
    }
};

// An aggregate of members that hand out counted views, each with one
// reference. ExpectNoViews expects GetViews to run out of room: no views
// come back.
class CountedViewsTest : public MergingTest {
protected:
    ~CountedViewsTest() override {
        first->Release();
        second->Release();
    }
    // A member that hands out n references to view.
    ScriptedMember* Hand(const char* name, size_t n, ViewObject* view) {
        ScriptedMember* m = members.Make(name);
        m->viewObjects.assign(n, view->AsView());
        m->viewObjectRefs = true;
        agg.Add(m);
        return m;
    }
    void ExpectNoViews() {
        IvxItemView** views = reinterpret_cast<IvxItemView**>(1);
        UINT count = 5;
        EXPECT_EQ(agg->GetViews(0, &views, &count), E_OUTOFMEMORY);
        EXPECT_EQ(views, nullptr);
        EXPECT_EQ(count, 0u);
    }

    ViewObject* first = new ViewObject();
    ViewObject* second = new ViewObject();
    Aggregate agg{&owner};
};

// A view count that the result array could not hold gives E_OUTOFMEMORY
// before anything is copied, and the references of the views gathered go.
// A count that no task-memory array could hold is not believed: none of
// that member's entries is touched (there are fewer than it claims).
TEST_F(CountedViewsTest, CountsThatDoNotFitGiveOutOfMemory) {
    Hand("A", 1, first);
    Hand("B", 1, second)->viewObjectCount = 0x20000000u;
    ExpectNoViews();
    EXPECT_EQ(first->References(), 1u);
    EXPECT_EQ(second->References(), 2u);
    second->Release();  // the one B handed out
}

// A merge that outgrows its block twice moves what it holds into each new
// block: every view comes back once, in member order, with the reference
// its member handed out.
TEST_F(CountedViewsTest, GrowingTwiceKeepsEveryViewAndReference) {
    Hand("A", 1, first);
    Hand("B", 1, second);
    Hand("C", 6, first);  // beyond the room the first growth hoped for
    IvxItemView** views = nullptr;
    UINT count = 0;
    ASSERT_EQ(agg->GetViews(0, &views, &count), S_OK);
    std::vector<IvxItemView*> expected{first->AsView(), second->AsView()};
    expected.insert(expected.end(), 6, first->AsView());
    EXPECT_EQ(std::vector<IvxItemView*>(views, views + count), expected);
    EXPECT_EQ(first->References(), 8u);
    EXPECT_EQ(second->References(), 2u);
    for (UINT i = 0; i < count; ++i) {
        reinterpret_cast<IUnknown*>(views[i])->Release();
    }
    kwTaskMemFree(views);
}

// The sanitizers' allocators abort on refused requests, so the cap on the
// address space belongs to the plain build.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// A result array that cannot grow gives E_OUTOFMEMORY, and the references
// of every view gathered go, those of the member that did not fit as well.
TEST_F(CountedViewsTest, ViewsTheResultCannotGrowForAreReleased) {
    Hand("A", 1, first);
    Hand("B", size_t{1} << 20, second);  // 8 MiB of pointers
    {
        // Room for B's array, not for a result twice its size beside it.
        kwtest::AddressSpaceCap cap(size_t{12} << 20);
        ExpectNoViews();
    }
    EXPECT_EQ(first->References(), 1u);
    EXPECT_EQ(second->References(), 1u);
}
#endif

}  // namespace

namespace {

// An attribute object of our own.
class Attribute final : public kwtest::SelfDeletingObject<IvxItemUIAttribute> {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override {
        *out = nullptr;
        // Only the two identifiers this object implements are accepted. For others the output has
        // already been set to null, as COM callers expect.
        if (iid != IID_IUnknown && iid != IID_IvxItemUIAttribute) {
            return E_NOINTERFACE;
        }
        // The reference is taken before the pointer is handed out and belongs to the caller.
        AddRef();
        *out = this;
        return S_OK;
    }
};

// The attributes of the fourth-version members, in member order; the
// enumerator holds them.
TEST_F(MergingTest, AttributeObjectsAreGatheredFromEveryFourthVersionMember) {
    // Each object starts with a reference held by the test, which is given up further down once
    // the enumerator exists.
    auto* x = new Attribute();
    auto* y = new Attribute();
    auto* z = new Attribute();
    Aggregate agg(&owner);
    ScriptedMember* a = members.Make("A");
    // Level 3 lacks IvxItemUI4, so this member is not asked and x appears once in the result
    // although it is listed twice.
    ScriptedMember* lower = members.Make("Lower", 3);
    ScriptedMember* b = members.Make("B");
    a->attributes = {x, y};
    lower->attributes = {x};
    b->attributes = {z};
    b->results["GetItemUIAttributes"] = E_FAIL;  // its enumerator still counts
    for (ScriptedMember* m : {a, lower, b}) {
        agg.Add(m);
    }
    IvxEnumItemUIAttributes* attributes = nullptr;
    ASSERT_EQ(agg->GetItemUIAttributes(&attributes), S_OK);
    ASSERT_NE(attributes, nullptr);
    for (Attribute* held : {x, y, z}) {
        held->Release();  // the enumerator keeps them alive
    }
    IvxItemUIAttribute* got[4] = {};
    ULONG fetched = 0;
    // Asking for 4 when 3 are left gives S_FALSE with the number fetched, which is the usual rule
    // for COM enumerators.
    EXPECT_EQ(attributes->Next(4, got, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 3u);
    EXPECT_EQ(got[0], x);
    EXPECT_EQ(got[1], y);
    EXPECT_EQ(got[2], z);
    for (ULONG i = 0; i < fetched; ++i) {
        // Next returns each object with a reference of its own, so the test releases them apart
        // from the enumerator.
        got[i]->Release();
    }
    attributes->Release();
}

}  // namespace
