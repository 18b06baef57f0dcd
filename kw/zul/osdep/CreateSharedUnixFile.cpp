// Opening a file that every user of the machine can open and lock.
#include "kw/zul/osdep/CreateSharedUnixFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "kw/zul/Exception.h"
#include "kw/zul/osdep/OSException.h"
#include "kw/zul/osdep/Thread.h"

namespace kw::zul::osdep {

namespace {

constexpr const char* kSource = "kw/zul/osdep/CreateSharedUnixFile";
constexpr int kAttempts = 3;
constexpr mode_t kSharedFileMode = 0666;
// Never follow a link planted at the path; never leak into child processes.
constexpr int kOpenFlags = O_RDWR | O_NOFOLLOW | O_CLOEXEC;

// Closes fd and throws PosixError for err, which close must not disturb.
[[noreturn]] void CloseAndThrow(int fd, int err, int32_t line) {
    close(fd);
    errno = err;
    exception::Throw<PosixError>(kSource, line);
}

// One attempt: a new file (created set to true) or the existing one; -1
// with errno set when neither opened.
int OpenOnce(const char* path, bool& created) {
    for (;;) {
        int fd = open(path, kOpenFlags | O_CREAT | O_EXCL, kSharedFileMode);
        if (fd != -1) {
            created = true;
            return fd;
        }
        if (errno != EEXIST) return -1;
        fd = open(path, kOpenFlags);
        if (fd != -1 || errno != ENOENT) {
            created = false;
            return fd;
        }
        // Deleted between the two opens: create it afresh.
    }
}

}  // namespace

int32_t CreateSharedUnixFile(const AnsiString& path) {
    bool created = false;
    int fd = -1;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        fd = OpenOnce(path.c_str(), created);
        if (fd != -1 || errno != EACCES) break;
        Sleep(1);
    }
    if (fd == -1) exception::Throw<PosixError>(kSource, 50);

    struct stat st;
    if (fstat(fd, &st) != 0) CloseAndThrow(fd, errno, 50);
    // A second name is a hard link planted to reach some other file.
    if (!S_ISREG(st.st_mode) || st.st_nlink > 1) CloseAndThrow(fd, EINVAL, 50);
    // Only a file made here is opened up: the creation mask narrowed it.
    if (created && fchmod(fd, kSharedFileMode) != 0 && errno != EPERM) {
        CloseAndThrow(fd, errno, 61);
    }
    return fd;
}

}  // namespace kw::zul::osdep
