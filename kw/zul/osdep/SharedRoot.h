// The one directory that holds every file of this user's cross-process
// objects (named mutexes' lock files, semaphore key files, shared memory,
// the shared-memory guard), and the root under it that tests relocate.
#pragma once

#include <cstdint>

#include "kw/zul/StringBase.h"

namespace kw::zul::osdep {

// "/tmp" unless relocated: the directory in which each user's private
// directory of cross-process files lives.
const char* GetSharedRoot();

// The private directory of the real user: root + "/quorvel-" + uid + "/".
// Nothing in it is shared with other users; named objects are shared between
// the processes of one user only.
AnsiString GetSharedDirectory();

// Moves the root (an absolute path without a trailing '/'). For tests only,
// before the first cross-process object is opened; processes that are to
// meet must agree on the root. Not exported from the shared library.
void RelocateSharedDirectoriesForTesting(const char* root);

// The private directory, made when missing and checked (CreateSharedUnixDir)
// for as long as this object lives: files of the cross-process objects are
// opened relative to its descriptor, so the directory that passed the check
// is the one they land in.
class SharedDirectory {
public:
    // Throws PosixError (source "kw/zul/osdep/CreateSharedUnixDir") when the
    // directory cannot be made or is not safe to use.
    SharedDirectory();
    ~SharedDirectory();
    SharedDirectory(const SharedDirectory&) = delete;
    SharedDirectory& operator=(const SharedDirectory&) = delete;

    int32_t GetDescriptor() const { return fd_; }
    // The directory's path, ending in '/'.
    const AnsiString& GetPath() const { return path_; }

private:
    AnsiString path_;
    int32_t fd_;
};

// Refuses (InvalidArgument2 from source at line) a name of a named object
// that could reach outside the private directory: one holding '/' or a null
// character, or "." or "..".
void CheckObjectName(const AnsiString& name, const char* source, int32_t line);
void CheckObjectName(const String& name, const char* source, int32_t line);

}  // namespace kw::zul::osdep
