// Creating a directory that every user of the machine can use.
#include "kw/zul/osdep/CreateSharedUnixDir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "kw/zul/Exception.h"
#include "kw/zul/osdep/OSException.h"
#include "kw/zul/osdep/path.h"

namespace kw::zul::osdep {

namespace {

constexpr const char* kSource = "kw/zul/osdep/CreateSharedUnixDir";
constexpr mode_t kSharedDirectoryMode = 01777;

// Creates the directory unless it exists; losing the race to another process
// that creates it at the same time is fine.
void CreateUnlessPresent(const String& directory) {
    for (int attempt = 0; attempt < 2 && !IsDirectory(directory); ++attempt) {
        try {
            CreateDirectory(directory);
        } catch (const exception::ObjectAlreadyExists&) {
        }
    }
}

[[noreturn]] void ThrowNotADirectory(int err) {
    errno = err;
    exception::Throw<PosixError>(kSource, 27);
}

}  // namespace

void CreateSharedUnixDir(const String& directory) {
    if (!IsDirectory(directory)) CreateUnlessPresent(directory);
    if (!IsDirectory(directory)) {
        struct stat st;
        ThrowNotADirectory(stat(AnsiString(directory).c_str(), &st) != 0 ? errno : ENOTDIR);
    }

    // The last component itself, never what a link there points to: opened
    // without its trailing '/', which would make the open follow a link.
    const bool trailing = IsPathSeparator(directory[directory.length() - 1]);
    AnsiString narrow(trailing ? GetParentPath(directory) : directory);
    int fd = open(narrow.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd == -1) ThrowNotADirectory(errno == ELOOP ? ENOTDIR : errno);

    struct stat st;
    int err = 0;
    if (fstat(fd, &st) != 0) {
        err = errno;
    } else if (st.st_uid == geteuid() && (st.st_mode & 07777) != kSharedDirectoryMode &&
               fchmod(fd, kSharedDirectoryMode) != 0 && errno != EPERM) {
        err = errno;
    }
    close(fd);
    if (err != 0) {
        errno = err;
        exception::Throw<PosixError>(kSource, 37);
    }
}

}  // namespace kw::zul::osdep
