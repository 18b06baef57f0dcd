// Tests of the array and single-moniker enumerators: their result codes, the
// copies they hand out, clones and the four ways of owning the array.
#include "core/moniker/MonikerEnumerators.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "InterfaceSlots.h"
#include "TestSupport.h"
#include "runtime/com/TaskMemory.h"

namespace {

using ArrayEnum = CKWComObject<CvxpEnumKWIMOnArray>;
using SingleEnum = CKWComObject<CvxpEnumSingleKWIM>;

GUID Id(uint32_t n) { return {n, 0, 0, {0}}; }

// Fills a record (valid or not) as moniker number n, host "host<n>".
void Fill(KWIM* k, uint32_t n) {
    // Initialises and does not clear, because the ownership test passes raw memory whose pointers
    // must not be freed. A record that already owns strings has to be cleared by the caller first.
    vxInitKWIM(k);
    k->primary = Id(n);
    k->number = static_cast<int32_t>(n);
    k->host = kwAllocString((L"host" + std::to_wstring(n)).c_str());
    k->extraCount = 1;
    k->extra = static_cast<GUID*>(kwTaskMemAlloc(sizeof(GUID)));
    *k->extra = Id(100 + n);
}

// Returns monikers numbered 1 to 3 with hosts "host1" to "host3" and one extra GUID each, Id(101)
// to Id(103).
std::vector<CKWIM> ThreeMonikers() {
    std::vector<CKWIM> v(3);
    for (uint32_t i = 0; i < 3; ++i) {
        vxClearKWIM(&v[i]);
        Fill(&v[i], i + 1);
    }
    return v;
}

// Calls Next(n) and returns the numbers of what came back.
std::vector<int32_t> NextNumbers(IEnumKWIM* e, ULONG n, HRESULT expected) {
    // Keeps room for one record even when n is 0: the single-moniker enumerator hands out its
    // moniker for Next(0) too, and would otherwise write past an empty vector.
    std::vector<CKWIM> out(n == 0 ? 1 : n);
    // Starts at a value other than zero, so an expected empty result also proves that Next wrote
    // the count.
    ULONG fetched = 99;
    EXPECT_EQ(e->Next(n, out.data(), &fetched), expected);
    std::vector<int32_t> numbers;
    for (ULONG i = 0; i < fetched; ++i) {
        numbers.push_back(out[i].number);
    }
    return numbers;
}

using Numbers = std::vector<int32_t>;

// The enumerator borrows monikers_, which therefore has to outlive it: TearDown releases e_ before
// the members are destroyed. The release must reach zero, so a test has to give back the clones
// and interfaces it took.
class ArrayEnumerator : public ::testing::Test {
protected:
    void SetUp() override {
        e_ = ArrayEnum::CreateInstanceOrThrow();
        e_->Init(monikers_.data(), 3, CvxpEnumKWIMOnArray::kBorrowed);
    }
    void TearDown() override { EXPECT_EQ(e_->Release(), 0u); }

    std::vector<CKWIM> monikers_ = ThreeMonikers();
    ArrayEnum* e_ = nullptr;
};

// The result tells whether something was fetched, not whether the request was filled. Two calls of
// Next(2) over three monikers give {1, 2} and {3}, both with S_OK, and the third gives S_FALSE.
// Next(0) fetches nothing, hence S_FALSE, and leaves the cursor where it was.
TEST_F(ArrayEnumerator, AShortNextAnswersSOKAndOnlyAnEmptyOneSFalse) {
    EXPECT_EQ(NextNumbers(e_, 5, S_OK), (Numbers{1, 2, 3}));
    EXPECT_EQ(NextNumbers(e_, 1, S_FALSE), Numbers{});
    EXPECT_EQ(e_->Reset(), S_OK);
    EXPECT_EQ(NextNumbers(e_, 0, S_FALSE), Numbers{});
    EXPECT_EQ(NextNumbers(e_, 2, S_OK), (Numbers{1, 2}));
    EXPECT_EQ(NextNumbers(e_, 2, S_OK), Numbers{3});
    EXPECT_EQ(NextNumbers(e_, 2, S_FALSE), Numbers{});
}

TEST_F(ArrayEnumerator, HandsOutIndependentCopiesIntoTheCallersRecords) {
    CKWIM out;
    Fill(&out, 9);  // what the record held is released by the copy
    ULONG fetched = 0;
    ASSERT_EQ(e_->Next(1, &out, &fetched), S_OK);
    EXPECT_EQ(fetched, 1u);
    ASSERT_NE(out.host, nullptr);
    EXPECT_NE(out.host, monikers_[0].host);
    EXPECT_NE(out.extra, monikers_[0].extra);
    EXPECT_EQ(std::wstring(out.host), L"host1");
    EXPECT_EQ(*out.extra, Id(101));
    // Frees the strings of the copy; the array's own host is read afterwards to show that it was
    // not shared.
    vxClearKWIM(&out);
    EXPECT_EQ(std::wstring(monikers_[0].host), L"host1");
}

TEST_F(ArrayEnumerator, AcceptsANullFetchedCountAndRefusesANullOut) {
    CKWIM out;
    EXPECT_EQ(e_->Next(1, &out, nullptr), S_OK);
    EXPECT_EQ(out.number, 1);
    ULONG fetched = 7;
    // A refused call still sets the count to zero, so a caller that looks at the count alone reads
    // no records.
    EXPECT_EQ(e_->Next(1, nullptr, &fetched), E_POINTER);
    EXPECT_EQ(fetched, 0u);
}

TEST_F(ArrayEnumerator, SkipSucceedsOnlyWhenEnoughAreLeft) {
    const struct {
        ULONG skip;
        HRESULT expected;
        Numbers next;
    } cases[] = {
        {0, S_OK, {1}},
        {2, S_OK, {3}},
        {3, S_OK, {}},
        {4, S_FALSE, {}},
    };
    // Skip(3) reaches the end exactly and succeeds. Skip(4) fails but still moves the cursor to
    // the end, so the Next after it finds nothing.
    for (const auto& c : cases) {
        e_->Reset();
        EXPECT_EQ(e_->Skip(c.skip), c.expected) << c.skip;
        EXPECT_EQ(NextNumbers(e_, 1, c.next.empty() ? S_FALSE : S_OK), c.next) << c.skip;
    }
}

TEST_F(ArrayEnumerator, ACloneStartsAtTheBeginningAndMovesOnItsOwn) {
    EXPECT_EQ(NextNumbers(e_, 2, S_OK), (Numbers{1, 2}));
    IEnumKWIM* clone = nullptr;
    ASSERT_EQ(e_->Clone(&clone), S_OK);
    ASSERT_NE(clone, nullptr);
    // The source stands behind its second moniker, but its position is not copied: the clone
    // begins at 1.
    EXPECT_EQ(NextNumbers(clone, 1, S_OK), Numbers{1});
    EXPECT_EQ(NextNumbers(e_, 5, S_OK), Numbers{3});
    EXPECT_EQ(NextNumbers(clone, 5, S_OK), (Numbers{2, 3}));
    EXPECT_EQ(e_->Clone(nullptr), E_POINTER);
    // The clone holds a reference on its source.
    EXPECT_EQ(e_->AddRef(), 3u);
    // The three references were those of the fixture, the clone and the AddRef just made; this
    // takes back the last of them.
    EXPECT_EQ(e_->Release(), 2u);
    EXPECT_EQ(clone->Release(), 0u);
}

TEST_F(ArrayEnumerator, AnswersOnlyIEnumKWIMAndIUnknown) {
    void* p = kwtest::Poison<void>();
    EXPECT_EQ(e_->QueryInterface(IID_IEnumKWIM, &p), S_OK);
    EXPECT_EQ(p, static_cast<IEnumKWIM*>(e_));
    static_cast<IUnknown*>(p)->Release();
    EXPECT_EQ(e_->QueryInterface(IID_IUnknown, &p), S_OK);
    // Asking for IUnknown gives the same pointer as asking for IEnumKWIM, so callers can compare
    // identities.
    EXPECT_EQ(p, static_cast<IEnumKWIM*>(e_));
    static_cast<IUnknown*>(p)->Release();
    const IID other = {0x12345678, 0, 0, {0}};
    EXPECT_EQ(e_->QueryInterface(other, &p), E_NOINTERFACE);
    // p still held the pointer of the previous query, so null here shows that a refused query
    // writes its output.
    EXPECT_EQ(p, nullptr);
}

// Slots 0 to 2 belong to the three IUnknown methods, so the interface's own begin at 3. Binary
// callers reach a method by its slot, and reordering the declarations would send their calls
// elsewhere.
TEST(MonikerEnumeratorInterface, TheMethodsSitInTheirSlots) {
    using kwtest::SlotOf;
    EXPECT_EQ(SlotOf(&IEnumKWIM::Next), 3);
    EXPECT_EQ(SlotOf(&IEnumKWIM::Skip), 4);
    EXPECT_EQ(SlotOf(&IEnumKWIM::Reset), 5);
    EXPECT_EQ(SlotOf(&IEnumKWIM::Clone), 6);
}

// Each ownership mode frees its array once when the enumerator goes and
// never while a clone still reads it; the sanitizer builds see a double or
// missing free.
TEST(ArrayEnumeratorOwnership, EveryModeFreesItsArrayOnceAfterTheLastClone) {
    // Runs through the modes in which the enumerator frees the array itself. The array has to be
    // allocated in the way its mode names, because the KWIM pointer does not tell how it was made.
    for (uint32_t mode : {1u, 2u, 3u}) {
        KWIM* array = nullptr;
        if (mode == CvxpEnumKWIMOnArray::kTaskMemory) {
            array = static_cast<KWIM*>(kwTaskMemAlloc(3 * sizeof(KWIM)));
        } else if (mode == CvxpEnumKWIMOnArray::kNewKWIMArray) {
            array = new KWIM[3];
        } else {
            array = new CKWIM[3];
            for (int i = 0; i < 3; ++i) {
                // The elements were constructed as CKWIM, and Fill overwrites a record without
                // freeing what it holds.
                vxClearKWIM(&array[i]);
            }
        }
        for (uint32_t i = 0; i < 3; ++i) {
            Fill(&array[i], i + 1);
        }
        ArrayEnum* source = ArrayEnum::CreateInstanceOrThrow();
        source->Init(array, 3, mode);
        IEnumKWIM* clone = nullptr;
        ASSERT_EQ(source->Clone(&clone), S_OK);
        IEnumKWIM* cloneOfClone = nullptr;
        ASSERT_EQ(clone->Clone(&cloneOfClone), S_OK);
        // A source is held by the clone made from it, so this release and the next leave one
        // reference each. The array is then still readable through cloneOfClone, whose release
        // lets go of the whole chain.
        EXPECT_EQ(source->Release(), 1u) << mode;
        EXPECT_EQ(clone->Release(), 1u) << mode;
        EXPECT_EQ(NextNumbers(cloneOfClone, 3, S_OK), (Numbers{1, 2, 3})) << mode;
        EXPECT_EQ(cloneOfClone->Release(), 0u) << mode;
    }
}

// The first two enumerators are not initialised; they serve merely as counted objects that can own
// the array.
TEST(ArrayEnumeratorOwnership, InitSharedReleasesTheOwnerItReplaces) {
    ArrayEnum* first = ArrayEnum::CreateInstanceOrThrow();
    ArrayEnum* second = ArrayEnum::CreateInstanceOrThrow();
    std::vector<CKWIM> monikers = ThreeMonikers();
    ArrayEnum* e = ArrayEnum::CreateInstanceOrThrow();
    e->InitShared(monikers.data(), 3, static_cast<IEnumKWIM*>(first));
    // The creator's reference, the one taken by InitShared and this one make three.
    EXPECT_EQ(first->AddRef(), 3u);
    first->Release();
    e->InitShared(monikers.data(), 2, static_cast<IEnumKWIM*>(second));
    // Zero shows that the second InitShared dropped the reference on the old owner. It also
    // replaced the length, so two monikers are handed out below.
    EXPECT_EQ(first->Release(), 0u);
    EXPECT_EQ(NextNumbers(e, 5, S_OK), (Numbers{1, 2}));
    EXPECT_EQ(e->Release(), 0u);
    EXPECT_EQ(second->Release(), 0u);
}

class SingleEnumerator : public ::testing::Test {
protected:
    void SetUp() override {
        Fill(&moniker_, 7);
        e_ = SingleEnum::CreateInstanceOrThrow();
        e_->Init(&moniker_);
    }
    void TearDown() override { EXPECT_EQ(e_->Release(), 0u); }

    CKWIM moniker_;
    SingleEnum* e_ = nullptr;
};

TEST_F(SingleEnumerator, HandsItsMonikerOutOnceWhateverNAsksFor) {
    // The requested number is ignored: Next(0) hands out the moniker with S_OK, unlike the array
    // enumerator.
    EXPECT_EQ(NextNumbers(e_, 0, S_OK), Numbers{7});
    EXPECT_EQ(NextNumbers(e_, 1, S_FALSE), Numbers{});
    EXPECT_EQ(e_->Reset(), S_OK);
    EXPECT_EQ(NextNumbers(e_, 5, S_OK), Numbers{7});
    EXPECT_EQ(NextNumbers(e_, 5, S_FALSE), Numbers{});
}

TEST_F(SingleEnumerator, HandsOutACopyOfItsOwnCopy) {
    CKWIM out;
    ASSERT_EQ(e_->Next(1, &out, nullptr), S_OK);
    EXPECT_NE(out.host, moniker_.host);
    EXPECT_EQ(std::wstring(out.host), L"host7");
    EXPECT_EQ(*out.extra, Id(107));
    // Makes the moniker pending again, so the Next after the original is cleared has to be served
    // from the enumerator's copy.
    e_->Reset();
    vxClearKWIM(&moniker_);  // the enumerator holds a copy of its own
    CKWIM again;
    ASSERT_EQ(e_->Next(1, &again, nullptr), S_OK);
    EXPECT_EQ(std::wstring(again.host), L"host7");
    e_->Reset();
    EXPECT_EQ(e_->Next(1, nullptr, nullptr), E_POINTER);
    EXPECT_EQ(NextNumbers(e_, 1, S_OK), Numbers{7}) << "a refused Next leaves it pending";
}

// Skip(0) fails as well, since nothing but exactly one can be skipped; neither refused call uses
// up the moniker.
TEST_F(SingleEnumerator, OnlySkipOfOneWhilePendingSucceeds) {
    EXPECT_EQ(e_->Skip(2), S_FALSE);
    EXPECT_EQ(e_->Skip(0), S_FALSE);
    EXPECT_EQ(NextNumbers(e_, 1, S_OK), Numbers{7}) << "a refused Skip changes nothing";
    e_->Reset();
    EXPECT_EQ(e_->Skip(1), S_OK);
    EXPECT_EQ(e_->Skip(1), S_FALSE);
    EXPECT_EQ(NextNumbers(e_, 1, S_FALSE), Numbers{});
}

// The source has handed its moniker out before it is cloned, and the clone still starts pending.
// Using the clone does not make the source pending again.
TEST_F(SingleEnumerator, ACloneIsPendingEvenWhenItsSourceIsNot) {
    EXPECT_EQ(NextNumbers(e_, 1, S_OK), Numbers{7});
    IEnumKWIM* clone = nullptr;
    ASSERT_EQ(e_->Clone(&clone), S_OK);
    EXPECT_EQ(NextNumbers(clone, 1, S_OK), Numbers{7});
    EXPECT_EQ(NextNumbers(e_, 1, S_FALSE), Numbers{});
    EXPECT_EQ(clone->Release(), 0u);
    EXPECT_EQ(e_->Clone(nullptr), E_POINTER);
}

}  // namespace
