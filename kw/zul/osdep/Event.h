// The in-process event with manual or automatic reset.
#pragma once

#include <cstdint>

namespace kw::zul::osdep {

// A signalled/clear flag that threads wait on. Set signals it; a manual-reset
// event stays signalled until Reset and releases every waiter, an
// automatic-reset event releases one waiter (or one successful TryWait) and
// is clear again. A Set before anyone waits persists. Destroying an event
// while a thread waits on it is outside the contract.
class Event {
public:
    // Throws std::bad_alloc and leaves nothing behind when out of memory.
    Event(bool manualReset, bool initiallySignalled);
    // The flag is kept with the event for its owner; the event never reads it.
    Event(bool manualReset, bool initiallySignalled, uint8_t flag);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    // Waits until the event is signalled.
    void Wait();
    // Waits at most ms milliseconds (0 only polls, as TryWait); returns
    // whether the event was found signalled.
    bool Wait(uint32_t ms);
    // Returns whether the event is signalled without waiting; clears an
    // automatic-reset event that was.
    bool TryWait();
    bool IsSignaled() const;
    // Clears an automatic-reset event; a manual-reset event stays unchanged.
    void ResetIfAutomatic();

    uint8_t GetFlag() const { return flag_; }

private:
    struct Block;
    Block* block_;
    uint8_t flag_ = 0;
};

}  // namespace kw::zul::osdep
