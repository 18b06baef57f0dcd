// Creation of new time-based (version 1) GUID values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "kw/zul/osdep/CriticalSection.h"
#include "vxTypes.h"

namespace kw::zul::osdep {

// Fills guid with a new time-based value: the time in 100-nanosecond units,
// a clock sequence that changes when the clock goes back, and a node of
// random bytes. Values made one after another differ, since each waits until
// the clock has moved past the previous one. Safe to call from any thread.
void CreateGuid(GUID& guid);

// The creation state behind CreateGuid, with its clock and its random source
// given by the owner. CreateGuid uses one process-wide instance on the
// system clock and the operating system's random source.
class GuidGenerator {
public:
    // The current time in 100-nanosecond units.
    using TimeSource = std::function<uint64_t()>;
    // Fills count bytes with random values.
    using RandomSource = std::function<void(uint8_t* bytes, size_t count)>;

    GuidGenerator(TimeSource time, RandomSource random);
    GuidGenerator(const GuidGenerator&) = delete;
    GuidGenerator& operator=(const GuidGenerator&) = delete;

    void Create(GUID& guid);

private:
    const TimeSource time_;
    const RandomSource random_;
    CriticalSection lock_;
    bool started_ = false;        // guarded by lock_
    uint16_t clockSequence_ = 0;  // guarded by lock_; 14 bits used
    uint64_t lastTime_ = 0;       // guarded by lock_
};

// Fills count bytes from the operating system's random source.
void GetRandomBytes(uint8_t* bytes, size_t count);

}  // namespace kw::zul::osdep
