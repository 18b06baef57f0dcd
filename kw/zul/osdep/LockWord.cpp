// The plain lock's waiting and waking, on the Linux futex of its word.
#include "kw/zul/osdep/LockWord.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kw::zul::osdep {

namespace {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
                  std::atomic<uint32_t>::is_always_lock_free,
              "the kernel waits on the word itself");

void Futex(std::atomic<uint32_t>* word, int op, uint32_t value) {
    syscall(SYS_futex, static_cast<void*>(word), op, value, nullptr, nullptr, 0);
}

}  // namespace

void LockWord::LockContended() {
    // Whoever takes the lock here leaves it marked as having sleepers, as it
    // cannot know whether others still sleep; that costs at most one wake
    // call too many. FUTEX_WAIT returns at once when the word is no longer
    // kSleepers, so a wake between the exchange and the wait is not lost.
    while (state_.exchange(kSleepers, std::memory_order_acquire) != kFree) {
        Futex(&state_, FUTEX_WAIT_PRIVATE, kSleepers);
    }
}

void LockWord::WakeOne() { Futex(&state_, FUTEX_WAKE_PRIVATE, 1); }

}  // namespace kw::zul::osdep
