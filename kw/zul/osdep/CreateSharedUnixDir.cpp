// Making and checking one user's private directory of cross-process files.
#include "kw/zul/osdep/CreateSharedUnixDir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "kw/zul/Exception.h"
#include "kw/zul/osdep/OSException.h"

namespace kw::zul::osdep {

namespace {

constexpr const char* kSource = "kw/zul/osdep/CreateSharedUnixDir";
constexpr int32_t kNotADirectoryLine = 27;
constexpr int32_t kUnsafeLine = 37;
constexpr mode_t kPrivateDirectoryMode = 0700;
constexpr mode_t kGroupAndOther = 077;

[[noreturn]] void ThrowNotADirectory(int err) {
    // The throw below passes no error code, so errno has to hold the right one by then.
    errno = err;
    exception::Throw<PosixError>(kSource, kNotADirectoryLine);
}

[[noreturn]] void ThrowUnsafe(const AnsiString& path, const struct stat& st) {
    char detail[96];
    std::snprintf(detail, sizeof detail, " (owner %u, permissions %04o)",
                  static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_mode & 07777));
    exception::Throw<PosixError>(kSource, kUnsafeLine,
                                 PosixErrorText(EPERM) + ": " + path +
                                     " is not a directory of this user closed to group and others" +
                                     detail,
                                 EPERM);
}

// The path without trailing '/': with one, open would follow a link there.
AnsiString WithoutTrailingSlash(const AnsiString& path) {
    // Stops at one character, so "/" stays "/", while "/tmp/a//" becomes "/tmp/a". An empty path
    // stays empty and fails in mkdir.
    size_t n = path.length();
    while (n > 1 && path.c_str()[n - 1] == '/') --n;
    return AnsiString(path.c_str(), n);
}

}  // namespace

int32_t CreateSharedUnixDir(const AnsiString& directory) {
    const AnsiString path = WithoutTrailingSlash(directory);
    // EEXIST only says that something has the name, perhaps a link or a file; the open and the
    // checks below decide whether it will do.
    if (mkdir(path.c_str(), kPrivateDirectoryMode) != 0 && errno != EEXIST) {
        ThrowNotADirectory(errno);
    }
    // The checks run on this descriptor, not on the path, so the directory examined is the very
    // one returned, even if the name is replaced meanwhile.
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A link gives ELOOP, a file ENOTDIR: both say the same, not a directory.
    if (fd == -1) ThrowNotADirectory(errno == ELOOP ? ENOTDIR : errno);

    struct stat st;
    if (fstat(fd, &st) != 0) {
        // Saved first, because close may overwrite errno.
        const int err = errno;
        close(fd);
        ThrowNotADirectory(err);
    }
    // Mode 0755 leaves 055 under the mask and is refused; 0700 leaves 0 and passes. This also
    // covers a directory that mkdir has just made.
    if (st.st_uid != geteuid() || (st.st_mode & kGroupAndOther) != 0) {
        close(fd);
        ThrowUnsafe(path, st);
    }
    return fd;
}

// The conversion comes first, so a path that cannot be converted throws before anything is made.
int32_t CreateSharedUnixDir(const String& directory) {
    return CreateSharedUnixDir(AnsiString(directory));
}

}  // namespace kw::zul::osdep
