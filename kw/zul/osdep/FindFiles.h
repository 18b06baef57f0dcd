// The shell-style pattern search over the file system.
#pragma once

#include <vector>

#include "kw/zul/StringBase.h"

namespace kw::zul::osdep {

// Accepted by FindFiles for the callers that pass one; it changes nothing.
struct FindFilesAllocator {};

// Every path that matches the pattern (the system's glob with default flags:
// sorted; a name beginning with '.' matches only where the pattern spells the
// '.'), widened with the locale's encoding. No match, in a missing directory
// too, gives an empty vector; a failure of the matcher after some matches
// throws PosixError (source "kw/zul/osdep/FindFiles", line 278).
std::vector<String> FindFiles(const String& pattern,
                              const FindFilesAllocator& allocator = FindFilesAllocator());

// The text with every pattern character ('*', '?', '[', '\') escaped, so that
// a directory's own name can head a pattern: a directory "/x/a[1]" must list
// its own entries, not those of "/x/a1".
String EscapeFindFilesPattern(const String& text);

}  // namespace kw::zul::osdep
