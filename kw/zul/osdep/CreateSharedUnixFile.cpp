// Opening a file that the processes of one user share.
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
constexpr int32_t kOpenLine = 50;
constexpr int32_t kModeLine = 61;
constexpr int kAttempts = 3;
constexpr mode_t kPrivateFileMode = 0600;
constexpr mode_t kGroupAndOther = 077;
// Never follow a link planted at the name; never leak into child processes.
constexpr int kOpenFlags = O_RDWR | O_NOFOLLOW | O_CLOEXEC;

// Closes fd and throws PosixError for err, which close must not disturb.
[[noreturn]] void CloseAndThrow(int fd, int err, int32_t line) {
    close(fd);
    errno = err;
    exception::Throw<PosixError>(kSource, line);
}

// One attempt: a new file (created set to true) or the existing one; -1
// with errno set when neither opened.
int OpenOnce(int directory, const char* name, bool& created) {
    for (;;) {
        int fd = openat(directory, name, kOpenFlags | O_CREAT | O_EXCL, kPrivateFileMode);
        if (fd != -1) {
            created = true;
            return fd;
        }
        if (errno != EEXIST) return -1;
        fd = openat(directory, name, kOpenFlags);
        if (fd != -1 || errno != ENOENT) {
            created = false;
            return fd;
        }
        // Deleted between the two opens: create it afresh.
    }
}

// 0 when an existing file may be used, else the error that refuses it.
int RefusalOf(const struct stat& st) {
    // A second name is a hard link planted to reach some other file. No name
    // at all is a file deleted since the open, which callers deal with.
    if (!S_ISREG(st.st_mode) || st.st_nlink > 1) return EINVAL;
    if (st.st_uid != geteuid() || (st.st_mode & kGroupAndOther) != 0) return EPERM;
    return 0;
}

}  // namespace

int32_t CreateSharedUnixFileAt(int32_t directory, const AnsiString& name) {
    bool created = false;
    int fd = -1;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        fd = OpenOnce(directory, name.c_str(), created);
        if (fd != -1 || errno != EACCES) break;
        Sleep(1);
    }
    if (fd == -1) exception::Throw<PosixError>(kSource, kOpenLine);

    if (created) {
        // The creation mask may have narrowed the owner's own permissions.
        if (fchmod(fd, kPrivateFileMode) != 0) CloseAndThrow(fd, errno, kModeLine);
        return fd;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) CloseAndThrow(fd, errno, kOpenLine);
    if (const int refusal = RefusalOf(st); refusal != 0) CloseAndThrow(fd, refusal, kOpenLine);
    return fd;
}

int32_t CreateSharedUnixFile(const AnsiString& path) {
    return CreateSharedUnixFileAt(AT_FDCWD, path);
}

}  // namespace kw::zul::osdep
