// Opening a file that the processes of one user share, such as a lock file
// in the user's private directory.
#pragma once

#include <cstdint>

#include "kw/zul/StringBase.h"

namespace kw::zul::osdep {

// Opens the file name in the directory open as directory (AT_FDCWD: name is
// a path of its own) for reading and writing, creating it when missing, and
// returns the descriptor (close-on-exec), which the caller closes.
//
// A new file gets permissions 0600 whatever the file-creation mask. An
// existing file is used only when it is a regular file with no other name
// (hard link), owned by the calling (effective) user and closed to group and
// others; a symbolic link at the name is refused. What is refused is left as
// it is: its permissions are never changed.
//
// When the open fails with EACCES it is tried again after 1 ms, at most 3
// times in all. Throws PosixError (source "kw/zul/osdep/CreateSharedUnixFile")
// when no usable file was opened (line 50: the system's error; EINVAL for
// what is not a lone regular file, EPERM for another owner or open
// permissions) or a new file's permissions cannot be set (line 61).
int32_t CreateSharedUnixFileAt(int32_t directory, const AnsiString& name);

// The same for a path.
int32_t CreateSharedUnixFile(const AnsiString& path);

}  // namespace kw::zul::osdep
