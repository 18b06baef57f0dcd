// Paths, directories and files: text operations on '/'-separated wide paths
// and the file-system operations built on them (existence, directories, the
// current directory, copying, moving and removing files and trees).
//
// Wide paths are narrowed with the locale's encoding just before each system
// call. Unless said otherwise, every exception here carries the source
// "kw/zul/osdep/path" and a PosixError carries the current error number.
#pragma once

#include <cstdint>

#include "kw/zul/StringBase.h"

namespace kw::zul::osdep {

// The lines that the failures below report with the source
// "kw/zul/osdep/path", by operation.
inline constexpr int32_t kSetCurrentDirectoryFailedLine = 211;
inline constexpr int32_t kTrailingSlashOnEmptyLine = 393;
inline constexpr int32_t kDirectoryExistsLine = 408;
inline constexpr int32_t kDirectoryParentMissingLine = 410;
inline constexpr int32_t kMakeDirectoryFailedLine = 417;
inline constexpr int32_t kRemoveDirectoryFailedLine = 435;
inline constexpr int32_t kCreateDirectoryRelativeLine = 528;
inline constexpr int32_t kCreateDirectoryNullLine = 531;
inline constexpr int32_t kCreateDirectoryNothingLine = 555;
inline constexpr int32_t kRemoveDirectoryMissingLine = 667;
inline constexpr int32_t kRemoveTreeMissingLine = 676;
inline constexpr int32_t kRemoveTreeRelativeLine = 679;
inline constexpr int32_t kFileExistsRelativeLine = 710;
inline constexpr int32_t kFileExistsFailedLine = 740;
inline constexpr int32_t kDeleteFileRelativeLine = 751;
inline constexpr int32_t kDeleteFileFailedLine = 758;
inline constexpr int32_t kCopyFileRelativeLine = 781;
inline constexpr int32_t kCopyFileExistsLine = 784;
inline constexpr int32_t kCopyFileWriteFailedLine = 820;
inline constexpr int32_t kCopyFileReadFailedLine = 823;
inline constexpr int32_t kCopyTreeRefusedLine = 830;
inline constexpr int32_t kCopyTreeMissingLine = 833;
inline constexpr int32_t kMoveFileRelativeLine = 870;
inline constexpr int32_t kMoveFileFailedLine = 895;

// --- Path text (no file-system access) -----------------------------------

bool IsPathSeparator(wchar_t c);
bool IsPathSeparator(char c);

// True when the first character is '/'; the empty path is not absolute.
bool IsAbsolutePath(const String& path);

// The path without its last component: an empty or all-'/' path is returned
// unchanged; a trailing run of '/' is removed (/a/b/ gives /a/b); otherwise
// the last component and the '/' run before it go (/a//b gives /a, /a gives
// /, a gives "").
String GetParentPath(const String& path);

// The text after the last '/'; the whole path when it has none; "" when the
// path ends in '/'.
String GetFileName(const String& path);

// right when right is absolute or left is empty; left + right when left ends
// in '/'; otherwise left + '/' + right.
String CombinePaths(const String& left, const String& right);
AnsiString CombinePaths(const AnsiString& left, const AnsiString& right);

// Appends '/' unless the path already ends in one; an empty path throws
// InvalidArgument (line 393) and is left alone.
void AddTrailingSlash(String& path);

// The current directory for "."; otherwise CombinePaths (current directory,
// path), which keeps an absolute path unchanged.
String MakeAbsolutePath(const String& path);

// Resolves "." and ".." components of an absolute path; "" for a relative
// path, for a "..." component and for a ".." that climbs above the root. A
// path without any '.' is returned unchanged; empty components are kept.
String NormalizePath(const String& path);

// --- File system ---------------------------------------------------------

// The current directory, or "" when it cannot be read.
String GetCurrentDirectory();
// Changes the current directory and returns the previous one; a failure
// throws PosixError (line 211).
String SetCurrentDirectory(const String& path);

// True when the path is absolute and names an existing directory (symbolic
// links followed); false for a relative path and when it cannot be examined.
bool IsDirectory(const String& path);

// True when the absolute path names a regular file (symbolic links
// followed), false when nothing or something else exists there. A relative
// path throws InvalidArgument (line 710); a failure to examine the path
// other than ENOENT throws PosixError (line 740).
bool FileExists(const String& path);

// Removes a file. A relative path throws InvalidArgument (line 751); a
// failure throws PosixError (line 758).
void DeleteFile(const String& path);

// Creates one directory with permissions 0700 (before the file-creation
// mask); returns the system result (0 on success, -1 with errno set).
int32_t MakeDirectory(const String& path);
int32_t MakeDirectory(const AnsiString& path);

// Removes one empty directory; returns the system result.
int32_t RemoveEmptyDirectory(const String& path);

// MakeDirectory that throws: ObjectAlreadyExists (line 408) when the path
// exists, AccessDenied "Access denied: <path>" when the parent is missing
// (line 410) or for any other failure (line 417).
void MakeDirectoryChecked(const String& path);

// Creates every missing directory of an absolute path. The text after the
// last '/' is taken as a file name and not created, so /a/b/c creates /a and
// /a/b while /a/b/c/ also creates /a/b/c. A null path throws InvalidArgument
// (line 531), a relative one line 528; MakeDirectoryChecked's exceptions end
// the operation.
void CreateDirectory(const wchar_t* path);
void CreateDirectory(const String& path);

// RemoveEmptyDirectory that throws AccessDenied "Access denied: <path>"
// (line 435).
void RemoveDirectoryChecked(const String& path);

// A path that IsDirectory rejects throws NonexistentException (line 667);
// otherwise RemoveDirectoryChecked.
void RemoveDirectory(const String& path);

// Removes a directory with everything in it that "*" matches, then the
// directory itself; entries whose names begin with '.' are not matched, so
// their presence makes the last step throw AccessDenied. A path that is not
// a directory (or is a symbolic link to one) throws NonexistentException
// (line 676). Symbolic links inside the tree are removed, never followed.
// Stops at the first failure, leaving what was already removed.
void RemoveDirectoryTree(const String& path);

// Copies a file in chunks of 4096 bytes. Both paths must be absolute, else
// InvalidArgument (line 781); an existing destination with overwrite false
// throws FileAlreadyExists (line 784). Copying a file onto itself, by the same
// path or another name of the same file, does nothing. A short write throws
// FileWriteFailed (line 820), a failed read FileReadFailed (line 823); a
// created destination gets permissions 0600.
void CopyFile(const String& source, const String& destination, bool overwrite);

// Copies everything that "*" matches in source into destination, creating
// the destination (only when it ends in '/', by CreateDirectory's rule) and
// its subdirectories, and overwriting files; linked directories in the
// source are copied as directories. Relative paths throw InvalidArgument
// (line 830), a source that is not a directory NonexistentException
// (line 833). A copy that would never end throws InvalidArgument2 (line 830)
// instead: a destination inside the source tree is refused before anything
// is written, and so is a linked directory that leads back to one being
// copied when it is reached. Stops at the first failure, leaving what was
// already copied.
void CopyDirectoryTree(const String& source, const String& destination);

// Renames source to destination, replacing an existing destination file in
// one step. Relative paths throw InvalidArgument (line 870); a failure
// throws PosixError (line 895) and leaves both files as they were.
void MoveFile(const String& source, const String& destination);

// Whether two paths that differ only in case name different files; true on
// this platform, so paths are compared exactly.
bool IsFileSystemCaseSensitive();

}  // namespace kw::zul::osdep
