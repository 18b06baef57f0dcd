// Creating a directory that every user of the machine can create files in,
// such as "/tmp/quorvel/".
#pragma once

#include "kw/zul/StringBase.h"

namespace kw::zul::osdep {

// Makes sure the directory exists and is shared. When it is missing it is
// created with CreateDirectory, whose rule creates the last component only
// when the path ends in '/'; another process creating it at the same moment
// is not a failure. A directory owned by this user then gets permissions
// 01777: anyone may create files there, and the sticky bit keeps each
// user's files from being deleted or replaced by the others. A directory of
// another user is used as it is.
//
// Throws PosixError (source "kw/zul/osdep/CreateSharedUnixDir") when the path
// is not a real directory afterwards (a symbolic link counts as not one;
// line 27) and when the permissions cannot be set (line 37).
void CreateSharedUnixDir(const String& directory);

}  // namespace kw::zul::osdep
