// Paths, directories and files on POSIX system calls.
#include "kw/zul/osdep/path.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include "kw/zul/Exception.h"
#include "kw/zul/MessageException.h"
#include "kw/zul/osdep/BinaryFile.h"
#include "kw/zul/osdep/FindFiles.h"
#include "kw/zul/osdep/OSException.h"

namespace kw::zul::osdep {

namespace {

constexpr const char* kSource = "kw/zul/osdep/path";
constexpr uint32_t kCopyChunk = 4096;

using exception::Throw;

bool EndsWithSeparator(const String& path) {
    return !path.empty() && IsPathSeparator(path[path.length() - 1]);
}

// The index of the last '/', or npos.
uint32_t LastSeparator(const String& path) {
    for (uint32_t i = path.length(); i > 0; --i) {
        if (IsPathSeparator(path[i - 1])) return i - 1;
    }
    return npos;
}

// The path without a trailing run of '/' (kept whole when it is all '/'), so
// that lstat and O_NOFOLLOW look at the last component itself rather than at
// what a symbolic link there points to.
AnsiString WithoutTrailingSeparators(const String& path) {
    return EndsWithSeparator(path) ? AnsiString(GetParentPath(path)) : AnsiString(path);
}

bool IsSymbolicLink(const String& path) {
    struct stat st;
    return lstat(WithoutTrailingSeparators(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool IsRealDirectory(const String& path) {
    struct stat st;
    return lstat(WithoutTrailingSeparators(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Equal paths under the platform's case rule.
bool SamePath(const String& a, const String& b) {
    return IsFileSystemCaseSensitive() ? a.compare(b) == 0 : a == b;
}

// Both paths name one existing file (another name, a link), which copying
// onto itself would truncate.
bool SameFile(const String& a, const String& b) {
    struct stat sa, sb;
    return stat(AnsiString(a).c_str(), &sa) == 0 && stat(AnsiString(b).c_str(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The entries "*" matches in a directory, the directory's own text escaped
// so that its name is never read as a pattern.
std::vector<String> ListDirectory(const String& directory) {
    return FindFiles(CombinePaths(EscapeFindFilesPattern(directory), String(L"*")));
}

bool IsDotEntry(const String& name) { return name == String(L".") || name == String(L".."); }

// The real path of an existing file (links and dot components resolved);
// 0, or the error number when it cannot be resolved.
int RealPath(const String& path, String& real) {
    AnsiString narrow(path);
    char* resolved = realpath(narrow.c_str(), nullptr);
    if (resolved == nullptr) return errno;
    real = String(resolved);
    free(resolved);
    return 0;
}

// The real path that path names, or will name once the missing directories
// at its end have been created: the real path of its deepest existing
// ancestor with the missing part behind it. "" when it cannot be worked out.
String FutureRealPath(const String& path) {
    String existing = EndsWithSeparator(path) ? GetParentPath(path) : path;
    String missing;
    String real;
    for (int err; (err = RealPath(existing, real)) != 0;) {
        if (err != ENOENT || !IsAbsolutePath(existing) || existing.length() <= 1) {
            return String();
        }
        missing = String(L"/") + GetFileName(existing) + missing;
        existing = GetParentPath(existing);
    }
    // What is missing is created as plain directories, so its dot
    // components resolve by their text.
    return missing.empty() ? real : NormalizePath(CombinePaths(real, missing.substr(1)));
}

// Whether the directory at destination lies strictly inside the tree at
// source, so that copying source into it would copy into itself.
bool LiesInsideTree(const String& destination, const String& source) {
    String root;
    if (RealPath(source, root) != 0) return false;
    String target = FutureRealPath(destination);
    if (target.length() <= root.length() || target.substr(0, root.length()).compare(root) != 0) {
        return false;
    }
    return EndsWithSeparator(root) || IsPathSeparator(target[root.length()]);
}

struct DirectoryIdentity {
    dev_t device;
    ino_t inode;
};

bool Identify(const String& directory, DirectoryIdentity& identity) {
    struct stat st;
    if (stat(AnsiString(directory).c_str(), &st) != 0) return false;
    identity = {st.st_dev, st.st_ino};
    return true;
}

[[noreturn]] void ThrowCannotCopyTree(const char* reason, const String& path) {
    AnsiString detail(reason);
    detail += AnsiString(path);
    Throw<exception::InvalidArgument2>(kSource, kCopyTreeRefusedLine, detail);
}

// CopyDirectoryTree below its checks. copying holds the directories being
// copied on the way down from the first source; linked directories are
// followed, so one of them may lead back up, and a tree copied into itself
// grows as it is read: both would recurse without end.
void CopyTree(const String& source, const String& destination,
              std::vector<DirectoryIdentity>& copying) {
    DirectoryIdentity self{};
    const bool identified = Identify(source, self);
    for (const DirectoryIdentity& d : copying) {
        if (identified && d.device == self.device && d.inode == self.inode) {
            ThrowCannotCopyTree("a linked directory leads back into the tree being copied: ",
                                source);
        }
    }
    if (LiesInsideTree(destination, source)) {
        ThrowCannotCopyTree("the destination lies inside the tree being copied: ", destination);
    }
    if (!IsDirectory(destination)) CreateDirectory(destination);

    if (identified) copying.push_back(self);
    for (const String& entry : ListDirectory(source)) {
        String name = GetFileName(entry);
        if (IsDotEntry(name)) continue;
        String target = CombinePaths(destination, name);
        if (IsDirectory(entry)) {
            AddTrailingSlash(target);
            CopyTree(entry, target, copying);
        } else {
            CopyFile(entry, target, true);
        }
    }
    if (identified) copying.pop_back();
}

}  // namespace

bool IsPathSeparator(wchar_t c) { return c == L'/'; }

bool IsPathSeparator(char c) { return c == '/'; }

bool IsAbsolutePath(const String& path) { return !path.empty() && IsPathSeparator(path[0]); }

String GetParentPath(const String& path) {
    uint32_t n = path.length();
    uint32_t nonSlash = n;
    while (nonSlash > 0 && IsPathSeparator(path[nonSlash - 1])) --nonSlash;
    if (nonSlash == 0) return path;  // empty or all '/'
    if (nonSlash < n) return path.substr(0, nonSlash);

    uint32_t last = LastSeparator(path);
    if (last == npos) return String();
    uint32_t cut = last;
    while (cut > 0 && IsPathSeparator(path[cut - 1])) --cut;
    // The last component was also the first: only the leading '/' remain.
    if (cut == 0) return path.substr(0, last + 1);
    return path.substr(0, cut);
}

String GetFileName(const String& path) {
    uint32_t last = LastSeparator(path);
    return last == npos ? path : path.substr(last + 1, npos);
}

String CombinePaths(const String& left, const String& right) {
    if (IsAbsolutePath(right) || left.empty()) return right;
    if (EndsWithSeparator(left)) return left + right;
    String result(left);
    result.push_back(L'/');
    result += right;
    return result;
}

AnsiString CombinePaths(const AnsiString& left, const AnsiString& right) {
    if ((!right.empty() && IsPathSeparator(right[0])) || left.empty()) return right;
    if (IsPathSeparator(left[left.length() - 1])) return left + right;
    AnsiString result(left);
    result.push_back('/');
    result += right;
    return result;
}

void AddTrailingSlash(String& path) {
    if (path.empty()) Throw<exception::InvalidArgument>(kSource, kTrailingSlashOnEmptyLine);
    if (!EndsWithSeparator(path)) path.push_back(L'/');
}

String MakeAbsolutePath(const String& path) {
    if (path.compare(String(L".")) == 0) return GetCurrentDirectory();
    return CombinePaths(GetCurrentDirectory(), path);
}

namespace {

// Whether the n elements at p are exactly dots dots.
bool IsDots(const wchar_t* p, uint32_t n, uint32_t dots) {
    if (n != dots) return false;
    for (uint32_t i = 0; i < n; ++i) {
        if (p[i] != L'.') return false;
    }
    return true;
}

}  // namespace

String NormalizePath(const String& path) {
    if (!IsAbsolutePath(path)) return String();
    if (path.find(L'.', 0) == npos) return path;

    // The components are the texts ended by each '/' of the path with a '/'
    // appended when it has none at its end; the first is the empty text
    // before the leading '/'. They are walked from the last, and the kept
    // ones, each followed by '/', are written from the back of out.
    const wchar_t* text = path.c_str();
    const uint32_t length = path.length();
    const bool appended = !EndsWithSeparator(path);
    const uint32_t workLength = length + (appended ? 1 : 0);
    std::unique_ptr<wchar_t[]> out(new wchar_t[workLength]);
    uint32_t front = workLength;  // out[front, workLength) is the result so far

    uint32_t skip = 0;
    // end: the index of the '/' that ends the component (length when it is
    // the appended one).
    for (uint32_t end = appended ? length : length - 1;;) {
        uint32_t start = end;
        while (start > 0 && !IsPathSeparator(text[start - 1])) --start;
        const wchar_t* component = text + start;
        const uint32_t n = end - start;
        const bool first = start == 0;
        if (IsDots(component, n, 3)) return String();
        if (IsDots(component, n, 2)) {
            ++skip;
        } else if (IsDots(component, n, 1)) {
            // dropped
        } else if (skip > 0) {
            if (first) return String();  // climbs above the root
            --skip;
        } else {
            out[--front] = L'/';
            front -= n;
            std::copy(component, component + n, out.get() + front);
        }
        if (first) break;
        end = start - 1;
    }

    uint32_t resultEnd = workLength;
    if (appended) {
        // GetParentPath of the result: its trailing run of '/' goes unless
        // the result is nothing else.
        uint32_t e = resultEnd;
        while (e > front && IsPathSeparator(out[e - 1])) --e;
        if (e > front) resultEnd = e;
    }
    return String(out.get() + front, out.get() + resultEnd);
}

String GetCurrentDirectory() {
    std::vector<char> buffer(256);
    for (;;) {
        if (getcwd(buffer.data(), buffer.size()) != nullptr) return String(buffer.data());
        if (errno != ERANGE || buffer.size() >= (1u << 20)) return String();
        buffer.resize(buffer.size() * 2);
    }
}

String SetCurrentDirectory(const String& path) {
    String previous = GetCurrentDirectory();
    AnsiString narrow(path);
    if (chdir(narrow.c_str()) != 0) Throw<PosixError>(kSource, kSetCurrentDirectoryFailedLine);
    return previous;
}

bool IsDirectory(const String& path) {
    if (!IsAbsolutePath(path)) return false;
    struct stat st;
    return stat(AnsiString(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const String& path) {
    if (!IsAbsolutePath(path)) Throw<exception::InvalidArgument>(kSource, kFileExistsRelativeLine);
    AnsiString narrow(path);
    struct stat st;
    if (stat(narrow.c_str(), &st) != 0) {
        if (errno == ENOENT) return false;
        Throw<PosixError>(kSource, kFileExistsFailedLine);
    }
    return S_ISREG(st.st_mode);
}

void DeleteFile(const String& path) {
    if (!IsAbsolutePath(path)) Throw<exception::InvalidArgument>(kSource, kDeleteFileRelativeLine);
    AnsiString narrow(path);
    if (unlink(narrow.c_str()) != 0) Throw<PosixError>(kSource, kDeleteFileFailedLine);
}

int32_t MakeDirectory(const String& path) { return MakeDirectory(AnsiString(path)); }

int32_t MakeDirectory(const AnsiString& path) { return mkdir(path.c_str(), 0700); }

int32_t RemoveEmptyDirectory(const String& path) { return rmdir(AnsiString(path).c_str()); }

void MakeDirectoryChecked(const String& path) {
    AnsiString narrow(path);
    if (MakeDirectory(narrow) == 0) return;
    const int err = errno;
    if (err == EEXIST) Throw<exception::ObjectAlreadyExists>(kSource, kDirectoryExistsLine);
    Throw<exception::AccessDenied>(
        kSource, err == ENOENT ? kDirectoryParentMissingLine : kMakeDirectoryFailedLine, narrow);
}

void CreateDirectory(const wchar_t* path) {
    if (path == nullptr) Throw<exception::InvalidArgument>(kSource, kCreateDirectoryNullLine);
    CreateDirectory(String(path));
}

void CreateDirectory(const String& path) {
    if (!IsAbsolutePath(path))
        Throw<exception::InvalidArgument>(kSource, kCreateDirectoryRelativeLine);
    uint32_t last = LastSeparator(path);
    String directory = path.substr(0, last + 1);  // the text after the last '/' is a file name
    if (directory.empty()) Throw<exception::InvalidArgument>(kSource, kCreateDirectoryNothingLine);

    for (uint32_t i = 1; i < directory.length(); ++i) {
        if (!IsPathSeparator(directory[i])) continue;
        String prefix = directory.substr(0, i);
        if (!IsDirectory(prefix)) MakeDirectoryChecked(prefix);
    }
    if (!IsDirectory(directory)) MakeDirectoryChecked(directory);
}

void RemoveDirectoryChecked(const String& path) {
    AnsiString narrow(path);
    if (rmdir(narrow.c_str()) != 0)
        Throw<exception::AccessDenied>(kSource, kRemoveDirectoryFailedLine, narrow);
}

void RemoveDirectory(const String& path) {
    if (!IsDirectory(path))
        Throw<exception::NonexistentException>(kSource, kRemoveDirectoryMissingLine);
    RemoveDirectoryChecked(path);
}

void RemoveDirectoryTree(const String& path) {
    // A link to a directory is not the tree: removing through it would empty
    // a directory somewhere else.
    if (!IsDirectory(path) || IsSymbolicLink(path)) {
        Throw<exception::NonexistentException>(kSource, kRemoveTreeMissingLine);
    }
    if (!IsAbsolutePath(path)) Throw<exception::InvalidArgument>(kSource, kRemoveTreeRelativeLine);

    const String self = CombinePaths(path, String(L"."));
    const String parent = CombinePaths(path, String(L".."));
    for (const String& entry : ListDirectory(path)) {
        if (entry == self || entry == parent) continue;
        if (IsRealDirectory(entry)) {
            RemoveDirectoryTree(entry);
        } else {
            DeleteFile(entry);  // files and symbolic links alike
        }
    }
    RemoveDirectory(path);
}

void CopyFile(const String& source, const String& destination, bool overwrite) {
    if (!IsAbsolutePath(source) || !IsAbsolutePath(destination)) {
        Throw<exception::InvalidArgument>(kSource, kCopyFileRelativeLine);
    }
    if (!overwrite && FileExists(destination)) {
        Throw<exception::FileAlreadyExists>(kSource, kCopyFileExistsLine);
    }
    if (SamePath(source, destination) || SameFile(source, destination)) return;

    BinaryFile in(source, BinaryFile::Mode::Read);
    using Mode = BinaryFile::Mode;
    BinaryFile out(destination, Mode::ReadWrite | Mode::Create | (overwrite ? Mode::Truncate : 0u));
    char buffer[kCopyChunk];
    int32_t got;
    while ((got = in.Read(buffer, kCopyChunk)) > 0) {
        if (out.Write(buffer, static_cast<uint32_t>(got)) != got) {
            Throw<exception::FileWriteFailed>(kSource, kCopyFileWriteFailedLine);
        }
    }
    if (got == -1) Throw<exception::FileReadFailed>(kSource, kCopyFileReadFailedLine);
}

void CopyDirectoryTree(const String& source, const String& destination) {
    if (!IsAbsolutePath(source) || !IsAbsolutePath(destination)) {
        Throw<exception::InvalidArgument>(kSource, kCopyTreeRefusedLine);
    }
    if (!IsDirectory(source)) Throw<exception::NonexistentException>(kSource, kCopyTreeMissingLine);
    std::vector<DirectoryIdentity> copying;
    CopyTree(source, destination, copying);
}

void MoveFile(const String& source, const String& destination) {
    if (!IsAbsolutePath(source) || !IsAbsolutePath(destination)) {
        Throw<exception::InvalidArgument>(kSource, kMoveFileRelativeLine);
    }
    if (SamePath(source, destination)) return;
    // rename replaces an existing destination atomically; deleting it first
    // would lose it whenever the rename then fails.
    AnsiString from(source), to(destination);
    if (rename(from.c_str(), to.c_str()) != 0) Throw<PosixError>(kSource, kMoveFileFailedLine);
}

bool IsFileSystemCaseSensitive() { return true; }

}  // namespace kw::zul::osdep
