// A 32-bit integer whose every operation runs under its own lock.
#pragma once

#include <cstdint>

#include "kw/zul/osdep/CriticalSection.h"

namespace kw::zul::osdep {

// Each operation is atomic with respect to the others, which is what a
// reference count needs: exactly one Decrement sees the value reach 0.
class ThreadSafeInteger {
public:
    explicit ThreadSafeInteger(int32_t initial = 0) : value_(initial) {}
    ThreadSafeInteger(const ThreadSafeInteger&) = delete;
    ThreadSafeInteger& operator=(const ThreadSafeInteger&) = delete;

    // Stores desired when the value equals expected; returns the value found.
    int32_t CompareExchange(int32_t expected, int32_t desired);
    // Both return the new value.
    int32_t Increment();
    int32_t Decrement();
    int32_t Get() const;
    void Set(int32_t v);
    // Stores v; returns the value before.
    int32_t Exchange(int32_t v);

    bool operator==(int32_t v) const { return Get() == v; }
    bool operator!=(int32_t v) const { return Get() != v; }
    bool operator>(int32_t v) const { return Get() > v; }
    bool operator>=(int32_t v) const { return Get() >= v; }

private:
    mutable CriticalSection cs_;
    int32_t value_;  // guarded by cs_
};

}  // namespace kw::zul::osdep
