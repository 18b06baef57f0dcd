// How a part of the core that can outlive it (the change notifier, a bind
// record) calls back into its core: through a link that the core severs in
// its final release. A call that starts after the sever finds no core; the
// core waits, before it goes, for the calls that had already started.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

// Counts the calls running into one owner through its links. The owner keeps
// one gate and waits on it after severing its links.
class CvxOwnerGate {
public:
    void Enter() {
        std::lock_guard<std::mutex> hold(mutex_);
        ++running_;
    }
    void Leave() {
        std::lock_guard<std::mutex> hold(mutex_);
        if (--running_ == 0) {
            idle_.notify_all();
        }
    }
    // Returns when no call is running. A call running on the waiting thread
    // itself would never end: a call through a link must not end its owner.
    void WaitIdle() {
        std::unique_lock<std::mutex> hold(mutex_);
        idle_.wait(hold, [this] { return running_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable idle_;
    uint32_t running_ = 0;  // guarded by mutex_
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
