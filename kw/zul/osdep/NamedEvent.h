// Named events: events with manual or automatic reset that every process of
// the user opens by name, kept in System V semaphores and a shared table.
#pragma once

#include <cstdint>
#include <memory>

#include "kw/zul/StringBase.h"

namespace kw::zul::osdep {

class TemporarySharedUnixFile;

// A System V semaphore set named N with n members, keyed as ftok would by the
// key file "kw_zul_osdep_Semaphore_" + N + "_" + the user's identifier in the
// user's private directory (SharedDirectory). Every process using the set holds a read lock
// on user slot 0 of the key file; whether the write lock there can be taken
// without waiting tells a process whether it is the set's only user. The
// first user creates (or adopts a leftover set of its own) and sets every
// member to 1. Sets are created for their owner only (mode 0600), and a set
// found at the key is adopted only when this user made it and still owns it
// alone; any other is a PosixError (line 337 for the first user, 348 for a
// later one).
class Semaphore {
public:
    static constexpr int32_t kProjectId = 1;

    Semaphore(const AnsiString& name, uint32_t count);
    // Releases the key file (its last user removes it); the set stays.
    ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    int32_t GetId() const { return id_; }
    uint32_t GetCount() const { return count_; }
    // Whether this process created and initialised the set.
    bool WasCreated() const { return created_; }

    // Member 0 as a lock, with undo so that a process that dies holding it
    // gives it back. Not recursive.
    void Lock();
    void Unlock();

    // Removes the set when no other process uses it; true when removed.
    bool RemoveIfLastUser();

    // The key file's name in the private directory for a set name.
    static AnsiString KeyFileName(const AnsiString& name);

private:
    bool TryCreate(int key);
    bool TryAttach(int key);

    int32_t id_ = -1;
    uint32_t count_;
    std::unique_ptr<TemporarySharedUnixFile> keyFile_;
    bool created_ = false;
};

// An event that processes share by name (names compare without regard to
// ASCII case, at most kMaxNameLength characters). A manual-reset event is
// signalled while its semaphore is 0 and clear at 1; an automatic-reset
// event is signalled at 1 or more and clear at 0, and each successful wait
// takes one signal. The first process to open a name gives the event its
// initial state; a process that opens it while other live processes have it
// open keeps its state. At most kMaxEvents events exist at once, each shared
// by at most kMaxProcesses processes.
//
// Lock order: the collection's creation lock, then the table semaphore, then
// the shared-memory guard mutex, then the temporary-file registry lock.
class NamedEvent {
public:
    static constexpr uint32_t kMaxEvents = 20;
    static constexpr uint32_t kMaxProcesses = 10;
    static constexpr uint32_t kMaxNameLength = 79;
    // Wait (ms) with this value waits without limit.
    static constexpr uint32_t kInfinite = 0xFFFFFFFF;
    // The slice (ms) of WaitAsLock between two looks for a dead holder.
    static constexpr uint32_t kLockSliceMs = 100;

    // Opens or creates the event. Throws InvalidArgument2 for a name that is
    // too long, BoundExceeded2 when the table or the event's process slots
    // are full, SharedMemoryCorrupted for a damaged table and PosixError when
    // a system call fails.
    NamedEvent(const String& name, bool manualReset, bool initiallySignalled);
    // Closes the event; the last close frees its record and semaphore.
    ~NamedEvent();
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;

    void Set();
    void Reset();
    // Waits without limit.
    void Wait();
    // Returns at once: false when the wait would have had to wait.
    bool TryWait();
    // Polls TryWait every 50 ms for at most ms milliseconds.
    bool Wait(uint32_t ms);
    // Waits for an automatic-reset event that processes take and set again
    // as a lock between them. The wait goes in slices of kLockSliceMs; after
    // each one the event's record is swept of dead openers as an open does,
    // and when the event is still clear and the process that took its last
    // signal no longer has it open (it died holding it), this process takes
    // the event in its place. A live holder is waited for without limit. A
    // manual-reset event waits as Wait does.
    void WaitAsLock();
    bool IsSignaled();

    // The index of the event's semaphore in the event set.
    int32_t GetIndex() const;

private:
    struct Block;
    std::unique_ptr<Block> block_;
};

}  // namespace kw::zul::osdep
