// The library allocator on the system heap.
#include "kw/zul/osdep/Memory.h"

#include <cstdlib>
#include <new>

namespace kw::zul::osdep {

// A request for 0 bytes still yields a distinct block (the system heap may
// answer malloc(0) with null, which callers would take for a failure).
void* AllocateNoThrow(uint32_t n) noexcept { return std::malloc(n == 0 ? 1 : n); }

void* Allocate(uint32_t n) {
    void* p = AllocateNoThrow(n);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

void* Reallocate(void* p, uint32_t n) noexcept {
    if (p == nullptr) {
        return AllocateNoThrow(n);
    }
    if (n == 0) {
        std::free(p);
        return nullptr;
    }
    return std::realloc(p, n);
}

void* ReallocateOrThrow(void* p, uint32_t n) {
    void* q = Reallocate(p, n);
    if (q == nullptr && n != 0) {
        throw std::bad_alloc();
    }
    return q;
}

// Null is the caller's "nothing to free": it never reaches the system heap.
void Free(void* p) noexcept {
    if (p != nullptr) {
        std::free(p);
    }
}

}  // namespace kw::zul::osdep
