// The table slot of an interface method, for tests that check that callers
// written against a table of function pointers reach the right method.
#pragma once

#include <cstddef>
#include <cstring>

namespace kwtest {

// Slot index of a virtual method: under the Itanium C++ ABI a pointer to a
// virtual member function holds 1 + the method's byte offset in the table.
template <class PMF>
ptrdiff_t SlotOf(PMF pmf) {
    struct Representation {
        ptrdiff_t ptr;
        ptrdiff_t adj;
    } rep;
    static_assert(sizeof(PMF) == sizeof(Representation));
    std::memcpy(&rep, &pmf, sizeof rep);
    return (rep.ptr - 1) / static_cast<ptrdiff_t>(sizeof(void*));
}

}  // namespace kwtest
