// How a part of the core that can outlive it (the change notifier, a bind
// record) calls back into its core: through a link that the core severs in
// its final release. A call that starts after the sever finds no core; the
// core waits, before it goes, for the calls that had already started.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// Counts the calls running into one owner through its links. The owner keeps
// one gate and waits on it after severing its links. A call in and out
// changes one count; the lock is taken only by a waiting owner and by the
// call that wakes it.
class CvxOwnerGate {
public:
    // Called with the link's lock held, so that an owner that severs its
    // links (under their locks) before it waits finds the call counted.
    void Enter() { state_.fetch_add(kCall, std::memory_order_relaxed); }
    // The last call out while the owner waits wakes it under the lock: the
    // owner returns from WaitIdle, and may go, only after that call is done
    // with the gate. Any other call touches the gate no more after its
    // count change.
    void Leave() {
        if (state_.fetch_sub(kCall, std::memory_order_acq_rel) == (kCall | kWaiting)) {
            std::lock_guard<std::mutex> hold(mutex_);
            ++wakes_;
            idle_.notify_all();
        }
    }
    // Returns when no call is running. A call running on the waiting thread
    // itself would never end: a call through a link must not end its owner.
    void WaitIdle() {
        std::unique_lock<std::mutex> hold(mutex_);
        const uint64_t seen = wakes_;
        if ((state_.fetch_or(kWaiting, std::memory_order_acq_rel) & ~kWaiting) == 0) {
            return;
        }
        idle_.wait(hold, [&] { return wakes_ != seen; });
    }

private:
    static constexpr uint32_t kWaiting = 1;  // an owner waits, or has waited
    static constexpr uint32_t kCall = 2;     // one running call

    std::mutex mutex_;
    std::condition_variable idle_;
    std::atomic<uint32_t> state_{0};  // kCall per running call, and kWaiting
    uint64_t wakes_ = 0;              // guarded by mutex_
};

// A pointer to an owner that the owner can take back. Owner::OwnerGate()
// gives the owner's gate.
template <class Owner>
class CvxOwnerLink {
public:
    void Attach(Owner* owner) {
        std::lock_guard<std::mutex> hold(mutex_);
        owner_ = owner;
    }
    // Later calls find no owner; calls that have started run on, and the
    // owner waits for them on its gate.
    void Sever() { Attach(nullptr); }

    bool IsAttached() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return owner_ != nullptr;
    }

    // Runs call(owner) when an owner is attached and answers true; false
    // without a call otherwise. No lock is held during the call.
    template <class Body>
    bool Call(Body&& call) {
        Owner* owner = nullptr;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            owner = owner_;
            if (owner == nullptr) {
                return false;
            }
            owner->OwnerGate().Enter();
        }
        struct Leave {
            Owner* owner;
            ~Leave() { owner->OwnerGate().Leave(); }
        } leave{owner};
        call(owner);
        return true;
    }

private:
    mutable std::mutex mutex_;
    Owner* owner_ = nullptr;  // guarded by mutex_
};
