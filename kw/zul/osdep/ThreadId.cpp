// Text of thread identifiers.
#include "kw/zul/osdep/ThreadId.h"

#include <type_traits>

#include "kw/zul/osdep/IntegerToString.h"

namespace kw::zul::osdep {

// The cast below relies on this: a pointer-typed identifier would not pass static_cast, and a
// wider integer could lose its high bits.
static_assert(std::is_integral_v<pthread_t> && sizeof(pthread_t) <= 8,
              "thread identifiers are written as unsigned numbers");

void ThreadIdToString(String& out, ThreadId id) {
    out = IntegerToString(static_cast<unsigned long long>(id.Get()), 16);
}

}  // namespace kw::zul::osdep
