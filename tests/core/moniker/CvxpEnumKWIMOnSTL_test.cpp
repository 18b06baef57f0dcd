// Tests of the moniker enumerator over vectors and sets of CKWIM: results,
// deep copies, set order and the ownership of the container.
#include "core/moniker/CvxpEnumKWIMOnSTL.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "runtime/com/TaskMemory.h"

namespace {

// Shared by all tests in the process, so SetUp sets it back to zero and a test sees the deletions
// of its own containers alone.
int gContainersDeleted = 0;

// Makes the deletion of a container visible. The standard containers have no virtual destructor,
// so the count rises only when the object is destroyed as a Counted, which is why the enumerators
// below are instantiated on the Counted types and not on the plain ones.
template <class Base>
struct Counted : Base {
    using Base::Base;
    ~Counted() { ++gContainersDeleted; }
};

using MonikerVector = Counted<std::vector<CKWIM>>;
using MonikerSet = Counted<std::set<CKWIM>>;
using VectorEnum = CKWComObject<CvxpEnumKWIMOnSTL<MonikerVector>>;
using SetEnum = CKWComObject<CvxpEnumKWIMOnSTL<MonikerSet>>;

GUID Guid(uint32_t data1) { return GUID{data1, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}}; }

CKWIM Moniker(const wchar_t* host, uint32_t primary, int32_t number, uint32_t secondary) {
    KWIM k;
    // The extra fields are not set below, so this call is what gives them a value before the
    // record is copied and cleared.
    vxInitKWIM(&k);
    k.host = host == nullptr ? nullptr : kwAllocString(host);
    k.primary = Guid(primary);
    k.number = number;
    k.secondary = Guid(secondary);
    CKWIM result(k);
    // Frees the strings of k once result holds copies of them; a copy that shared the pointers
    // would leave the returned moniker dangling.
    vxClearKWIM(&k);
    return result;
}

// Cleared records to receive monikers, freed at the end.
struct OutRecords {
    explicit OutRecords(size_t n) : records(n) {}
    std::vector<CKWIM> records;
    // Next steps through the records as KWIM, so handing over more than one works only while CKWIM
    // adds no data to its base.
    KWIM* data() { return records.data(); }
};

class KWIMEnumTest : public ::testing::Test {
protected:
    void SetUp() override { gContainersDeleted = 0; }
};

TEST_F(KWIMEnumTest, NextResultsOverTwoMonikers) {
    auto* container = new MonikerVector{Moniker(L"a", 1, 0, 9), Moniker(L"b", 2, 0, 9)};
    VectorEnum* e = VectorEnum::CreateInstanceOrThrow();
    e->InitOwning(container);

    OutRecords out(3);
    ULONG fetched = 99;
    EXPECT_EQ(e->Next(0, out.data(), &fetched), S_OK);
    EXPECT_EQ(fetched, 0u);
    // Three are asked for and two are left: both are handed out, yet the answer is S_FALSE,
    // because S_OK stands for a full request.
    EXPECT_EQ(e->Next(3, out.data(), &fetched), S_FALSE);
    EXPECT_EQ(fetched, 2u);
    EXPECT_STREQ(out.records[0].host, L"a");
    EXPECT_STREQ(out.records[1].host, L"b");
    EXPECT_EQ(e->Next(1, out.data(), &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(e->Reset(), S_OK);
    // The records still hold the strings of the first round, so this also copies over filled
    // records, and it does so without a count to write to.
    EXPECT_EQ(e->Next(2, out.data(), nullptr), S_OK);

    EXPECT_EQ(e->Release(), 0u);
    EXPECT_EQ(gContainersDeleted, 1);
}

TEST_F(KWIMEnumTest, HandedOutMonikersAreIndependentCopies) {
    auto* container = new MonikerVector{Moniker(L"host", 1, 7, 9)};
    GUID extra[2] = {Guid(100), Guid(101)};
    (*container)[0].extra = static_cast<GUID*>(kwTaskMemAlloc(sizeof extra));
    std::memcpy((*container)[0].extra, extra, sizeof extra);
    (*container)[0].extraCount = 2;
    VectorEnum* e = VectorEnum::CreateInstanceOrThrow();
    e->InitOwning(container);

    // The receiving record holds a host of its own, which the copy frees.
    KWIM out;
    vxInitKWIM(&out);
    out.host = kwAllocString(L"previous");
    ASSERT_EQ(e->Next(1, &out, nullptr), S_OK);
    // The pointers are compared while both sides are alive; equal ones would mean that the copy
    // shares memory with the container.
    EXPECT_NE(out.host, (*container)[0].host);
    EXPECT_NE(out.extra, (*container)[0].extra);
    EXPECT_EQ(out.number, 7);
    EXPECT_EQ(out.extraCount, 2u);
    // Frees the host and extra array of the copy. Were they shared, the two checks below would
    // read freed memory.
    vxClearKWIM(&out);
    EXPECT_STREQ((*container)[0].host, L"host");
    EXPECT_EQ((*container)[0].extra[1].Data1, 101u);
    e->Release();
}

// The insertion order differs from the expected one. Number 5 as primary comes out first because
// its secondary is 1, and "a" precedes "B" although a plain comparison of character codes would
// put "B" first.
TEST_F(KWIMEnumTest, SetHandsOutInMonikerOrder) {
    auto* container = new MonikerSet;
    container->insert(Moniker(L"B", 1, 0, 2));
    container->insert(Moniker(nullptr, 5, 0, 1));
    container->insert(Moniker(L"a", 1, 3, 2));
    container->insert(Moniker(L"a", 1, -1, 2));
    container->insert(Moniker(L"A", 1, -1, 2));  // equal to the one before: not kept
    container->insert(Moniker(nullptr, 1, 0, 2));
    SetEnum* e = SetEnum::CreateInstanceOrThrow();
    e->InitOwning(container);

    OutRecords out(6);
    ULONG fetched = 0;
    EXPECT_EQ(e->Next(6, out.data(), &fetched), S_FALSE);
    ASSERT_EQ(fetched, 5u);
    // secondary, then primary, then host (null first, case ignored), then number
    EXPECT_EQ(out.records[0].secondary.Data1, 1u);
    EXPECT_EQ(out.records[1].host, nullptr);
    // The lower-case spelling shows that the set kept the moniker inserted first and dropped its
    // equal "A".
    EXPECT_STREQ(out.records[2].host, L"a");
    EXPECT_EQ(out.records[2].number, -1);
    EXPECT_STREQ(out.records[3].host, L"a");
    EXPECT_EQ(out.records[3].number, 3);
    EXPECT_STREQ(out.records[4].host, L"B");
    EXPECT_EQ(e->Release(), 0u);
    EXPECT_EQ(gContainersDeleted, 1);
}

TEST_F(KWIMEnumTest, InitBorrowsTheContainer) {
    MonikerVector container{Moniker(nullptr, 1, 0, 1)};
    VectorEnum* e = VectorEnum::CreateInstanceOrThrow();
    e->Init(&container, nullptr);
    EXPECT_EQ(e->Skip(1), S_OK);
    EXPECT_EQ(e->Skip(1), S_FALSE);
    EXPECT_EQ(e->Release(), 0u);
    // Read while the local container is still in scope; its own destructor adds one when the test
    // body ends.
    EXPECT_EQ(gContainersDeleted, 0);
}

TEST_F(KWIMEnumTest, CloneKeepsAnOwnedContainerUntilTheLastGoes) {
    auto* container = new MonikerVector{Moniker(L"x", 1, 0, 1), Moniker(L"y", 2, 0, 1)};
    VectorEnum* source = VectorEnum::CreateInstanceOrThrow();
    source->InitOwning(container);
    ASSERT_EQ(source->Skip(1), S_OK);

    IEnumKWIM* clone = nullptr;
    ASSERT_EQ(source->Clone(&clone), S_OK);
    EXPECT_EQ(source->Release(), 1u);  // the clone holds the source
    EXPECT_EQ(gContainersDeleted, 0);

    OutRecords out(1);
    ASSERT_EQ(clone->Next(1, out.data(), nullptr), S_OK);
    EXPECT_STREQ(out.records[0].host, L"x");  // a clone starts at the first moniker

    IEnumKWIM* second = nullptr;
    ASSERT_EQ(clone->Clone(&second), S_OK);
    EXPECT_EQ(clone->Release(), 1u);
    EXPECT_EQ(gContainersDeleted, 0);
    // The last release undoes the chain: second lets go of clone, clone lets go of source, and
    // source deletes the container.
    EXPECT_EQ(second->Release(), 0u);
    EXPECT_EQ(gContainersDeleted, 1);
}

TEST_F(KWIMEnumTest, AnswersIEnumKWIM) {
    MonikerVector container;
    VectorEnum* e = VectorEnum::CreateInstanceOrThrow();
    e->Init(&container, nullptr);
    IEnumKWIM* asEnum = nullptr;
    ASSERT_EQ(e->QueryInterface(IID_IEnumKWIM, reinterpret_cast<void**>(&asEnum)), S_OK);
    EXPECT_EQ(asEnum, static_cast<IEnumKWIM*>(e));
    // Gives back the reference that QueryInterface added, without which the release below would
    // not reach zero.
    asEnum->Release();
    EXPECT_EQ(e->Release(), 0u);
}

}  // namespace
