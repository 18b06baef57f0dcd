// Opening a file that every user of the machine can open and lock, in a
// shared directory such as "/tmp/quorvel/".
#pragma once

#include <cstdint>

#include "kw/zul/StringBase.h"

namespace kw::zul::osdep {

// Opens the file at path for reading and writing, creating it when missing,
// and returns the descriptor (close-on-exec), which the caller closes.
//
// A file this call creates gets permissions 0666 whatever the file-creation
// mask. An existing file is opened as it is: its permissions are never
// changed, a symbolic link at the path is refused and so is anything that is
// not a regular file or has other names (hard links), so a name planted in a
// world-writable directory cannot make this process open or open up some
// other file.
//
// When the open fails with EACCES (another user's directory may not be
// shared yet), it is tried again after 1 ms, at most 3 times in all. Throws
// PosixError (source "kw/zul/osdep/CreateSharedUnixFile") when no usable
// file was opened (line 50) or a created file's permissions cannot be set
// for a reason other than EPERM (line 61).
int32_t CreateSharedUnixFile(const AnsiString& path);

}  // namespace kw::zul::osdep
