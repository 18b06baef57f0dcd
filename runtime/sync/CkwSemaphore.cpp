// Tessel::CkwSemaphore on the foundation's event and critical section.
#include "runtime/sync/CkwSemaphore.h"

#include <algorithm>

namespace Tessel {

namespace {
// The construction flag that the semaphore's event carries.
constexpr uint8_t kEventFlag = 1;
}  // namespace

// The event starts clear even when initialCount is positive, because Lock looks at the count
// before it waits.
CkwSemaphore::CkwSemaphore(const wchar_t* name, int32_t maximum, int32_t initialCount)
    : count_(initialCount),
      maximum_(maximum),
      available_(true, false, kEventFlag),
      name_(name == nullptr ? L"" : name) {}

bool CkwSemaphore::Lock(int32_t timeoutMs) {
    for (;;) {
        {
            kw::zul::osdep::ScopedCriticalSection hold(cs_);
            if (count_ > 0) {
                if (--count_ == 0) {
                    // Done under the same hold as the decrement; a later Reset could erase the Set
                    // of a Release in between and leave waiters asleep with units available.
                    available_.Reset();
                }
                return true;
            }
        }
        if (timeoutMs < 0) {
            available_.Wait();
        } else {
            available_.Wait(static_cast<uint32_t>(timeoutMs));
        }
    }
}

uint32_t CkwSemaphore::Unlock() { return static_cast<uint32_t>(Release(1)); }

int32_t CkwSemaphore::Release(int32_t n) {
    kw::zul::osdep::ScopedCriticalSection hold(cs_);
    const int32_t before = count_;
    // Summed in 64 bits so that a large n cannot overflow before the cap: count 4, n 3 and maximum
    // 5 give 7, store 5 and answer 4.
    const int64_t sum = static_cast<int64_t>(count_) + n;
    count_ = static_cast<int32_t>(std::min<int64_t>(sum, maximum_));
    available_.Set();
    return before;
}

}  // namespace Tessel
