// Where the system lives: the path, name and directory of the host
// executable and of the library that contains this code.
#pragma once

#include "kw/zul/StringBase.h"

namespace kw::zul::osdep {

// The host executable's file as a POSIX path (the real file, links
// resolved). A failure to read it throws PosixError (source
// "kw/zul/osdep/_GetExeFullPath", line 91).
String GetExeFullPath();

// GetFileName of GetExeFullPath.
String GetExeName();

// The directory of GetExeFullPath, absolute, ending in '/'.
String GetExeDirectory();

// false: GetExeName. true: the file name of the library that contains this
// code, without a leading "lib" and without its last extension
// (libfoo.1.so gives foo.1, bar.so gives bar, libbaz gives baz). A failed
// loader query throws PosixError with the loader's text and code 0.
String GetModuleName(bool ofThisLibrary);

// false: GetExeFullPath. true: the real file of the library that contains
// this code (absolute, links resolved), as the loader found it for this code.
String GetModuleFullPath(bool ofThisLibrary);

// false: GetExeDirectory. true: the absolute directory of the real file of
// the library that contains this code, ending in '/'.
String GetModuleDirectory(bool ofThisLibrary);

}  // namespace kw::zul::osdep
