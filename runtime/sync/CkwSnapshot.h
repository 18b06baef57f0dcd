// Tessel::CkwSnapshot<T>, the one way the system publishes a value that many
// threads read and few change: the lists of callees of the relays, the site
// and the aggregate item. Readers hold the value through hazard pointers.
//
// The rules:
// - A published value is never changed. A reader takes it with Read(): one
//   acquire load of the current pointer, a store of it into one of the
//   calling thread's hazard slots and a second load that checks it is still
//   current. No lock and no read-modify-write; the slot store needs no
//   processor fence, because a reclaim makes every running thread's stores
//   visible with an asymmetric fence (membarrier). Where that call is
//   missing, and under ThreadSanitizer (which does not see it), readers and
//   writers fence themselves instead.
// - The hold keeps its value valid until it goes; a call in flight keeps the
//   value it started with. Holds on one thread may nest (a callee may call
//   back into the owner and replace the value) and end in reverse order, as
//   scoped objects do.
// - Writers are serialised by the owner's lock. Publish makes a new value
//   current and retires the one it replaces, which is destroyed once no hold
//   has it. kDeferred: the replaced value owns nothing (its references went
//   over to the new value); it is freed with a later batch. kPrompt: it
//   still owns something that must go soon (a removed callee's reference);
//   since the values replaced before it may hold pointers to what it owns,
//   it is destroyed as soon as no hold has it nor any value the cell
//   replaced earlier: at once, or by the last such hold as it ends.
// - A value is destroyed with no lock of this unit held, so its destructor
//   may call out (release callees, which may publish again).
// - The cell's destructor (and Reset) destroys the current and every retired
//   value: no hold of the cell may remain.
#pragma once

#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#if defined(__GNUC__)
#define KW_SNAPSHOT_INLINE inline __attribute__((always_inline))
#else
#define KW_SNAPSHOT_INLINE inline
#endif

namespace Tessel {

enum class CkwRetire { kPrompt, kDeferred };

namespace snapshot_detail {

// One thread's hazard slots, or a spare set that one hold borrows. Records
// are never freed; a thread's record goes back to the pool when it ends.
struct alignas(64) HazardRecord {  // its own cache lines: no false sharing between threads
    static constexpr unsigned kSlots = 8;
    std::atomic<const void*> slots[kSlots] = {};
    unsigned depth = 0;  // slots in use from the front; the owning thread's only
    std::atomic<bool> inUse{false};
    HazardRecord* next = nullptr;  // in the process-wide list; set before it is linked
};

// The calling thread's record. Initial-exec so that a hold reads it with one
// thread-pointer load: the library takes one pointer of static TLS.
extern constinit thread_local HazardRecord* tRecord __attribute__((tls_model("initial-exec")));

// True when readers must fence themselves (no asymmetric fence to rely on).
extern constinit std::atomic<bool> gReadersFence;

// The calling thread's record, registering it on first use; null once the
// thread is ending (a hold then borrows a spare).
HazardRecord* RegisterThread();
// A free record for one hold (slot 0), and its return.
HazardRecord* BorrowSpare();
void ReturnSpare(HazardRecord* spare);

#if defined(__SANITIZE_THREAD__)
#define KW_SNAPSHOT_SYMMETRIC 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KW_SNAPSHOT_SYMMETRIC 1
#endif
#endif

// Orders a reader's slot store before its following load.
inline void ReaderFence() {
#ifdef KW_SNAPSHOT_SYMMETRIC
    // The slot stores and loads are sequentially consistent instead.
#else
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (gReadersFence.load(std::memory_order_relaxed)) {
        std::atomic_thread_fence(std::memory_order_seq_cst);
    }
#endif
}

#ifdef KW_SNAPSHOT_SYMMETRIC
inline constexpr std::memory_order kSlotStore = std::memory_order_seq_cst;
inline constexpr std::memory_order kSlotClear = std::memory_order_seq_cst;
inline constexpr std::memory_order kCheckLoad = std::memory_order_seq_cst;
#else
inline constexpr std::memory_order kSlotStore = std::memory_order_relaxed;
inline constexpr std::memory_order kSlotClear = std::memory_order_release;
inline constexpr std::memory_order kCheckLoad = std::memory_order_acquire;
#endif

// The untyped part of a cell: its retired values and their reclaim. A
// prompt value stays with its cell; a deferred one goes to one process-wide
// list (it owns nothing), so that a cell that only ever defers keeps no
// memory for it.
class RetiredValues {
public:
    using Destroy = void (*)(const void*);
    struct Entry {
        const void* value;
        Destroy destroy;
        const void* cell;   // the RetiredValues that retired it
        uint64_t sequence;  // the cell's count of values retired so far
    };

    RetiredValues() = default;
    RetiredValues(const RetiredValues&) = delete;
    RetiredValues& operator=(const RetiredValues&) = delete;
    ~RetiredValues();

    // Without memory for the entry, the value is left undestroyed; a failed
    // reclaim leaves it for the next one. Called by the writer.
    void Retire(const void* value, Destroy destroy, CkwRetire how);
    // Destroys the cell's prompt values that may go.
    void Reclaim();
    // As Reclaim, for a hold that ends: a failure leaves the values for the
    // next reclaim.
    void ReclaimFromReader() noexcept;
    // Destroys every value the cell retired; no hold may have one.
    void DestroyAll();
    // A prompt value waits for holds to let it go.
    bool Waiting() const { return waiting_.load(kCheckLoad); }

private:
    // Fences, then moves the prompt values that may go out of prompt_;
    // under lock_.
    std::vector<Entry> TakeReleasable();

    uint64_t sequence_ = 0;             // written by the writer only
    std::mutex lock_;                   // guards prompt_ (a leaf lock)
    std::vector<Entry> prompt_;         // guarded by lock_; oldest first
    std::atomic<bool> waiting_{false};  // prompt_ is not empty; written under lock_
};

// True when some hold has value (the caller has fenced).
bool IsHeld(const void* value);
// Makes every running thread's slot stores visible to the caller.
void WriterFence();

}  // namespace snapshot_detail

template <class T>
class CkwSnapshot;

// A reader's hold on the value that was current when it began (null when
// the cell was empty). Not copied, not moved: a scoped object.
template <class T>
class CkwSnapshotHold {
public:
    explicit CkwSnapshotHold(const CkwSnapshot<T>& cell);
    ~CkwSnapshotHold();
    CkwSnapshotHold(const CkwSnapshotHold&) = delete;
    CkwSnapshotHold& operator=(const CkwSnapshotHold&) = delete;

    const T* Get() const { return value_; }
    const T* operator->() const { return value_; }
    const T& operator*() const { return *value_; }

private:
    const CkwSnapshot<T>* cell_;
    const T* value_;
    std::atomic<const void*>* slot_;
    // The thread's record whose slot it uses, or else the spare it borrowed.
    snapshot_detail::HazardRecord* record_;
};

// The published cell. T is destroyed with delete.
template <class T>
class CkwSnapshot {
public:
    using Hold = CkwSnapshotHold<T>;

    CkwSnapshot() = default;
    explicit CkwSnapshot(std::unique_ptr<T> initial) : current_(initial.release()) {}
    CkwSnapshot(const CkwSnapshot&) = delete;
    CkwSnapshot& operator=(const CkwSnapshot&) = delete;
    ~CkwSnapshot() { Reset(); }

    Hold Read() const { return Hold(*this); }

    // --- Writers, under the owner's lock
    // The current value (null when empty).
    const T* Current() const { return current_.load(std::memory_order_relaxed); }
    // Makes next current (null empties the cell) and retires the value it
    // replaces as how says.
    void Publish(std::unique_ptr<T> next, CkwRetire how) {
        const T* replaced = current_.exchange(next.release(), std::memory_order_seq_cst);
        if (replaced != nullptr) {
            retired_.Retire(replaced, &DestroyValue, how);
        }
    }
    // Empties the cell and destroys every value it has: the owner's end,
    // when no hold of the cell remains.
    void Reset() { Take(); }
    // Empties the cell, destroys the retired values and hands the current
    // one to the caller: the owner's end, when no hold of the cell remains.
    std::unique_ptr<T> Take() {
        std::unique_ptr<T> current(const_cast<T*>(current_.exchange(nullptr)));
        retired_.DestroyAll();
        return current;
    }

private:
    friend class CkwSnapshotHold<T>;

    static void DestroyValue(const void* value) { delete static_cast<const T*>(value); }

    std::atomic<const T*> current_{nullptr};  // owned; made non-const by the writer
    mutable snapshot_detail::RetiredValues retired_;
};

// Inlined: a hold is the whole cost of a reader, a handful of instructions.
template <class T>
KW_SNAPSHOT_INLINE CkwSnapshotHold<T>::CkwSnapshotHold(const CkwSnapshot<T>& cell) : cell_(&cell) {
    using namespace snapshot_detail;
    HazardRecord* record = tRecord;
    if (record == nullptr) [[unlikely]] {
        record = RegisterThread();
    }
    if (record != nullptr && record->depth == 0) [[likely]] {
        // The outermost hold: its slot, and the depth its end restores, are
        // constants, so nothing waits for the load of depth (the previous
        // hold's store) but the branch.
        record->depth = 1;
        record_ = record;
        slot_ = &record->slots[0];
    } else if (record != nullptr && record->depth < HazardRecord::kSlots) {
        record_ = record;
        slot_ = &record->slots[record->depth++];
    } else {
        record_ = BorrowSpare();
        slot_ = &record_->slots[0];
    }
    const T* value = cell.current_.load(std::memory_order_acquire);
    for (;;) {
        slot_->store(value, kSlotStore);
        ReaderFence();
        const T* again = cell.current_.load(kCheckLoad);
        if (again == value) [[likely]] {
            break;
        }
        value = again;
    }
    value_ = value;
}

template <class T>
KW_SNAPSHOT_INLINE CkwSnapshotHold<T>::~CkwSnapshotHold() {
    using namespace snapshot_detail;
    slot_->store(nullptr, kSlotClear);
    if (record_ == tRecord) [[likely]] {
        // Stored, not decremented: no load waits for the constructor's store.
        assert(slot_ == &record_->slots[record_->depth - 1] && "holds end in reverse order");
        record_->depth = static_cast<unsigned>(slot_ - record_->slots);
    } else {
        ReturnSpare(record_);
    }
    ReaderFence();
    if (cell_->retired_.Waiting()) [[unlikely]] {
        cell_->retired_.ReclaimFromReader();
    }
}

}  // namespace Tessel
