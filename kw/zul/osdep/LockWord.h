// The plain in-process lock in one 32-bit word, under the recursive lock and
// the reference-count lock, and the calling thread's identity that both
// record as their holder.
#pragma once

#include <sys/single_threaded.h>

#include <atomic>
#include <cstdint>

namespace kw::zul::osdep {

// The calling thread's identity, unique among the live threads and read
// without a call: its thread pointer (on this platform the value that
// pthread_self gives).
inline const void* CurrentThreadTag() noexcept { return __builtin_thread_pointer(); }

// A plain, non-recursive lock: free, held, or held with threads asleep on it.
// Taking a free lock is one compare-and-swap and giving it back one
// exchange, both inline; only a thread that finds it held goes out of line
// and sleeps on the word (a futex) until the holder wakes it. While the
// process has one thread (as the C library records it), nothing can race on
// the word, and it is read and written with plain loads and stores, as the
// C library's own mutex does then; the first thread creation is a call the
// compiler cannot see into and that orders everything before it. A thread that
// locks it again while it holds it waits for ever; the holder check is the
// caller's. It owns no resource, so destroying it needs nothing, but
// destroying it while a thread holds it or waits for it is outside the
// contract.
class LockWord {
public:
    constexpr LockWord() = default;
    LockWord(const LockWord&) = delete;
    LockWord& operator=(const LockWord&) = delete;

    void Lock() {
        if (__libc_single_threaded != 0 && state_.load(std::memory_order_relaxed) == kFree) {
            state_.store(kHeld, std::memory_order_relaxed);
            return;
        }
        uint32_t expected = kFree;
        if (!state_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire,
                                            std::memory_order_relaxed)) {
            LockContended();
        }
    }
    // Takes the lock without waiting; false when it is held.
    bool TryLock() {
        if (__libc_single_threaded != 0) {
            if (state_.load(std::memory_order_relaxed) != kFree) {
                return false;
            }
            state_.store(kHeld, std::memory_order_relaxed);
            return true;
        }
        uint32_t expected = kFree;
        return state_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire,
                                              std::memory_order_relaxed);
    }
    // Called by the holder only.
    void Unlock() {
        if (__libc_single_threaded != 0) {
            // No thread sleeps on the word of a process that has one thread.
            state_.store(kFree, std::memory_order_relaxed);
            return;
        }
        if (state_.exchange(kFree, std::memory_order_release) == kSleepers) {
            WakeOne();
        }
    }

private:
    static constexpr uint32_t kFree = 0;
    static constexpr uint32_t kHeld = 1;
    // Held, and a thread may be asleep on the word: the unlock wakes one.
    static constexpr uint32_t kSleepers = 2;

    void LockContended();
    void WakeOne();

    std::atomic<uint32_t> state_{kFree};
};

}  // namespace kw::zul::osdep
