// Tests of task memory, length-prefixed strings, CkwOleString and the
// tolerant GUID text reader.
#include "runtime/com/TaskMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>

#include "kw/zul/osdep/AllocString.h"

namespace {

// The word just before the text.
uint32_t StoredCount(const OLECHAR* s) {
    // The count takes the four bytes in front of the text and is in characters, not bytes: L"abc"
    // stores 3. It is copied out with memcpy because the pointer is to characters, not to a
    // uint32_t.
    uint32_t n;
    std::memcpy(&n, reinterpret_cast<const char*>(s) - 4, sizeof n);
    return n;
}

TEST(TaskMemoryTest, AllocReallocFree) {
    auto* p = static_cast<uint8_t*>(kwTaskMemAlloc(16));
    ASSERT_NE(p, nullptr);
    std::memset(p, 0xAB, 16);
    // Resizing may move the block, so the old pointer is replaced at once.
    p = static_cast<uint8_t*>(kwTaskMemRealloc(p, 64));
    ASSERT_NE(p, nullptr);
    // Byte 15 is the last of the old block, so the old contents came along up to their end.
    EXPECT_EQ(p[15], 0xAB);
    // A size of 0 frees the block and gives null. p must not be used or freed after this.
    EXPECT_EQ(kwTaskMemRealloc(p, 0), nullptr);  // freed (the leak checker sees it)

    // A null block makes the call a plain allocation.
    void* fresh = kwTaskMemRealloc(nullptr, 16);
    ASSERT_NE(fresh, nullptr);
    // Writing the full 16 bytes lets a memory checker notice a block that is too short.
    std::memset(fresh, 0, 16);
    kwTaskMemFree(fresh);
    kwTaskMemFree(nullptr);
}

TEST(LengthPrefixedStringTest, LayoutOfAString) {
    OLECHAR* s = kwAllocString(L"abc");
    ASSERT_NE(s, nullptr);
    // The length leaves out the terminator, which is still stored at s[3].
    EXPECT_EQ(kwStringLen(s), 3u);
    EXPECT_EQ(StoredCount(s), 3u);
    EXPECT_EQ(s[3], L'\0');
    EXPECT_STREQ(s, L"abc");
    // The count is followed by the three characters and the terminator.
    EXPECT_EQ(std::memcmp(s, L"abc", 4 * sizeof(OLECHAR)), 0);
    OLECHAR* keep = s;
    kwFreeString(&s);
    EXPECT_EQ(s, keep);  // the caller clears its pointer
}

TEST(LengthPrefixedStringTest, EmptyAndNull) {
    // An empty text gets a real block with count 0 and a terminator, so it differs from null and
    // has to be freed.
    OLECHAR* empty = kwAllocString(L"");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(kwStringLen(empty), 0u);
    EXPECT_EQ(empty[0], L'\0');
    kwFreeString(&empty);

    // Null text gives null without an allocation, and its length reads as 0.
    EXPECT_EQ(kwAllocString(nullptr), nullptr);
    EXPECT_EQ(kwStringLen(nullptr), 0u);
    OLECHAR* none = nullptr;
    // Both a pointer variable that holds null and a null address are accepted.
    kwFreeString(&none);
    kwFreeString(nullptr);
}

// Strings of either allocator are the same blocks.
TEST(LengthPrefixedStringTest, SharedWithTheFoundationStrings) {
    OLECHAR* ours = kwAllocString(L"xyz");
    EXPECT_EQ(kw::zul::osdep::StringLength(ours), 3u);
    // Each string is made by one side and freed by the other, so the two must agree on the place
    // of the count and on the allocator underneath.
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
    // The cast selects the constructor for narrow text. Null text gives a null string, not an
    // empty one.
    EXPECT_EQ(CkwOleString(static_cast<const char*>(nullptr)).Get(), nullptr);

    CkwOleString fromString(kw::zul::String(L"wide"));
    EXPECT_STREQ(fromString.Get(), L"wide");
    EXPECT_EQ(kwStringLen(fromString.Get()), 4u);

    CkwOleString copy(fromString);
    // The copy needs a block of its own; with a shared one both destructors would free the same
    // memory.
    EXPECT_NE(copy.Get(), fromString.Get());
    EXPECT_STREQ(copy.Get(), L"wide");
    EXPECT_EQ(CkwOleString(CkwOleString()).Get(), nullptr);
}

TEST(CkwOleStringTest, AttachTakesThePointerCopyDoesNot) {
    OLECHAR* p = kwAllocString(L"owned");
    // With true the object takes over p and frees it at the end of the test, so p is not freed
    // here by hand.
    CkwOleString attached(p, true);
    EXPECT_EQ(attached.Get(), p);

    // With false the text is duplicated and p stays with its present owner, the object attached
    // above.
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

    // Null narrow text keeps the old value, whereas assigning an empty CkwOleString below clears
    // it to null.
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
    // An assignment that freed the old text before copying would read freed memory here. Going
    // through a reference avoids the compiler warning for a plain s = s.
    s = alias;
    EXPECT_STREQ(s.Get(), L"same");
    EXPECT_EQ(kwStringLen(s.Get()), 4u);
}

TEST(CkwOleStringTest, EmptyThenDestroyFreesOnce) {
    CkwOleString s("text");
    s.Empty();
    EXPECT_EQ(s.Get(), nullptr);
    // The second call and the destructor both meet a null pointer, so the block is freed once.
    s.Empty();
}

TEST(CkwOleStringTest, TextConversions) {
    // A null string converts to empty text in both directions instead of failing.
    EXPECT_TRUE(CkwOleString().ToString().empty());
    EXPECT_TRUE(CkwOleString().ToAnsiString().empty());
    // The test locale is UTF-8.
    CkwOleString s(kw::zul::String(L"caf\u00e9"));
    // The last letter, U+00E9, takes the two bytes C3 A9 in UTF-8.
    EXPECT_STREQ(s.ToAnsiString().c_str(), "caf\xc3\xa9");
    CkwOleString widened("caf\xc3\xa9");
    EXPECT_STREQ(widened.Get(), L"caf\u00e9");
    // The count follows the wide characters: five bytes went in and four characters came out.
    EXPECT_EQ(kwStringLen(widened.Get()), 4u);
    widened = "\xc3\xbc";
    EXPECT_STREQ(widened.Get(), L"\u00fc");
}

TEST(CkwOleStringTest, AddressReceivesAnOutParameter) {
    CkwOleString s;
    // The address operator gives the inner pointer, as a callee with an out parameter expects. s
    // is still null here, so no string is lost when it is written over, and s frees the new one.
    OLECHAR** out = &s;
    *out = kwAllocString(L"from callee");
    EXPECT_STREQ(s.Get(), L"from callee");
}

// ---------------------------------------------------------------------------

constexpr GUID kDefaultType = {
    0x01FB7F2C, 0x69E3, 0x4DBC, {0xB3, 0xDB, 0x5B, 0xD3, 0x5B, 0x8B, 0x6F, 0x76}};

// result is the function's return value, 0 when the text was read and 1 when it was refused. value
// is what the output must hold afterwards, GUID_NULL for a refusal.
struct GuidTextCase {
    const char* label;
    const wchar_t* text;
    uint32_t result;
    GUID value;
};

void PrintTo(const GuidTextCase& c, std::ostream* os) { *os << c.label; }

class StringToGUIDTest : public ::testing::TestWithParam<GuidTextCase> {};

TEST_P(StringToGUIDTest, ReadsOrGivesTheNullGuid) {
    const GuidTextCase& c = GetParam();
    // The output starts with no zero field, so a null GUID at the end shows that the function
    // cleared it.
    GUID out = {0xFFFFFFFF, 0xFFFF, 0xFFFF, {1, 2, 3, 4, 5, 6, 7, 8}};
    EXPECT_EQ(vxStringToGUID(c.text, &out), c.result);
    EXPECT_TRUE(IsEqualGUID(out, c.value));
}

// Digits of either case are read, but the braces are required. BadDigit goes wrong at its last
// digit, after the rest could be read, and the output must still be entirely null with nothing
// left from the good part.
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
