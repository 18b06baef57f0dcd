// Tests of the length-prefixed wide strings: block layout, the null cases and
// the caller-filled form.
#include "kw/zul/osdep/AllocString.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <cwchar>

#include "AddressSpaceCap.h"

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's runtime reports the size a block was requested with.
extern "C" size_t __sanitizer_get_allocated_size(const volatile void* p);
#endif

namespace osdep = kw::zul::osdep;

namespace {

const uint32_t* BlockOf(const wchar_t* s) { return reinterpret_cast<const uint32_t*>(s) - 1; }

// The requested size is visible to the address sanitizer's allocator; the
// plain allocator only tells a lower bound.
void ExpectBlockSize(const wchar_t* s, size_t bytes) {
    void* block = const_cast<uint32_t*>(BlockOf(s));
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(__sanitizer_get_allocated_size(block), bytes);
#else
    EXPECT_GE(malloc_usable_size(block), bytes);
#endif
}

TEST(AllocStringTest, BlockHoldsCountTextAndTerminator) {
    wchar_t* s = osdep::AllocString(L"abc");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(BlockOf(s)[0], 3u);
    EXPECT_EQ(std::wmemcmp(s, L"abc", 3), 0);
    EXPECT_EQ(s[3], L'\0');
    EXPECT_EQ(osdep::StringLength(s), 3u);
    ExpectBlockSize(s, 20);
    osdep::FreeString(s);
}

TEST(AllocStringTest, EmptyTextGivesAnEmptyString) {
    wchar_t* s = osdep::AllocString(L"");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(osdep::StringLength(s), 0u);
    EXPECT_EQ(s[0], L'\0');
    ExpectBlockSize(s, 8);
    osdep::FreeString(s);
}

TEST(AllocStringTest, NullCases) {
    EXPECT_EQ(osdep::AllocString(nullptr), nullptr);
    EXPECT_EQ(osdep::StringLength(nullptr), 0u);
    osdep::FreeString(nullptr);
}

TEST(AllocStringTest, LenFormCopiesExactlyNCharacters) {
    // Embedded nulls and text beyond n are not looked at.
    const wchar_t text[] = L"ab\0cdef";
    wchar_t* s = osdep::AllocStringLen(text, 4);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(osdep::StringLength(s), 4u);
    EXPECT_EQ(std::wmemcmp(s, L"ab\0c", 4), 0);
    EXPECT_EQ(s[4], L'\0');
    ExpectBlockSize(s, 24);
    osdep::FreeString(s);
}

TEST(AllocStringTest, LenFormWithoutTextLeavesTheCharactersToTheCaller) {
    wchar_t* s = osdep::AllocStringLen(nullptr, 5);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(osdep::StringLength(s), 5u);
    std::wmemcpy(s, L"hello", 6);  // the five characters and the terminator fit
    EXPECT_STREQ(s, L"hello");
    osdep::FreeString(s);
}

TEST(AllocStringTest, CountsBeyondTheAllocatorSizeGiveNull) {
    // 4 * n + 8 does not fit in 32 bits; at 32 bits it would wrap to 0 or 4 bytes.
    EXPECT_EQ(osdep::AllocStringLen(nullptr, 0x3FFFFFFEu), nullptr);
    EXPECT_EQ(osdep::AllocStringLen(nullptr, 0x3FFFFFFFu), nullptr);
    EXPECT_EQ(osdep::AllocStringLen(nullptr, 0xFFFFFFFFu), nullptr);
}

// The sanitizers' allocators abort on refused requests, so the failure path
// is exercised in the plain build only.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST(AllocStringTest, AllocationFailureGivesNull) {
    kwtest::AddressSpaceCap cap;
    // The largest count whose block (0xFFFFFFFC bytes) the allocator takes.
    EXPECT_EQ(osdep::AllocStringLen(nullptr, 0x3FFFFFFDu), nullptr);
}
#endif

}  // namespace
