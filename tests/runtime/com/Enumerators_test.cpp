// Tests of the container enumerators: Next, Skip, Reset and Clone, the
// ownership of the container, and the object and attribute forms.
#include "runtime/com/Enumerators.h"

#include <gtest/gtest.h>

#include <vector>

#include "ComTestSupport.h"
#include "TestSupport.h"

// Checks enumerators that walk a standard container of COM pointers. A fixture makes three counted
// items and builds enumerators over the first n of them. A table of steps drives Next, Skip and
// Reset on one enumerator, and separate tests look at reference counts, clones and a container
// that another object keeps alive. Container deletions are counted in one global, which has to be
// zeroed before a test reads it. The items must outlive the enumerators, because the fixture
// expects its own reference to be the last one at teardown.
KW_DEFINE_IID(ITestEnumItem, 0x6b2e0001, 0x2222, 0x4bbb, 0x90, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
              0x01);

// No interface type goes with this id. SilentAttribute lists it in its map so that the map has an
// entry and a query for the attribute interface still fails.
KW_DEFINE_IID(ITestNotAnAttribute, 0x6b2e0002, 0x2222, 0x4bbb, 0x90, 0x02, 0x00, 0x00, 0x00, 0x00,
              0x00, 0x02);

struct ITestEnumItem : public IUnknown {
    virtual int32_t Id() = 0;
};

namespace {

// A plain global and not a static member of the template, so that containers of both element types
// count here. It outlives a test, so each test that reads it must start from zero.
int gContainersDeleted = 0;

// A container whose deletion the tests can see.
template <class Element>
struct CountedVector : std::vector<Element> {
    using std::vector<Element>::vector;
    // The destructor of std::vector is not virtual, so the delete has to go through CountedVector
    // itself to be counted. The enumerators get that type as their template argument.
    ~CountedVector() { ++gContainersDeleted; }
};

class TestItem : public ITestEnumItem, public CKWComObjectRootEx<CKWComMultiThreadModelNoCS> {
public:
    // IdOf depends on this entry: without it the query for ITestEnumItem would fail and IdOf would
    // give -1.
    KW_BEGIN_COM_MAP(TestItem)
    KW_COM_INTERFACE_ENTRY(ITestEnumItem)
    KW_END_COM_MAP()

    int32_t Id() override { return id; }
    // SetUp stores the item's index here, so 0 is a real id and -1 stays free as the failure value
    // of IdOf.
    int32_t id = 0;
};

using Item = CKWComObject<TestItem>;
using UnknownVector = CountedVector<IUnknown*>;
using UnknownEnum = CKWComObject<CvxpEnumUnknownOnSTL<UnknownVector>>;

// An IUnknown pointer does not convert to ITestEnumItem by itself, so the smart pointer has to ask
// the object for that interface. The caller's own reference on p is left alone and must still be
// released.
int32_t IdOf(IUnknown* p) {
    CkwComPtr<ITestEnumItem> item(p);
    return item.Get() == nullptr ? -1 : item->Id();
}

class UnknownEnumTest : public ::testing::Test {
protected:
    void SetUp() override {
        gContainersDeleted = 0;
        for (int32_t i = 0; i < 3; ++i) {
            // A new item comes with one reference, which items_ holds until TearDown.
            items_.push_back(Item::CreateInstanceOrThrow());
            items_.back()->id = i;
        }
    }
    void TearDown() override {
        for (Item* item : items_) {
            // A result of 0 shows that the test left the counts balanced. A pointer from Next that
            // was never released would give 1 here.
            EXPECT_EQ(item->Release(), 0u);
        }
    }

    // An owning enumerator over the first n items.
    UnknownEnum* Make(size_t n) {
        // The container holds raw pointers and adds no references, so an item stays at a count of
        // 1 while it is only listed.
        auto* container = new UnknownVector;
        for (size_t i = 0; i < n; ++i) {
            // The cast fixes which interface pointer is stored; NextAddsAReferenceToEachElement
            // compares against the same one.
            container->push_back(static_cast<ITestEnumItem*>(items_[i]));
        }
        UnknownEnum* e = UnknownEnum::CreateInstanceOrThrow();
        // Init with one argument hands the container over, and the enumerator deletes it at its
        // own end. The caller gets the enumerator with one reference and must release it.
        e->Init(container);
        return e;
    }

    std::vector<Item*> items_;
};

enum class Op { kNext, kSkip, kReset };

// One call and its expected outcome. Which fields count depends on op: a reset uses none of the
// others, and its result is always compared with S_OK.
struct Step {
    Op op;
    ULONG n;
    HRESULT hr;
    ULONG fetched;         // Next only
    // The default equals the failure value of IdOf, so a row that fetches something but leaves out
    // the id fails against a real item.
    int32_t firstId = -1;  // Next only: the id of out[0] when fetched > 0
};

// The rows have two limits: elements may be at most 3, since Make indexes items_ without a check,
// and a Next step may ask for at most 4, the size of the output array in the test.
struct SequenceCase {
    const char* name;
    size_t elements;
    std::vector<Step> steps;
};

// What gtest prints for the case, and so what the test list shows.
void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name; }

std::vector<SequenceCase> SequenceCases() {
    // S_OK means that the full count was met, so a count of 0 succeeds even at the end. In
    // NextInSteps, requests for 1, 1 and 2 over three items give ids 0 and 1, then id 2 alone with
    // S_FALSE. In SkipZeroThenPastTheEnd, Skip(5) over three items stops at the end with S_FALSE,
    // the following Next finds nothing, and Reset brings id 0 back.
    return {
        {"NextZeroThenShortThenEnd",
         2,
         {{Op::kNext, 0, S_OK, 0}, {Op::kNext, 3, S_FALSE, 2, 0}, {Op::kNext, 1, S_FALSE, 0}}},
        {"NextExactCount", 3, {{Op::kNext, 3, S_OK, 3, 0}, {Op::kNext, 0, S_OK, 0}}},
        {"NextInSteps",
         3,
         {{Op::kNext, 1, S_OK, 1, 0}, {Op::kNext, 1, S_OK, 1, 1}, {Op::kNext, 2, S_FALSE, 1, 2}}},
        {"SkipZeroThenPastTheEnd",
         3,
         {{Op::kSkip, 0, S_OK, 0},
          {Op::kSkip, 5, S_FALSE, 0},
          {Op::kNext, 1, S_FALSE, 0},
          {Op::kReset, 0, S_OK, 0},
          {Op::kNext, 1, S_OK, 1, 0}}},
        {"SkipThenNext", 3, {{Op::kSkip, 2, S_OK, 0}, {Op::kNext, 2, S_FALSE, 1, 2}}},
        {"SkipExactlyToTheEnd", 3, {{Op::kSkip, 3, S_OK, 0}, {Op::kSkip, 1, S_FALSE, 0}}},
        {"EmptyContainer",
         0,
         {{Op::kNext, 0, S_OK, 0},
          {Op::kNext, 1, S_FALSE, 0},
          {Op::kSkip, 0, S_OK, 0},
          {Op::kSkip, 1, S_FALSE, 0}}},
    };
}

// UnknownEnumTest is already a gtest Test, so only the parameter interface is added. TestWithParam
// would bring in a second Test base.
class SequenceTest : public UnknownEnumTest, public ::testing::WithParamInterface<SequenceCase> {};

// The steps of a row share one enumerator, so each starts from the position that the step before
// it left.
TEST_P(SequenceTest, StepsGiveTheirResults) {
    const SequenceCase& c = GetParam();
    UnknownEnum* e = Make(c.elements);
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const Step& s = c.steps[i];
        // Adds the step index to a failure message, since the steps of a row run through the same
        // lines.
        SCOPED_TRACE(i);
        switch (s.op) {
            case Op::kNext: {
                IUnknown* out[4] = {};
                // No row expects 99, so a Next that leaves the count unwritten is noticed.
                ULONG fetched = 99;
                EXPECT_EQ(e->Next(s.n, out, &fetched), s.hr);
                EXPECT_EQ(fetched, s.fetched);
                if (fetched > 0) {
                    EXPECT_EQ(IdOf(out[0]), s.firstId);
                }
                for (ULONG k = 0; k < fetched; ++k) {
                    // Next gave out a reference with each pointer; one kept here would make
                    // TearDown fail.
                    out[k]->Release();
                }
                break;
            }
            case Op::kSkip:
                EXPECT_EQ(e->Skip(s.n), s.hr);
                break;
            case Op::kReset:
                EXPECT_EQ(e->Reset(), S_OK);
                break;
        }
    }
    // This has to come before the deletion count is read, because the last release is what deletes
    // the container.
    EXPECT_EQ(e->Release(), 0u);
    EXPECT_EQ(gContainersDeleted, 1);
}

// The row names become part of the test names, where gtest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Sequences, SequenceTest, ::testing::ValuesIn(SequenceCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UnknownEnumTest, NextAddsAReferenceToEachElement) {
    UnknownEnum* e = Make(3);
    IUnknown* out[3] = {};
    // An ASSERT, because the slots are dereferenced below and would still be null after a failure.
    ASSERT_EQ(e->Next(3, out, nullptr), S_OK);  // fetched may be null
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(out[i], static_cast<ITestEnumItem*>(items_[i]));
        // One reference belongs to items_ and one to the pointer from Next; the container has
        // none.
        EXPECT_EQ(kwtest::RefCountOf(items_[i]), 2u);
        out[i]->Release();
    }
    e->Release();
}

TEST_F(UnknownEnumTest, NextWithoutRoomIsRefused) {
    UnknownEnum* e = Make(1);
    ULONG fetched = 99;
    EXPECT_EQ(e->Next(1, nullptr, &fetched), E_POINTER);
    // The refused call must not have added a reference to the element before it gave up.
    EXPECT_EQ(kwtest::RefCountOf(items_[0]), 1u);
    e->Release();
}

TEST_F(UnknownEnumTest, AnswersItsInterfaceOnly) {
    UnknownEnum* e = Make(0);
    IvxEnumUnknown* asEnum = nullptr;
    ASSERT_EQ(e->QueryInterface(IID_IvxEnumUnknown, reinterpret_cast<void**>(&asEnum)), S_OK);
    EXPECT_EQ(asEnum, static_cast<IvxEnumUnknown*>(e));
    // The successful query added a reference, which is returned here before the enumerator's own
    // is released.
    asEnum->Release();
    // Starting from a poison value shows that the null seen afterwards was written by the failed
    // query.
    void* out = kwtest::Poison<void>();
    EXPECT_EQ(e->QueryInterface(IID_IvxEnumItemUIAttributes, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    e->Release();
}

TEST_F(UnknownEnumTest, CloneStartsAtTheBeginAndOutlivesItsSource) {
    UnknownEnum* source = Make(3);
    // The source stands at id 2 when it is cloned. Had the clone copied that position, its Next(3)
    // below would give one item and S_FALSE instead of three and S_OK.
    ASSERT_EQ(source->Skip(2), S_OK);
    IvxEnumUnknown* clone = nullptr;
    ASSERT_EQ(source->Clone(&clone), S_OK);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(kwtest::RefCountOf(source), 2u);  // the clone keeps its source
    // The 1 that remains is the clone's reference. It keeps the source, and with it the container,
    // alive.
    EXPECT_EQ(source->Release(), 1u);
    EXPECT_EQ(gContainersDeleted, 0);

    IUnknown* out[3] = {};
    ULONG fetched = 0;
    EXPECT_EQ(clone->Next(3, out, &fetched), S_OK);
    EXPECT_EQ(fetched, 3u);
    EXPECT_EQ(IdOf(out[0]), 0);
    for (IUnknown* p : out) {
        p->Release();
    }
    // Releasing the clone also gives up its reference on the source, and that in turn deletes the
    // container.
    EXPECT_EQ(clone->Release(), 0u);
    EXPECT_EQ(gContainersDeleted, 1);
}

TEST_F(UnknownEnumTest, CloneOfACloneAndReleaseInEitherOrder) {
    UnknownEnum* source = Make(2);
    IvxEnumUnknown* first = nullptr;
    IvxEnumUnknown* second = nullptr;
    ASSERT_EQ(source->Clone(&first), S_OK);
    ASSERT_EQ(first->Clone(&second), S_OK);
    // With the source's own reference gone, the clones alone keep the container. Dropping the
    // second clone must not delete it while the first is still there.
    source->Release();
    second->Release();
    EXPECT_EQ(gContainersDeleted, 0);
    first->Release();
    EXPECT_EQ(gContainersDeleted, 1);
}

TEST_F(UnknownEnumTest, CloneWithoutOutIsRefused) {
    UnknownEnum* e = Make(1);
    EXPECT_EQ(e->Clone(nullptr), E_POINTER);
    // A result of 0 shows that the refused Clone left no extra reference behind.
    EXPECT_EQ(e->Release(), 0u);
}

TEST_F(UnknownEnumTest, AnOwnerKeepsTheContainer) {
    // This container lives on the stack, so the enumerator must not delete it and has to be
    // released before the test returns.
    UnknownVector container{static_cast<ITestEnumItem*>(items_[1])};
    Item* owner = items_[0];
    UnknownEnum* e = UnknownEnum::CreateInstanceOrThrow();
    // The form with a second argument leaves the container with the caller and holds a reference
    // on the given object instead, so the count of owner goes from 1 to 2.
    e->Init(&container, static_cast<ITestEnumItem*>(owner));
    EXPECT_EQ(kwtest::RefCountOf(owner), 2u);
    // A new owner replaces the old one.
    e->Init(&container, static_cast<ITestEnumItem*>(items_[2]));
    EXPECT_EQ(kwtest::RefCountOf(owner), 1u);
    EXPECT_EQ(kwtest::RefCountOf(items_[2]), 2u);
    IUnknown* out = nullptr;
    EXPECT_EQ(e->Next(1, &out, nullptr), S_OK);
    // The listed element is item 1 while the owners are items 0 and 2, so an id of 1 cannot come
    // from an owner.
    EXPECT_EQ(IdOf(out), 1);
    out->Release();
    EXPECT_EQ(e->Release(), 0u);
    EXPECT_EQ(kwtest::RefCountOf(items_[2]), 1u);
    EXPECT_EQ(gContainersDeleted, 0);  // still ours
}

// ---------------------------------------------------------------------------
// The attribute form.

class TestAttribute : public IvxItemUIAttribute,
                      public CKWComObjectRootEx<CKWComMultiThreadModelNoCS> {
public:
    // With this entry a query for the attribute interface succeeds, which is what makes Next hand
    // the object out.
    KW_BEGIN_COM_MAP(TestAttribute)
    KW_COM_INTERFACE_ENTRY(IvxItemUIAttribute)
    KW_END_COM_MAP()
};

// An attribute object by type that does not answer the attribute interface.
class SilentAttribute : public IvxItemUIAttribute,
                        public CKWComObjectRootEx<CKWComMultiThreadModelNoCS> {
public:
    // The object derives from the attribute interface but answers under another id. It can
    // therefore be stored in the container, and yet a query for IvxItemUIAttribute fails.
    KW_BEGIN_COM_MAP(SilentAttribute)
    KW_COM_INTERFACE_ENTRY_IID(IID_ITestNotAnAttribute, IvxItemUIAttribute)
    KW_END_COM_MAP()
};

using AttributeVector = CountedVector<CkwAdapt<CkwComPtr<IvxItemUIAttribute>>>;
using AttributeEnum = CKWComObject<CvxpEnumItemUIAttributeOnSTL<AttributeVector>>;

TEST(AttributeEnumTest, HandsOutAnswersAndCountsSilentElements) {
    // There is no fixture here to do this, and earlier tests have raised the count.
    gContainersDeleted = 0;
    auto* answering = CKWComObject<TestAttribute>::CreateInstanceOrThrow();
    auto* silent = CKWComObject<SilentAttribute>::CreateInstanceOrThrow();
    {
        // Unlike UnknownVector, this container holds smart pointers, so its elements own
        // references until it is deleted.
        auto* container = new AttributeVector;
        container->push_back(CkwComPtr<IvxItemUIAttribute>(answering));
        container->push_back(CkwComPtr<IvxItemUIAttribute>(silent));
        container->push_back(CkwComPtr<IvxItemUIAttribute>());
        // One reference from creation and one from the container; the temporary pointer has
        // already given its own back.
        EXPECT_EQ(kwtest::RefCountOf(answering), 2u);

        AttributeEnum* e = AttributeEnum::CreateInstanceOrThrow();
        e->Init(container);
        IvxItemUIAttribute* out[3] = {kwtest::Poison<IvxItemUIAttribute>(),
                                      kwtest::Poison<IvxItemUIAttribute>(),
                                      kwtest::Poison<IvxItemUIAttribute>()};
        ULONG fetched = 0;
        // The silent and the empty element count as fetched and leave null in their slots. A
        // caller must therefore test each pointer, even after S_OK.
        EXPECT_EQ(e->Next(3, out, &fetched), S_OK);
        EXPECT_EQ(fetched, 3u);
        EXPECT_EQ(out[0], static_cast<IvxItemUIAttribute*>(answering));
        EXPECT_EQ(out[1], nullptr);
        EXPECT_EQ(out[2], nullptr);
        // Creation, the container and out[0] hold one reference each.
        EXPECT_EQ(kwtest::RefCountOf(answering), 3u);
        // Still creation and container alone: the failed query added nothing.
        EXPECT_EQ(kwtest::RefCountOf(silent), 2u);
        out[0]->Release();

        IvxEnumItemUIAttributes* clone = nullptr;
        ASSERT_EQ(e->Clone(&clone), S_OK);
        // The clone holds the remaining reference, so the container is still there for the Next
        // below.
        EXPECT_EQ(e->Release(), 1u);
        EXPECT_EQ(clone->Next(1, out, &fetched), S_OK);
        EXPECT_EQ(out[0], static_cast<IvxItemUIAttribute*>(answering));
        out[0]->Release();
        EXPECT_EQ(clone->Release(), 0u);
    }
    // Deleting the container released its references.
    EXPECT_EQ(gContainersDeleted, 1);
    // With the container gone, the references from creation are the last ones, and both objects
    // end here.
    EXPECT_EQ(answering->Release(), 0u);
    EXPECT_EQ(silent->Release(), 0u);
}

}  // namespace
