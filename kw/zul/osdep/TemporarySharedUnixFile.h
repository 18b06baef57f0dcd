// A file that any number of processes open by path and that disappears when
// the last of them closes it, with per-file slots that tell whether other
// processes use it.
//
// Protocol between processes (POSIX byte-range locks, one byte each, counted
// from the start of the file; the contents are not touched):
//   byte 0      creation and deletion guard: write-locked (waiting) while a
//               process opens the file or decides to delete it;
//   byte 1      in use: every process that has the file open read-locks it;
//   byte 2 + n  user slot n, locked by the users of the file as they choose.
//
// Within a process one descriptor per path is shared by every object through
// a reference-counted registry. Record locks belong to the process, and
// closing any descriptor of the file drops all of them, so nothing else in
// the process may open a file that is held through this class.
//
// Lock order: the registry's lock is taken after every other lock of the
// foundation (named events, the shared-memory guard) and may be held while
// waiting for another process's byte-0 lock.
#pragma once

#include <cstdint>

#include "kw/zul/StringBase.h"

namespace kw::zul::osdep {

class SharedDirectory;
// This process's descriptor for one path and the number of objects using it.
struct TemporaryFileRecord;

class TemporarySharedUnixFile {
public:
    // Opens the file (creating it with CreateSharedUnixFile when missing) or
    // shares this process's descriptor for the path. Paths are compared
    // exactly. Throws the failures of CreateSharedUnixFile, PosixError
    // (source "kw/zul/osdep/TemporarySharedUnixFile") when the guard lock
    // cannot be taken (line 260), the in-use lock (line 246) or the guard
    // released (line 277), and InitializationFailure (line 331) when the file
    // keeps being deleted by its last user while this process opens it (11
    // tries after the first, a short random pause before each).
    explicit TemporarySharedUnixFile(const AnsiString& path);
    // The same for the file name in directory, opened and deleted relative to
    // the directory's descriptor (the file keeps its own copy of it; failing
    // to make that copy is a PosixError at line 238).
    TemporarySharedUnixFile(const SharedDirectory& directory, const AnsiString& name);
    // The last object of this process closes the descriptor; the last user
    // of all processes deletes the file. Failures are not reported.
    ~TemporarySharedUnixFile();
    TemporarySharedUnixFile(const TemporarySharedUnixFile&) = delete;
    TemporarySharedUnixFile& operator=(const TemporarySharedUnixFile&) = delete;

    // The descriptor this process shares for the path.
    int32_t GetFileDescriptor() const;

    // A write lock on byte slot + 2, waiting for it when wait is true. The
    // lock is this process's: taken where the process holds a read lock it
    // replaces it, so without waiting it succeeds exactly when no other
    // process holds a lock on the slot. True on success.
    bool TryWriteLock(uint32_t slot, bool wait);
    // The same with a read lock.
    bool ReadLock(uint32_t slot, bool wait);
    // Removes this process's lock on byte slot + 2.
    void Unlock(uint32_t slot);

private:
    // Where the file is: a directory descriptor (AT_FDCWD for a plain path)
    // and the name in it.
    struct Location {
        int32_t directory;
        AnsiString name;
    };
    void Acquire(const Location& where);

    AnsiString path_;
    // Owned by the registry, shared with this process's other objects.
    TemporaryFileRecord* record_;
};

}  // namespace kw::zul::osdep
