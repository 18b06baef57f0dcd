// The lock-guarded integer.
#include "kw/zul/osdep/ThreadSafeInteger.h"

namespace kw::zul::osdep {

int32_t ThreadSafeInteger::CompareExchange(int32_t expected, int32_t desired) {
    ScopedCriticalSection lock(cs_);
    const int32_t found = value_;
    if (found == expected) {
        value_ = desired;
    }
    return found;
}

// The count is a plain 32-bit number: it wraps rather than being undefined
// at the limits.
int32_t ThreadSafeInteger::Increment() {
    ScopedCriticalSection lock(cs_);
    value_ = static_cast<int32_t>(static_cast<uint32_t>(value_) + 1u);
    return value_;
}

int32_t ThreadSafeInteger::Decrement() {
    ScopedCriticalSection lock(cs_);
    value_ = static_cast<int32_t>(static_cast<uint32_t>(value_) - 1u);
    return value_;
}

int32_t ThreadSafeInteger::Get() const {
    ScopedCriticalSection lock(cs_);
    return value_;
}

void ThreadSafeInteger::Set(int32_t v) {
    ScopedCriticalSection lock(cs_);
    value_ = v;
}

int32_t ThreadSafeInteger::Exchange(int32_t v) {
    ScopedCriticalSection lock(cs_);
    const int32_t before = value_;
    value_ = v;
    return before;
}

}  // namespace kw::zul::osdep
