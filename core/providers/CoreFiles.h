// The core's file and path helpers: thin forms of the foundation's path and
// module functions as the provider module code uses them, and small helpers
// for providers and tools.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <vector>

#include "kw/zul/AbsTime.h"
#include "kw/zul/StringBase.h"
#include "vxTypes.h"

// path = name when name is absolute or path is empty; otherwise path and name
// with exactly one '/' between them.
void vxCombinePaths(kw::zul::String& path, const kw::zul::String& name);

// Whether path is absolute and names an existing regular file or directory
// (links followed). A relative path is false, never an error.
bool vxPathExists(const kw::zul::String& path);

// The absolute directory of the host executable (which 0) or of the library
// holding this code (any other value), ending in '/'.
void vxGetModuleDirectory(kw::zul::String& out, int32_t which);

// The real file of the host executable (which 0) or of the library holding
// this code (any other value): absolute, links resolved, as the loader maps
// it; the file whose age the cache file is checked against.
void vxGetModulePath(kw::zul::String& out, int32_t which);

// Sets path's permission bits to mode: S_OK, or E_FAIL for any failure.
HRESULT vxChmod(const kw::zul::String& path, mode_t mode);

// --- Helpers for providers and tools ---------------------------------------

// A task-memory copy of a null-terminated text (not length-prefixed); null
// for null or when task memory is exhausted.
wchar_t* vxDuplicateString(const wchar_t* text);
// The same into *out: E_POINTER for a null argument, E_OUTOFMEMORY, S_OK.
HRESULT vxDuplicateStringOut(const wchar_t* text, wchar_t** out);

// The file's modification time; the earliest time when it cannot be examined.
kw::zul::AbsTime vxGetFileModificationTime(const kw::zul::String& path);
// The same into *out when out is not null; the middle arguments are ignored.
void vxGetFileTime(const kw::zul::String& path, uint32_t, uint32_t, kw::zul::AbsTime* out);

// The braced 38-character upper-case text of id.
kw::zul::String vxGUIDToString(GUID id);
// Parses a GUID text, braced or not; a malformed text gives the null GUID.
GUID vxStringToGUIDBraced(const kw::zul::String& text);

// Today's local date as "_MMDDYYYY".
kw::zul::String vxGetDateSuffix();

// Every file directory + "*." + extension matches, into *out. True when
// nothing matched.
bool vxFindFilesWithExtension(const kw::zul::String& directory, const kw::zul::String& extension,
                              std::vector<kw::zul::String>* out);

// Makes path the current directory and restores the previous one when it
// goes. The current directory is the process's: not for threaded code.
class vxScopedDirectory {
public:
    explicit vxScopedDirectory(const kw::zul::String& path);
    ~vxScopedDirectory();
    vxScopedDirectory(const vxScopedDirectory&) = delete;
    vxScopedDirectory& operator=(const vxScopedDirectory&) = delete;

private:
    kw::zul::String previous_;
};

// Replaces path by its parent directory with a trailing '/' ("/a/b" and
// "/a/b/" give "/a/"); a relative path without a parent becomes "".
void vxGetParentDirectory(kw::zul::String& path);

// The size of what path names; a failure to examine it throws PosixError.
int64_t vxGetFileSize(const kw::zul::String& path);

// The text after the last '.'; "" when there is none.
kw::zul::String vxGetExtension(const kw::zul::String& path);

// The argument after marker in line (from the start of line when marker is
// null): up to the next '"' when it begins with '"', else up to the next
// space or the end; "" when marker is not in line.
kw::zul::String vxGetArgumentAfter(const wchar_t* line, const wchar_t* marker);
