// A file's size and modification time.
#pragma once

#include <cstdint>

#include "kw/zul/AbsTime.h"
#include "kw/zul/StringBase.h"

namespace kw::zul::osdep {

// The size in bytes of what the path names (symbolic links followed); a
// failure to examine it throws PosixError (source "kw/zul/osdep/GetFileSize",
// line 46).
int64_t GetFileSize(const String& path);

// The last modification time in whole seconds; the earliest AbsTime when the
// path cannot be examined.
AbsTime GetFileModificationTime(const String& path);

}  // namespace kw::zul::osdep
