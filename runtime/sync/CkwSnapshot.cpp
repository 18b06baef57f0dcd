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

using Entry = RetiredValues::Entry;
using Entries = std::vector<Entry>;

void DestroyEach(const Entries& entries) {
    for (const Entry& entry : entries) {
        entry.destroy(entry.value);
    }
}

// Moves the entries that match out of entries; a failure leaves entries as
// they were.
template <class Match>
Entries TakeIf(Entries& entries, Match&& match) {
    Entries taken;
    Entries kept;
    for (const Entry& entry : entries) {
        (match(entry) ? taken : kept).push_back(entry);
    }
    entries.swap(kept);
    return taken;
}

// The deferred values of every cell. They own nothing, so each goes once no
// hold has it; they are reclaimed a batch at a time.
class DeferredValues {
public:
    static constexpr size_t kBatch = 32;

    void Add(const Entry& entry) {
        Entries unheld;
        {
            std::lock_guard<std::mutex> hold(lock_);
            try {
                entries_.push_back(entry);
            } catch (...) {
                return;  // left undestroyed: a reader may still have it
            }
            if (entries_.size() < kBatch) {
                return;
            }
            WriterFence();
            unheld = TakeIf(entries_, [](const Entry& e) { return !IsHeld(e.value); });
        }
        DestroyEach(unheld);
    }

    // The oldest sequence number among cell's values that a hold has
    // (UINT64_MAX when none); the caller has fenced.
    uint64_t OldestHeld(const void* cell) {
        std::lock_guard<std::mutex> hold(lock_);
        uint64_t oldest = UINT64_MAX;
        for (const Entry& entry : entries_) {
            if (entry.cell == cell && entry.sequence < oldest && IsHeld(entry.value)) {
                oldest = entry.sequence;
            }
        }
        return oldest;
    }

    Entries TakeCell(const void* cell) {
        std::lock_guard<std::mutex> hold(lock_);
        return TakeIf(entries_, [cell](const Entry& e) { return e.cell == cell; });
    }

private:
    std::mutex lock_;  // guards entries_ (a leaf lock, taken after a cell's)
    Entries entries_;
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
    const Entry entry{value, destroy, this, ++sequence_};
    if (how == CkwRetire::kDeferred) {
        Deferred().Add(entry);
        return;
    }
    Entries unheld;
    {
        std::lock_guard<std::mutex> hold(lock_);
        try {
            prompt_.push_back(entry);
        } catch (...) {
            return;  // left undestroyed: a reader may still have it
        }
        waiting_.store(true, std::memory_order_seq_cst);
        unheld = TakeReleasable();
    }
    DestroyEach(unheld);
}

// A prompt value may keep alive the callees of the values replaced before
// it (their references went over to their successors), so it goes only once
// no hold has it nor any value this cell replaced before it.
Entries RetiredValues::TakeReleasable() {
    WriterFence();
    uint64_t oldest = Deferred().OldestHeld(this);
    for (const Entry& entry : prompt_) {
        if (entry.sequence < oldest && IsHeld(entry.value)) {
            oldest = entry.sequence;
        }
    }
    Entries releasable = TakeIf(prompt_, [oldest](const Entry& e) { return e.sequence < oldest; });
    waiting_.store(!prompt_.empty(), std::memory_order_seq_cst);
    return releasable;
}

void RetiredValues::Reclaim() {
    Entries unheld;
    {
        std::lock_guard<std::mutex> hold(lock_);
        unheld = TakeReleasable();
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
    Entries all;
    {
        std::lock_guard<std::mutex> hold(lock_);
        all.swap(prompt_);
        waiting_.store(false, std::memory_order_relaxed);
    }
    DestroyEach(Deferred().TakeCell(this));
    DestroyEach(all);
}

}  // namespace Tessel::snapshot_detail
