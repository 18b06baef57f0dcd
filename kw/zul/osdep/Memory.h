// The library allocator: the one heap of the foundation's strings and vectors,
// of task memory and of length-prefixed strings. Sizes are the library's
// 32-bit size type. Every block returned here is released with Free.
#pragma once

#include <cstdint>

namespace kw::zul::osdep {

// A new block of n bytes, or null when none is available.
void* AllocateNoThrow(uint32_t n) noexcept;

// As AllocateNoThrow, but throws std::bad_alloc instead of returning null.
void* Allocate(uint32_t n);

// Resizes p to n bytes and returns the (possibly moved) block, or null on
// failure, when p stays valid. A null p allocates; a non-null p with n 0 is
// freed and null is returned.
void* Reallocate(void* p, uint32_t n) noexcept;

// As Reallocate, but a failure for a non-zero n throws std::bad_alloc (p then
// stays valid and unchanged).
void* ReallocateOrThrow(void* p, uint32_t n);

// Releases a block of this allocator; null does nothing.
void Free(void* p) noexcept;

}  // namespace kw::zul::osdep
