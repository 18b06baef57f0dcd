// Allocation of DLLAlloced objects on the library allocator.
#include "kw/zul/DLLAlloced.h"

#include <cstdint>
#include <new>

#include "kw/zul/osdep/Memory.h"

namespace kw::zul {

namespace {

void* AllocateObject(std::size_t n) {
    // The allocator takes a 32-bit size, so a larger request is refused before the cast: a request
    // for 0x100000010 bytes would otherwise be cut to 16 and yield a block far too small.
    if (n > UINT32_MAX) {
        throw std::bad_alloc();
    }
    return osdep::Allocate(static_cast<uint32_t>(n));
}

}  // namespace

void* DLLAlloced::operator new(std::size_t n) { return AllocateObject(n); }

void* DLLAlloced::operator new[](std::size_t n) { return AllocateObject(n); }

void DLLAlloced::operator delete(void* p) noexcept { osdep::Free(p); }

void DLLAlloced::operator delete[](void* p) noexcept { osdep::Free(p); }

}  // namespace kw::zul
