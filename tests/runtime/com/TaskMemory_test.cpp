// Tests of task memory, length-prefixed strings, CkwOleString, the holders of
// arrays handed across an interface and the tolerant GUID text reader.
#include "runtime/com/TaskMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <set>
#include <vector>

#include "kw/zul/osdep/AllocString.h"

namespace {

// The word just before the text.
uint32_t StoredCount(const OLECHAR* s) {
    // The count is copied out bytewise from the 4 bytes in front of the first character, so the
    // read rests on no assumption about the alignment or type of that word.
    uint32_t n;
    std::memcpy(&n, reinterpret_cast<const char*>(s) - 4, sizeof n);
    return n;
}

TEST(TaskMemoryTest, AllocReallocFree) {
    auto* p = static_cast<uint8_t*>(kwTaskMemAlloc(16));
    ASSERT_NE(p, nullptr);
    std::memset(p, 0xAB, 16);
    // The block may move, so only the returned pointer may be used from here on. Byte 15 is the
    // last of the original 16, which shows that the old contents came along to their end.
    p = static_cast<uint8_t*>(kwTaskMemRealloc(p, 64));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[15], 0xAB);
    // A size of 0 frees the block and gives null, so p must be neither used nor freed after this
    // line.
    EXPECT_EQ(kwTaskMemRealloc(p, 0), nullptr);  // freed (the leak checker sees it)

    // With no block to resize, the call acts as a plain allocation.
    void* fresh = kwTaskMemRealloc(nullptr, 16);
    ASSERT_NE(fresh, nullptr);
    std::memset(fresh, 0, 16);
    kwTaskMemFree(fresh);
    kwTaskMemFree(nullptr);
}

TEST(LengthPrefixedStringTest, LayoutOfAString) {
    OLECHAR* s = kwAllocString(L"abc");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(kwStringLen(s), 3u);
    // The stored count is in characters and leaves out the terminator: 3 for "abc", whatever the
    // width of OLECHAR.
    EXPECT_EQ(StoredCount(s), 3u);
    EXPECT_EQ(s[3], L'\0');
    EXPECT_STREQ(s, L"abc");
    // The count is followed by the three characters and the terminator.
    EXPECT_EQ(std::memcmp(s, L"abc", 4 * sizeof(OLECHAR)), 0);
    OLECHAR* keep = s;
    // The function takes the address of the pointer but does not write to it, so s dangles
    // afterwards and only its value may be compared. That signature is also what lets it serve as
    // the element dropper of CkwTaskMemArray further down.
    kwFreeString(&s);
    EXPECT_EQ(s, keep);  // the caller clears its pointer
}

TEST(LengthPrefixedStringTest, EmptyAndNull) {
    // An empty text is a real block with a terminator and has to be freed, while a null text gives
    // no block at all. Both report length 0, so length alone cannot tell them apart.
    OLECHAR* empty = kwAllocString(L"");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(kwStringLen(empty), 0u);
    EXPECT_EQ(empty[0], L'\0');
    kwFreeString(&empty);

    EXPECT_EQ(kwAllocString(nullptr), nullptr);
    EXPECT_EQ(kwStringLen(nullptr), 0u);
    OLECHAR* none = nullptr;
    // Both forms of nothing are accepted: the address of a null pointer, and no address.
    kwFreeString(&none);
    kwFreeString(nullptr);
}

// Strings of either allocator are the same blocks.
TEST(LengthPrefixedStringTest, SharedWithTheFoundationStrings) {
    OLECHAR* ours = kwAllocString(L"xyz");
    EXPECT_EQ(kw::zul::osdep::StringLength(ours), 3u);
    kw::zul::osdep::FreeString(ours);

    wchar_t* theirs = kw::zul::osdep::AllocString(L"hello");
    EXPECT_EQ(kwStringLen(theirs), 5u);
    kwFreeString(&theirs);
}

TEST(CkwOleStringTest, ConstructionForms) {
    EXPECT_EQ(CkwOleString().Get(), nullptr);

    CkwOleString narrow("abc");
    EXPECT_EQ(narrow.ToString(), kw::zul::String(L"abc"));
    EXPECT_EQ(kwStringLen(narrow.Get()), 3u);
    EXPECT_EQ(CkwOleString(static_cast<const char*>(nullptr)).Get(), nullptr);

    CkwOleString fromString(kw::zul::String(L"wide"));
    EXPECT_STREQ(fromString.Get(), L"wide");
    EXPECT_EQ(kwStringLen(fromString.Get()), 4u);

    CkwOleString copy(fromString);
    EXPECT_NE(copy.Get(), fromString.Get());
    EXPECT_STREQ(copy.Get(), L"wide");
    // Copying a holder of null gives null again, not an allocated empty text.
    EXPECT_EQ(CkwOleString(CkwOleString()).Get(), nullptr);
}

TEST(CkwOleStringTest, AttachTakesThePointerCopyDoesNot) {
    OLECHAR* p = kwAllocString(L"owned");
    // With true the holder owns p itself and frees it at the end of the test, so the test must not
    // call kwFreeString on it. With false, below, the holder makes a block of its own and p stays
    // with its owner.
    CkwOleString attached(p, true);
    EXPECT_EQ(attached.Get(), p);

    CkwOleString copied(p, false);
    EXPECT_NE(copied.Get(), p);
    EXPECT_STREQ(copied.Get(), L"owned");

    CkwOleString null(nullptr, false);
    EXPECT_EQ(null.Get(), nullptr);
}

TEST(CkwOleStringTest, Assignment) {
    CkwOleString s("old");
    s = kw::zul::String(L"new");
    EXPECT_STREQ(s.Get(), L"new");

    // The cast selects the narrow text overload. Null means something different here than in
    // construction: a new holder becomes null, an existing one keeps its text. Assigning an empty
    // CkwOleString, at the end of this test, is what clears it.
    s = static_cast<const char*>(nullptr);  // changes nothing
    EXPECT_STREQ(s.Get(), L"new");
    s = "narrow";
    EXPECT_STREQ(s.Get(), L"narrow");

    CkwOleString other("other");
    s = other;
    EXPECT_STREQ(s.Get(), L"other");
    EXPECT_NE(s.Get(), other.Get());

    s = CkwOleString();
    EXPECT_EQ(s.Get(), nullptr);
}

TEST(CkwOleStringTest, SelfAssignmentKeepsTheText) {
    CkwOleString s("same");
    CkwOleString& alias = s;
    // Source and target are one object, so freeing the old text before copying it would read freed
    // memory.
    s = alias;
    EXPECT_STREQ(s.Get(), L"same");
    EXPECT_EQ(kwStringLen(s.Get()), 4u);
}

TEST(CkwOleStringTest, EmptyThenDestroyFreesOnce) {
    CkwOleString s("text");
    s.Empty();
    EXPECT_EQ(s.Get(), nullptr);
    // The first call leaves null behind, so neither this one nor the destructor has a block left
    // to free.
    s.Empty();
}

TEST(CkwOleStringTest, TextConversions) {
    EXPECT_TRUE(CkwOleString().ToString().empty());
    EXPECT_TRUE(CkwOleString().ToAnsiString().empty());
    // The test locale is UTF-8.
    CkwOleString s(kw::zul::String(L"caf\u00e9"));
    // The accented letter is one wide character but two UTF-8 bytes, so the narrow text has 5
    // bytes where the wide one counts 4 characters.
    EXPECT_STREQ(s.ToAnsiString().c_str(), "caf\xc3\xa9");
    CkwOleString widened("caf\xc3\xa9");
    EXPECT_STREQ(widened.Get(), L"caf\u00e9");
    EXPECT_EQ(kwStringLen(widened.Get()), 4u);
    widened = "\xc3\xbc";
    EXPECT_STREQ(widened.Get(), L"\u00fc");
}

TEST(CkwOleStringTest, AddressReceivesAnOutParameter) {
    CkwOleString s;
    // Taking the address of the holder yields the address of its inner pointer. Whatever is stored
    // there belongs to the holder, which starts out null here, so no earlier text is overwritten.
    OLECHAR** out = &s;
    *out = kwAllocString(L"from callee");
    EXPECT_STREQ(s.Get(), L"from callee");
}

// ---------------------------------------------------------------------------
// Arrays handed across an interface

// The elements the recording dropper saw, in order.
std::vector<int> gDropped;

// The dropper is a template argument and carries no state, hence the global log. It gets the
// address of an element and records its value at that moment, which is how a taken element shows
// up as 0.
void RecordDrop(int* element) noexcept { gDropped.push_back(*element); }

using RecordingArray = CkwTaskMemArray<int, RecordDrop>;

// What a callee does with the out-parameters: a fresh array of values.
void HandOver(const std::vector<int>& values, int** array, ULONG* count) {
    auto* block = static_cast<int*>(kwTaskMemAlloc(static_cast<uint32_t>(values.size() * 4)));
    // A failed assertion returns from this helper only, not from the calling test, and leaves both
    // outputs as they were.
    ASSERT_NE(block, nullptr);
    std::memcpy(block, values.data(), values.size() * 4);
    *array = block;
    *count = static_cast<ULONG>(values.size());
}

class TaskMemArrayTest : public ::testing::Test {
protected:
    // The log outlives each test, so it is cleared before the next one starts.
    void SetUp() override { gDropped.clear(); }
};

TEST_F(TaskMemArrayTest, OwnsWhatTheCalleeStores) {
    {
        // The inner scope makes the destructor run before the log is checked.
        RecordingArray held;
        HandOver({3, 1, 2}, held.Out(), held.Count());
        ASSERT_EQ(held.size(), 3u);
        EXPECT_EQ(std::vector<int>(held.begin(), held.end()), (std::vector<int>{3, 1, 2}));
        EXPECT_EQ(held[1], 1);
        EXPECT_TRUE(gDropped.empty());
    }
    // Every element dropped once, then the block freed (the leak checker sees
    // it).
    EXPECT_EQ(gDropped, (std::vector<int>{3, 1, 2}));
}

TEST_F(TaskMemArrayTest, ANullArrayHoldsNothingWhateverTheCount) {
    {
        RecordingArray held;
        *held.Out() = nullptr;
        *held.Count() = 5;
        // Going by the count of 5 would read and drop elements through a null pointer, so the null
        // array decides.
        EXPECT_EQ(held.size(), 0u);
        EXPECT_TRUE(held.empty());
        EXPECT_EQ(held.begin(), held.end());
    }
    EXPECT_TRUE(gDropped.empty());
}

TEST_F(TaskMemArrayTest, TakeLeavesAValueInitialisedElement) {
    {
        RecordingArray held;
        HandOver({7, 8}, held.Out(), held.Count());
        // Take hands out 7 and puts 0 in its slot. The slot still counts as an element, so the
        // destructor drops both and the log reads 0, 8. For pointers that value is null, which a
        // dropper has to tolerate.
        EXPECT_EQ(held.Take(0), 7);
        EXPECT_EQ(held[0], 0);
    }
    EXPECT_EQ(gDropped, (std::vector<int>{0, 8}));
}

TEST_F(TaskMemArrayTest, ResetDropsOnceAndMovingHandsTheArrayOn) {
    RecordingArray first;
    HandOver({4, 5}, first.Out(), first.Count());
    RecordingArray second(std::move(first));
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(second.size(), 2u);
    RecordingArray third;
    HandOver({6}, third.Out(), third.Count());
    // The log gets 6 here, when third lets go of its own array, and 4, 5 at the first Reset. The
    // second Reset finds nothing and adds nothing.
    third = std::move(second);  // what third held goes first
    EXPECT_EQ(gDropped, (std::vector<int>{6}));
    third.Reset();
    third.Reset();
    EXPECT_EQ(gDropped, (std::vector<int>{6, 4, 5}));
    EXPECT_EQ(third.data(), nullptr);
}

TEST_F(TaskMemArrayTest, AllocateValueInitialisesAndRefusesOversizedBlocks) {
    CkwTaskMemArray<GUID> ids;
    ASSERT_TRUE(ids.Allocate(3));
    ASSERT_EQ(ids.size(), 3u);
    for (const GUID& id : ids) {
        EXPECT_TRUE(IsEqualGUID(id, GUID_NULL));
    }
    // Zero elements count as success with a null block, so null data alone does not mean failure.
    ASSERT_TRUE(ids.Allocate(0));
    EXPECT_EQ(ids.data(), nullptr);

    // The refused count is 4294967295 / 16 + 1 = 268435456 elements of 16 bytes, exactly 2^32
    // bytes. Cut to 32 bits that size would be 0, so it must be checked before the allocation.
    ASSERT_TRUE(ids.Allocate(1));
    // A block over the 32-bit size: refused, and what was held is gone.
    EXPECT_FALSE(ids.Allocate(size_t{UINT32_MAX} / sizeof(GUID) + 1));
    EXPECT_EQ(ids.data(), nullptr);
    EXPECT_EQ(ids.size(), 0u);
}

TEST_F(TaskMemArrayTest, AssignAndDetachHandAnArrayOut) {
    const std::set<int> values{2, 9};
    RecordingArray made;
    ASSERT_TRUE(made.Assign(values));
    int* array = nullptr;
    uint32_t count = 0;
    // Detach passes the block on without dropping its elements. From here the receiver owns both,
    // which is why the test frees the array itself.
    made.Detach(&array, &count);
    EXPECT_TRUE(made.empty());
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(array[0], 2);
    EXPECT_EQ(array[1], 9);
    kwTaskMemFree(array);

    // Nothing held: null and 0 handed out, over whatever the outputs had.
    array = reinterpret_cast<int*>(0xdeadbeef);
    ULONG none = 77;
    made.Detach(&array, &none);
    EXPECT_EQ(array, nullptr);
    EXPECT_EQ(none, 0u);
    EXPECT_TRUE(gDropped.empty());
}

TEST_F(TaskMemArrayTest, HandOutCopiesARange) {
    struct Case {
        const char* label;
        std::vector<int> values;
    };
    for (const Case& c : {Case{"Some", {5, 6, 7}}, Case{"None", {}}}) {
        SCOPED_TRACE(c.label);
        // Both outputs start with wrong values, so the empty case passes only if HandOut writes
        // null and 0 itself.
        int* array = reinterpret_cast<int*>(0xdeadbeef);
        uint32_t count = 99;
        ASSERT_TRUE(RecordingArray::HandOut(c.values, &array, &count));
        ASSERT_EQ(count, c.values.size());
        EXPECT_EQ(array == nullptr, c.values.empty());
        if (array != nullptr) {
            EXPECT_EQ(std::vector<int>(array, array + count), c.values);
        }
        kwTaskMemFree(array);
    }
    EXPECT_TRUE(gDropped.empty());
}

// Appending moves the elements over without dropping or keeping them: an
// array without a block takes the other's block itself; one with a block
// grows it when its room (made by Reserve or an earlier growth) is not
// enough, and frees the other's. An empty other adds nothing, whatever its
// count.
TEST_F(TaskMemArrayTest, AppendMovesElementsAndReserveMakesRoom) {
    {
        RecordingArray merged;
        RecordingArray first;
        HandOver({1, 2}, first.Out(), first.Count());
        int* const firstBlock = first.data();
        // With no block of its own, merged adopts the other's, so the pointer stays the same and
        // the capacity equals the 2 elements in it.
        ASSERT_TRUE(merged.Append(std::move(first)));
        EXPECT_EQ(merged.data(), firstBlock);
        EXPECT_EQ(merged.capacity(), 2u);
        EXPECT_EQ(first.data(), nullptr);

        ASSERT_TRUE(merged.Reserve(6));
        EXPECT_EQ(merged.capacity(), 6u);
        EXPECT_EQ(merged.size(), 2u);
        EXPECT_TRUE(merged.Reserve(3));  // room enough already
        EXPECT_EQ(merged.capacity(), 6u);
        int* const grown = merged.data();
        RecordingArray second;
        HandOver({3, 4, 5}, second.Out(), second.Count());
        // 2 + 3 = 5 elements fit the room of 6, so the block must not move.
        ASSERT_TRUE(merged.Append(std::move(second)));
        EXPECT_EQ(merged.data(), grown);  // within the room made
        EXPECT_TRUE(second.empty());

        RecordingArray hollow;
        *hollow.Out() = nullptr;
        *hollow.Count() = 4;
        ASSERT_TRUE(merged.Append(std::move(hollow)));
        // Beyond the room: grown to what the room function asks for, asked
        // with the elements there will be.
        RecordingArray third;
        // 5 + 2 = 7 exceeds the room of 6, so the function is asked once, with 7, and its answer
        // of 10 becomes the capacity. The hollow array added nothing to that total.
        HandOver({6, 7}, third.Out(), third.Count());
        std::vector<size_t> asked;
        ASSERT_TRUE(merged.Append(std::move(third), [&](size_t total) {
            asked.push_back(total);
            return size_t{10};
        }));
        EXPECT_EQ(asked, (std::vector<size_t>{7}));
        EXPECT_EQ(merged.capacity(), 10u);
        RecordingArray fourth;
        HandOver({8}, fourth.Out(), fourth.Count());
        ASSERT_TRUE(merged.Append(std::move(fourth)));  // within it: no growth
        RecordingArray fifth;
        // 8 + 3 = 11 exceeds 10, and without a room function the block grows to just 11.
        HandOver({9, 10, 11}, fifth.Out(), fifth.Count());
        ASSERT_TRUE(merged.Append(std::move(fifth)));  // exactly what is needed
        EXPECT_EQ(merged.capacity(), 11u);
        EXPECT_EQ(std::vector<int>(merged.begin(), merged.end()),
                  (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
        EXPECT_TRUE(gDropped.empty());

        // Room beyond the 32-bit size: refused, the array unchanged.
        EXPECT_FALSE(merged.Reserve(size_t{UINT32_MAX} / sizeof(int) + 1));
        // The refused room is 1073741824 elements of 4 bytes, again 2^32 bytes. Unlike Allocate, a
        // refused Reserve keeps what is held.
        EXPECT_EQ(merged.size(), 11u);
        int* array = nullptr;
        ULONG count = 0;
        merged.Detach(&array, &count);
        EXPECT_EQ(merged.capacity(), 0u);
        ASSERT_EQ(count, 11u);
        kwTaskMemFree(array);
    }
    EXPECT_TRUE(gDropped.empty());
}

TEST_F(TaskMemArrayTest, TextsAreFreedWithTheArray) {
    CkwTaskMemArray<OLECHAR*, kwFreeString> texts;
    // The slots start as null, so slot 1, never filled, reaches kwFreeString as the address of a
    // null pointer, which it accepts.
    ASSERT_TRUE(texts.Allocate(3));
    texts[0] = kwAllocString(L"first");
    texts[2] = kwAllocString(L"third");  // a null element in between
    // Take leaves null in slot 2, so "third" is freed once, by the test, and not again by the
    // holder.
    OLECHAR* kept = texts.Take(2);
    EXPECT_STREQ(kept, L"third");
    kwFreeString(&kept);
    // The holder frees "first" and the block; the leak checker sees both.
}

// An object that counts its references.
struct Counted {
    ULONG AddRef() { return ++refs; }
    // Reaching 0 destroys nothing, since the objects live on the test's stack; only the count is
    // observed.
    ULONG Release() { return --refs; }
    ULONG refs = 1;
};

TEST(InterfaceArrayTest, AssignAddsAReferenceThatGoesWithTheArray) {
    Counted a;
    Counted b;
    const std::vector<Counted*> values{&a, nullptr, &b};
    {
        CkwInterfaceArray<Counted> held;
        // Each non-null element gains a reference, from 1 to 2, and loses it with the array; the
        // null one is skipped both times.
        ASSERT_TRUE(held.Assign(values));
        ASSERT_EQ(held.size(), 3u);
        EXPECT_EQ(held[1], nullptr);
        EXPECT_EQ(a.refs, 2u);
        EXPECT_EQ(b.refs, 2u);
    }
    EXPECT_EQ(a.refs, 1u);
    EXPECT_EQ(b.refs, 1u);
}

TEST(InterfaceArrayTest, ReleasesTheReferencesACalleeHandsOver) {
    Counted a;
    {
        CkwInterfaceArray<Counted> held;
        // The callee's array carries a reference of its own.
        Counted** array = static_cast<Counted**>(kwTaskMemAlloc(sizeof(Counted*)));
        ASSERT_NE(array, nullptr);
        // This reference stands for the callee's. The holder takes it over without adding one, so
        // the count stays at 2 and falls to 1 when the array goes.
        a.AddRef();
        array[0] = &a;
        *held.Out() = array;
        *held.Count() = 1;
        EXPECT_EQ(a.refs, 2u);
    }
    EXPECT_EQ(a.refs, 1u);
}

TEST(InterfaceArrayTest, HandOutGivesTheReceiverAReferenceToEach) {
    Counted a;
    Counted b;
    Counted** array = nullptr;
    ULONG count = 0;
    ASSERT_TRUE(CkwInterfaceArray<Counted>::HandOut(std::set<Counted*>{&a, &b}, &array, &count));
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(a.refs, 2u);
    EXPECT_EQ(b.refs, 2u);
    // The set orders its elements by address, so the test does not rely on which object comes
    // first. The receiver releases every element and then frees the block.
    for (ULONG i = 0; i < count; ++i) {
        array[i]->Release();
    }
    kwTaskMemFree(array);
    EXPECT_EQ(a.refs, 1u);
    EXPECT_EQ(b.refs, 1u);
}

// ---------------------------------------------------------------------------

constexpr GUID kDefaultType = {
    0x01FB7F2C, 0x69E3, 0x4DBC, {0xB3, 0xDB, 0x5B, 0xD3, 0x5B, 0x8B, 0x6F, 0x76}};

struct GuidTextCase {
    const char* label;
    const wchar_t* text;
    uint32_t result;
    GUID value;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// GuidTextCase; failures then show the label.
void PrintTo(const GuidTextCase& c, std::ostream* os) { *os << c.label; }

class StringToGUIDTest : public ::testing::TestWithParam<GuidTextCase> {};

TEST_P(StringToGUIDTest, ReadsOrGivesTheNullGuid) {
    const GuidTextCase& c = GetParam();
    // The output starts as neither expected value, so a reader that fails without writing
    // GUID_NULL is caught.
    GUID out = {0xFFFFFFFF, 0xFFFF, 0xFFFF, {1, 2, 3, 4, 5, 6, 7, 8}};
    EXPECT_EQ(vxStringToGUID(c.text, &out), c.result);
    EXPECT_TRUE(IsEqualGUID(out, c.value));
}

// The labels become the test name suffixes, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Texts, StringToGUIDTest,
    ::testing::Values(
        GuidTextCase{"UpperCase", L"{01FB7F2C-69E3-4DBC-B3DB-5BD35B8B6F76}", 0, kDefaultType},
        GuidTextCase{"LowerCase", L"{01fb7f2c-69e3-4dbc-b3db-5bd35b8b6f76}", 0, kDefaultType},
        GuidTextCase{"NoBraces", L"01FB7F2C-69E3-4DBC-B3DB-5BD35B8B6F76", 1, GUID_NULL},
        GuidTextCase{"BadDigit", L"{01FB7F2C-69E3-4DBC-B3DB-5BD35B8B6F7G}", 1, GUID_NULL},
        GuidTextCase{"Parentheses", L"(01FB7F2C-69E3-4DBC-B3DB-5BD35B8B6F76)", 1, GUID_NULL},
        GuidTextCase{"Empty", L"", 1, GUID_NULL}, GuidTextCase{"Null", nullptr, 1, GUID_NULL}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
