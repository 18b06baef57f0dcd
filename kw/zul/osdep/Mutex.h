// The named cross-process mutex: an advisory whole-file lock on a lock file
// in the user's private directory, with one recursive in-process lock per name.
#pragma once

#include <cstdint>
#include <memory>

#include "kw/zul/StringBase.h"

namespace kw::zul::osdep {

// A lock that threads of one process and of different processes share by
// name. Inside the process every name (compared without regard to case) has
// one recursive lock, so the threads of a process queue among themselves and
// the holder may lock again; between processes of the user, flock on the
// file "kw_zul_osdep_Mutex" + name in the user's private directory
// (SharedDirectory) serialises the holders; other users have mutexes of
// their own. The file lock is released only at the holder's outermost Unlock,
// and a process that ends loses it with its descriptor.
//
// Lock order: the name's recursive lock, then the file lock; the process
// table's lock is only taken for short lookups and never while waiting.
//
// Each object opens its own descriptor, so one thread must not hold two
// objects of the same name at once: the second object's file lock would wait
// for the first's. Names that differ only in case share the in-process lock
// but name different lock files on this platform's case-sensitive file
// systems, so across processes they do not exclude each other.
class Mutex {
public:
    // Opens (creating when missing) the lock file, and the private directory
    // when that is missing too. Throws InvalidArgument2 (source
    // "kw/zul/osdep/Mutex", line 401) for a name holding '/' or a null
    // character or that is "." or "..", and the failures of SharedDirectory
    // and CreateSharedUnixFileAt.
    explicit Mutex(const String& name);
    // Closes the descriptor. A mutex still held is not unlocked first.
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // Waits for the other threads of the process, then for other processes.
    // A failure throws PosixError and leaves the mutex not held.
    void Lock();
    // Takes the mutex without waiting; false, with nothing held, when another
    // thread or process holds it.
    bool TryLock();
    // Leaves one level; the outermost level releases the file lock. Returns
    // 0, or EPERM (and does nothing) when the calling thread does not hold
    // the mutex.
    int32_t Unlock();

private:
    struct Block;
    std::unique_ptr<Block> block_;
};

}  // namespace kw::zul::osdep
