// A file reached through one POSIX descriptor.
#include "kw/zul/osdep/BinaryFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "kw/zul/Exception.h"
#include "kw/zul/osdep/OSException.h"

namespace kw::zul::osdep {

namespace {

constexpr const char* kSource = "kw/zul/osdep/BinaryFile";

// One system call's byte count never exceeds what the i32 result can hold.
size_t ClampCount(uint32_t n) { return n > INT32_MAX ? INT32_MAX : n; }

// The result of one read or write on fd (-1 when no file is open), the call
// repeated when a signal interrupted it.
template <class Call>
int32_t Transfer(int32_t fd, Call call) {
    if (fd == -1) return -1;
    ssize_t n;
    do {
        n = call();
    } while (n == -1 && errno == EINTR);
    return static_cast<int32_t>(n);
}

int OpenFlags(uint32_t mode) {
    struct Bit {
        uint32_t bit;
        int flag;
    };
    static constexpr Bit kBits[] = {{BinaryFile::Mode::ReadWrite, O_RDWR},
                                    {BinaryFile::Mode::Read, O_RDONLY},
                                    {BinaryFile::Mode::Write, O_WRONLY},
                                    {BinaryFile::Mode::Truncate, O_TRUNC},
                                    {BinaryFile::Mode::Create, O_CREAT}};
    int flags = O_CLOEXEC;  // children of the host never inherit our files
    for (const Bit& b : kBits) {
        if (mode & b.bit) flags |= b.flag;
    }
    return flags;
}

}  // namespace

BinaryFile::BinaryFile(const String& path, uint32_t mode) { Open(path, mode); }

BinaryFile::~BinaryFile() { Close(); }

void BinaryFile::Open(const String& path, uint32_t mode) {
    if (fd_ != -1) {
        errno = EBUSY;
        exception::Throw<PosixError>(kSource, 87);
    }
    AnsiString narrow(path);
    const int flags = OpenFlags(mode);
    int fd =
        (mode & Mode::Create) ? open(narrow.c_str(), flags, 0600) : open(narrow.c_str(), flags);
    if (fd == -1) exception::Throw<PosixError>(kSource, 129);
    fd_ = fd;
}

int32_t BinaryFile::Read(void* buffer, uint32_t n) {
    return Transfer(fd_, [&] { return read(fd_, buffer, ClampCount(n)); });
}

int32_t BinaryFile::Write(const void* buffer, uint32_t n) {
    return Transfer(fd_, [&] { return write(fd_, buffer, ClampCount(n)); });
}

int32_t BinaryFile::Seek(int32_t offset, int32_t whence) {
    if (fd_ == -1) return -1;
    off_t position = lseek(fd_, static_cast<off_t>(offset), whence);
    return static_cast<int32_t>(static_cast<uint32_t>(position));
}

void BinaryFile::Flush() {
    if (fd_ == -1) return;
    if (fsync(fd_) != 0) exception::Throw<PosixError>(kSource, 227);
}

void BinaryFile::SetSize(int32_t size) {
    if (fd_ == -1) return;
    if (ftruncate(fd_, static_cast<off_t>(size)) != 0) exception::Throw<PosixError>(kSource, 272);
}

int64_t BinaryFile::GetSize() const {
    struct stat st;
    if (fd_ == -1 || fstat(fd_, &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

void BinaryFile::Close() {
    if (fd_ == -1) return;
    close(fd_);
    fd_ = -1;
}

}  // namespace kw::zul::osdep
