// Making and checking the private directory that holds one user's
// cross-process files, such as "/tmp/quorvel-<uid>/".
#pragma once

#include <cstdint>

#include "kw/zul/StringBase.h"

namespace kw::zul::osdep {

// Makes the directory (its last component only, permissions 0700) unless it
// exists, opens it without following a link there and returns the
// descriptor (close-on-exec), which the caller closes. A trailing '/' is
// allowed. Another process making it at the same moment is not a failure.
//
// The directory is used only when the opened directory belongs to the
// calling (effective) user and grants no group or other permissions: in a
// world-writable parent anyone can make the directory first, or put a link
// or a file at its name. What fails the check is left as it is, never
// repaired, so a directory another user controls is never used.
//
// Throws PosixError (source "kw/zul/osdep/CreateSharedUnixDir") when the
// directory cannot be made or opened, or a link or a file stands at the path
// (line 27, the system's error), and when it fails the check (line 37,
// EPERM, the message naming the directory, its owner and permissions).
int32_t CreateSharedUnixDir(const String& directory);
int32_t CreateSharedUnixDir(const AnsiString& directory);

}  // namespace kw::zul::osdep
