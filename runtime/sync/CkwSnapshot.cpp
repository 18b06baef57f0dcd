// The hazard slots of the snapshot cells, the fences and the reclaim of
// retired values.
#include "runtime/sync/CkwSnapshot.h"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Tessel::snapshot_detail {

constinit thread_local HazardRecord* tRecord = nullptr;
constinit std::atomic<bool> gReadersFence{false};

namespace {

// Every record ever made, newest first; records are never unlinked.
constinit std::atomic<HazardRecord*> gRecords{nullptr};

constinit thread_local bool tEnded = false;

// Gives the thread's record back when the thread ends. Holds taken by
// later thread-exit code borrow spares.
struct ThreadEnd {
    ~ThreadEnd() {
        if (tRecord != nullptr) {
            tRecord->inUse.store(false, std::memory_order_release);
            tRecord = nullptr;
        }
        tEnded = true;
    }
};
thread_local ThreadEnd tThreadEnd;

// Decides once whether the asymmetric fence is there; before any reader
// stores a slot and before any writer fences.
void DecideFence() {
#ifndef KW_SNAPSHOT_SYMMETRIC
    static const bool asymmetric = [] {
        const bool registered =
            syscall(__NR_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
        gReadersFence.store(!registered, std::memory_order_relaxed);
        return registered;
    }();
    (void)asymmetric;
#endif
}

HazardRecord* Acquire() {
    DecideFence();
    for (HazardRecord* r = gRecords.load(std::memory_order_acquire); r != nullptr; r = r->next) {
        if (!r->inUse.load(std::memory_order_relaxed) &&
            !r->inUse.exchange(true, std::memory_order_acquire)) {
            return r;
        }
    }
    auto* made = new HazardRecord();
    made->inUse.store(true, std::memory_order_relaxed);
    made->next = gRecords.load(std::memory_order_relaxed);
    while (!gRecords.compare_exchange_weak(made->next, made, std::memory_order_acq_rel)) {
    }
    return made;
}

using Destroy = RetiredValues::Destroy;
using Values = std::vector<std::pair<const void*, Destroy>>;

// Moves the values that no hold has out of values (the caller has fenced);
// a failure leaves values as they were.
Values TakeUnheld(Values& values) {
    Values unheld;
    Values kept;
    for (const auto& entry : values) {
        (IsHeld(entry.first) ? kept : unheld).push_back(entry);
    }
    values.swap(kept);
    return unheld;
}

void DestroyEach(const Values& values) {
    for (const auto& [value, destroy] : values) {
        destroy(value);
    }
}

// The deferred values of every cell; reclaimed a batch at a time.
class DeferredValues {
public:
    static constexpr size_t kBatch = 32;

    void Add(const void* value, Destroy destroy) noexcept {
        Values unheld;
        {
            std::lock_guard<std::mutex> hold(lock_);
            try {
                values_.emplace_back(value, destroy);
            } catch (...) {
                return;  // left undestroyed: a reader may still have it
            }
            if (values_.size() < kBatch) {
                return;
            }
            WriterFence();
            unheld = TakeUnheld(values_);
        }
        DestroyEach(unheld);
    }

private:
    std::mutex lock_;  // guards values_ (a leaf lock)
    Values values_;
};

// Never destroyed: values still waiting at exit stay reachable.
DeferredValues& Deferred() {
    static DeferredValues* const values = new DeferredValues();
    return *values;
}

}  // namespace

HazardRecord* RegisterThread() {
    if (tEnded) {
        return nullptr;
    }
    HazardRecord* record = Acquire();
    tRecord = record;
    (void)&tThreadEnd;  // its destructor gives the record back
    return record;
}

HazardRecord* BorrowSpare() { return Acquire(); }

void ReturnSpare(HazardRecord* spare) { spare->inUse.store(false, std::memory_order_release); }

bool IsHeld(const void* value) {
    for (HazardRecord* r = gRecords.load(std::memory_order_acquire); r != nullptr; r = r->next) {
        for (const auto& slot : r->slots) {
            if (slot.load(kCheckLoad) == value) {
                return true;
            }
        }
    }
    return false;
}

void WriterFence() {
#ifndef KW_SNAPSHOT_SYMMETRIC
    DecideFence();
    if (gReadersFence.load(std::memory_order_relaxed)) {
        std::atomic_thread_fence(std::memory_order_seq_cst);
    } else {
        syscall(__NR_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0);
    }
#endif
}

RetiredValues::~RetiredValues() { DestroyAll(); }

void RetiredValues::Retire(const void* value, Destroy destroy, CkwRetire how) {
    if (how == CkwRetire::kDeferred) {
        Deferred().Add(value, destroy);
        return;
    }
    Values unheld;
    {
        std::lock_guard<std::mutex> hold(lock_);
        try {
            prompt_.emplace_back(value, destroy);
        } catch (...) {
            return;  // left undestroyed: a reader may still have it
        }
        waiting_.store(true, std::memory_order_seq_cst);
        WriterFence();
        unheld = TakeUnheld(prompt_);
        waiting_.store(!prompt_.empty(), std::memory_order_seq_cst);
    }
    DestroyEach(unheld);
}

void RetiredValues::Reclaim() {
    Values unheld;
    {
        std::lock_guard<std::mutex> hold(lock_);
        WriterFence();
        unheld = TakeUnheld(prompt_);
        waiting_.store(!prompt_.empty(), std::memory_order_seq_cst);
    }
    DestroyEach(unheld);
}

void RetiredValues::ReclaimFromReader() noexcept {
    try {
        Reclaim();
    } catch (...) {
        // Out of memory: the values wait for the next reclaim.
    }
}

void RetiredValues::DestroyAll() {
    Values all;
    {
        std::lock_guard<std::mutex> hold(lock_);
        all.swap(prompt_);
        waiting_.store(false, std::memory_order_relaxed);
    }
    DestroyEach(all);
}

}  // namespace Tessel::snapshot_detail
