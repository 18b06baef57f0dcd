// Tests of the library allocator's contract at its edges.
#include "kw/zul/osdep/Memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "AddressSpaceCap.h"

namespace osdep = kw::zul::osdep;

// The sanitizers bring a free of their own; in the plain build this program
// puts one in front of the system heap's that counts the frees of a null
// pointer, so a test can see whether a call reached the heap at all.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define KW_COUNTS_NULL_FREES 1
extern "C" void __libc_free(void* p);
namespace {
std::atomic<int> gNullFrees{0};
}  // namespace
extern "C" void free(void* p) noexcept {
    if (p == nullptr) {
        gNullFrees.fetch_add(1, std::memory_order_relaxed);
    }
    __libc_free(p);
}
#endif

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

TEST(MemoryTest, FreeOfNullDoesNothing) {
#ifdef KW_COUNTS_NULL_FREES
    const int before = gNullFrees.load();
    osdep::Free(nullptr);
    EXPECT_EQ(gNullFrees.load(), before) << "Free passed null on to the system heap";
    // The counter sees what reaches the heap.
    std::free(nullptr);
    EXPECT_EQ(gNullFrees.load(), before + 1);
#else
    osdep::Free(nullptr);
    GTEST_SKIP() << "the sanitizer's free cannot be watched";
#endif
}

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
