// A base class whose objects live on the library allocator.
#pragma once

#include <cstddef>

namespace kw::zul {

// Objects of classes derived from this one are allocated with
// kw::zul::osdep::Allocate and released with kw::zul::osdep::Free, so they
// come from and return to the library's own heap wherever they are created
// or deleted. A request beyond the allocator's 32-bit size throws
// std::bad_alloc.
class DLLAlloced {
public:
    static void* operator new(std::size_t n);
    static void* operator new[](std::size_t n);
    static void operator delete(void* p) noexcept;
    static void operator delete[](void* p) noexcept;
};

}  // namespace kw::zul
