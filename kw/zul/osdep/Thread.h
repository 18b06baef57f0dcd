// The one way the library starts a thread: a class whose body is Run, started
// on a POSIX thread that blocks every signal and joined explicitly, with nine
// priority levels mapped onto the platform's scheduling priorities; and the
// millisecond sleep the polling loops use.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "kw/zul/osdep/CriticalSection.h"

namespace kw::zul::osdep {

// A thread object. Subclasses give the body in Run; Start runs it on a new
// thread and Join waits for it. The object must outlive its thread: the owner
// calls Join before destroying it (the destructor neither joins nor detaches).
//
// Start holds the start lock until the handle, the scheduling values and the
// priority table are stored, and the new thread takes the same lock before it
// calls Run and keeps it until Run returns. So the body never sees a half-set
// object, and a second Start on the same object waits for the first body.
//
// Lock order: the start lock, then the join lock.
class Thread {
public:
    static constexpr uint32_t kPriorityLevels = 9;
    // The level of the priority a new thread starts with.
    static constexpr uint32_t kNormalLevel = 4;

    Thread();
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // The thread body; its result becomes the thread's exit value. An
    // exception that leaves Run ends the process.
    virtual int32_t Run() = 0;

    // Starts a thread running Run. The name only reaches SetName and the
    // option has no effect. A failed creation throws PosixError with the
    // creation call's error number and leaves nothing to join.
    void Start(const char* name, int32_t option);
    // Waits for the thread to end, once however many threads call it; a call
    // on the thread itself, or on an object that was never started, returns
    // at once.
    void Join();

    bool IsCurrentThread() const;

    // Called from the body when nobody will join the thread: once Run has
    // returned the thread detaches itself and deletes this object, so the
    // body must not rely on the object after it returns.
    void DeleteWhenDone() { deleteWhenDone_.store(true, std::memory_order_relaxed); }
    // Set by Start, cleared by Join.
    bool IsRunning() const { return running_.load(std::memory_order_acquire); }

    // The lowest level 0 to 8 whose table priority reaches the thread's
    // current priority; 8 when none does.
    int32_t GetPriority();
    // Level 0 to 8; above 8 throws InvalidArgument. Under the default
    // time-sharing policy nothing changes.
    void SetPriority(uint32_t level);
    // Step -4 to +4 around the normal level; other steps throw
    // InvalidArgument.
    void SetRelativePriority(int32_t step);

    // Names the calling thread for debuggers; does nothing on this platform.
    static void SetName(const char* name);
    static void Yield();

    // The priority of each level for a policy whose priorities run from lo
    // to hi and whose threads start at normal: non-decreasing from level 0
    // to 8 and within [lo, hi].
    static void FillPriorityTable(int32_t lo, int32_t normal, int32_t hi,
                                  int32_t (&table)[kPriorityLevels]);

    // The table Start filled (valid once Start has returned).
    int32_t GetTablePriority(uint32_t level) const { return priorities_[level]; }

private:
    static void* Entry(void* self);
    void Create();
    void SetSchedulingPriority(int32_t priority);

    pthread_t handle_ = 0;  // written under startLock_; 0 while nothing can be joined
    bool joined_ = false;   // guarded by joinLock_
    CriticalSection joinLock_;
    CriticalSection startLock_;
    int32_t policy_ = SCHED_OTHER;  // written under startLock_ and by GetPriority
    int32_t maxPriority_ = 0;       // written under startLock_
    int32_t minPriority_ = 0;       // written under startLock_
    int32_t normalPriority_ = 0;    // written under startLock_
    std::atomic<bool> running_{false};
    std::atomic<bool> deleteWhenDone_{false};   // set by the body, read after it
    int32_t priorities_[kPriorityLevels] = {};  // written under startLock_
};

// Suspends the calling thread for ms milliseconds, resuming after signals.
void Sleep(uint32_t ms);

}  // namespace kw::zul::osdep
