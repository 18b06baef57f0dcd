// Tests of the library allocator's contract at its edges.
#include "kw/zul/osdep/Memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>

#include "AddressSpaceCap.h"

namespace osdep = kw::zul::osdep;

namespace {

TEST(MemoryTest, AllocateGivesUsableBlocks) {
    void* p = osdep::Allocate(64);
    ASSERT_NE(p, nullptr);
    std::memset(p, 0xAB, 64);
    osdep::Free(p);
    void* q = osdep::AllocateNoThrow(0);
    EXPECT_NE(q, nullptr);
    osdep::Free(q);
}

TEST(MemoryTest, ReallocateKeepsTheContents) {
    auto* p = static_cast<char*>(osdep::Reallocate(nullptr, 16));
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "0123456789abcdef", 16);
    p = static_cast<char*>(osdep::Reallocate(p, 4096));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::memcmp(p, "0123456789abcdef", 16), 0);
    p = static_cast<char*>(osdep::ReallocateOrThrow(p, 4));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::memcmp(p, "0123", 4), 0);
    osdep::Free(p);
}

TEST(MemoryTest, ReallocateToZeroFreesTheBlock) {
    void* p = osdep::Allocate(32);
    EXPECT_EQ(osdep::Reallocate(p, 0), nullptr);
    void* q = osdep::Allocate(32);
    void* r = nullptr;
    EXPECT_NO_THROW(r = osdep::ReallocateOrThrow(q, 0));
    EXPECT_EQ(r, nullptr);
}

TEST(MemoryTest, FreeOfNullDoesNothing) { osdep::Free(nullptr); }

// The sanitizers' allocators abort on refused requests unless told otherwise,
// so the failure paths are only exercised in the plain build.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)

TEST(MemoryTest, FailuresAreReportedAsTheContractSays) {
    void* q = osdep::Allocate(8);
    std::memcpy(q, "abcdefg", 8);
    kwtest::AddressSpaceCap cap;
    EXPECT_EQ(osdep::AllocateNoThrow(0xFFFFFFFFu), nullptr);
    EXPECT_THROW(osdep::Allocate(0xFFFFFFFFu), std::bad_alloc);
    EXPECT_EQ(osdep::Reallocate(q, 0xFFFFFFFFu), nullptr);
    EXPECT_THROW(osdep::ReallocateOrThrow(q, 0xFFFFFFFFu), std::bad_alloc);
    EXPECT_STREQ(static_cast<char*>(q), "abcdefg");  // still valid after the failed resizes
    osdep::Free(q);
}
#endif

}  // namespace
