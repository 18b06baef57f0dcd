// Simple shared memory: creating or checking the block's file under the
// guard mutex, mapping it, and the checked copies in and out.
#include "kw/zul/osdep/SimpleSharedMemory.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <optional>

#include "kw/zul/Exception.h"
#include "kw/zul/MessageException.h"
#include "kw/zul/osdep/CriticalSection.h"
#include "kw/zul/osdep/Mutex.h"
#include "kw/zul/osdep/OSException.h"
#include "kw/zul/osdep/SharedRoot.h"
#include "kw/zul/osdep/TemporarySharedUnixFile.h"

namespace kw::zul::osdep {

namespace {

constexpr const char* kSource = "kw/zul/osdep/SimpleSharedMemory";
constexpr int32_t kCorruptHeaderLine = 273;
constexpr int32_t kOffsetLine = 277;
constexpr int32_t kRangeLine = 291;
constexpr int32_t kSeekEndLine = 439;
constexpr int32_t kWriteEndLine = 444;
constexpr int32_t kSeekStartLine = 448;
constexpr int32_t kWriteLengthLine = 451;
constexpr int32_t kSeekHeaderLine = 458;
constexpr int32_t kReadHeaderLine = 461;
constexpr int32_t kLengthMismatchLine = 464;
constexpr int32_t kShortFileLine = 470;
constexpr int32_t kMapLine = 475;
constexpr int32_t kBadNameLine = 480;  // a name that could leave the directory

[[noreturn]] void ThrowPosix(int32_t line) { exception::Throw<PosixError>(kSource, line); }

// A short transfer reports no errno of its own.
[[noreturn]] void ThrowShortTransfer(ssize_t result, int32_t line) {
    if (result >= 0) errno = EIO;
    ThrowPosix(line);
}

void SeekTo(int fd, off_t offset, int32_t line) {
    if (lseek(fd, offset, SEEK_SET) != offset) ThrowPosix(line);
}

// The library asks for the guard when it loads. Nothing may escape from here
// into the host's start-up: a guard that cannot be built now is built at its
// first use, whose caller then sees the failure.
struct BuildGuardAtLoad {
    BuildGuardAtLoad() {
        try {
            SimpleSharedMemory::DefaultGuard();
        } catch (...) {
        }
    }
} g_buildGuardAtLoad;

}  // namespace

Mutex& SimpleSharedMemory::DefaultGuard() {
    // Never destroyed, so blocks closed by late exit handlers still find it.
    static Mutex* guard = new Mutex(String(L"SimpleSharedMemoryDummyMutex"));
    return *guard;
}

SimpleSharedMemory::SimpleSharedMemory(const AnsiString& name, uint32_t length)
    : SimpleSharedMemory(name, length, &DefaultGuard()) {}

SimpleSharedMemory::SimpleSharedMemory(const AnsiString& name, uint32_t length, Mutex* guard)
    : guard_(guard ? guard : &DefaultGuard()),
      locksAccess_(guard_ != &DefaultGuard()),
      length_(length) {
    Open(name);
}

void SimpleSharedMemory::Unmap::operator()(uint8_t* p) const { munmap(p, size); }

SimpleSharedMemory::~SimpleSharedMemory() {
    // Unmapped and closed all the same when the guard cannot be taken.
    std::optional<ScopedLock<Mutex>> creation;
    try {
        creation.emplace(DefaultGuard());
    } catch (const exception::Exception&) {
    }
    mapping_.reset();
    file_.reset();
}

void SimpleSharedMemory::Open(const AnsiString& name) {
    CheckObjectName(name, kSource, kBadNameLine);
    const AnsiString fileName = name + "_ssm.ssm";
    ScopedLock<Mutex> creation(DefaultGuard());
    const SharedDirectory directory;
    struct stat st {};
    const bool existed =
        fstatat(directory.GetDescriptor(), fileName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(st.st_mode);
    auto file = std::make_unique<TemporarySharedUnixFile>(directory, fileName);
    const int fd = file->GetFileDescriptor();
    if (existed) {
        CheckExistingFile(fd);
    } else {
        InitializeFile(fd);
    }
    const size_t size = size_t{length_} + kHeaderSize;
    void* mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapping == MAP_FAILED) ThrowPosix(kMapLine);
    mapping_ = std::unique_ptr<uint8_t, Unmap>(static_cast<uint8_t*>(mapping), Unmap{size});
    file_ = std::move(file);
}

void SimpleSharedMemory::InitializeFile(int fd) {
    const uint8_t zero = 0;
    SeekTo(fd, off_t{length_} + kHeaderSize, kSeekEndLine);
    ssize_t n = write(fd, &zero, 1);
    if (n != 1) ThrowShortTransfer(n, kWriteEndLine);
    SeekTo(fd, 0, kSeekStartLine);
    n = write(fd, &length_, sizeof length_);
    if (n != static_cast<ssize_t>(sizeof length_)) ThrowShortTransfer(n, kWriteLengthLine);
}

void SimpleSharedMemory::CheckExistingFile(int fd) {
    struct stat st {};
    if (fstat(fd, &st) == 0 && st.st_size == 0) {
        // A creator that died before writing anything: nobody can have this
        // file mapped, so it is made afresh.
        InitializeFile(fd);
        return;
    }
    SeekTo(fd, 0, kSeekHeaderLine);
    uint32_t existing = 0;
    const ssize_t n = read(fd, &existing, sizeof existing);
    if (n < 0) ThrowPosix(kReadHeaderLine);
    if (n != static_cast<ssize_t>(sizeof existing)) {
        exception::Throw<exception::SharedMemoryCorrupted>(kSource, kReadHeaderLine);
    }
    if (existing != length_) {
        exception::Throw<exception::InvalidArgument2>(
            kSource, kLengthMismatchLine,
            AnsiString("Shared region already exists, but you passed in a different length "
                       "than the existing one."));
    }
    // Mapping past the end of the file would turn the first touch of the
    // missing pages into SIGBUS.
    if (fstat(fd, &st) != 0 || st.st_size < off_t{length_} + kHeaderSize) {
        exception::Throw<exception::SharedMemoryCorrupted>(kSource, kShortFileLine);
    }
}

namespace {

// Out of the copies' way: the failures are rare, their throw sites large.
template <class E>
[[noreturn]] __attribute__((noinline, cold)) void ThrowAccess(int32_t line) {
    exception::Throw<E>(kSource, line);
}

}  // namespace

uint32_t SimpleSharedMemory::CheckAccess(uint32_t offset, const void* begin,
                                         const void* end) const {
    uint32_t header;
    std::memcpy(&header, mapping_.get(), sizeof header);
    if (header != length_) [[unlikely]] {
        ThrowAccess<exception::SharedMemoryCorrupted>(kCorruptHeaderLine);
    }
    if (offset > length_) [[unlikely]] {
        ThrowAccess<exception::BufferOverflow>(kOffsetLine);
    }
    const char* first = static_cast<const char*>(begin);
    const char* last = static_cast<const char*>(end);
    // Compared as a remainder so that no sum can wrap.
    if (last < first || static_cast<uint64_t>(last - first) > length_ - offset) [[unlikely]] {
        ThrowAccess<exception::BufferOverflow>(kRangeLine);
    }
    return static_cast<uint32_t>(last - first);
}

void SimpleSharedMemory::Write(uint32_t offset, const void* begin, const void* end) {
    if (locksAccess_) {
        ScopedLock<Mutex> hold(*guard_);
        CopyIn(offset, begin, end);
    } else {
        CopyIn(offset, begin, end);
    }
}

void SimpleSharedMemory::Read(uint32_t offset, void* begin, void* end) {
    if (locksAccess_) {
        ScopedLock<Mutex> hold(*guard_);
        CopyOut(offset, begin, end);
    } else {
        CopyOut(offset, begin, end);
    }
}

void SimpleSharedMemory::CopyIn(uint32_t offset, const void* begin, const void* end) {
    const uint32_t n = CheckAccess(offset, begin, end);
    if (n != 0) std::memcpy(GetBuffer() + offset, begin, n);
}

void SimpleSharedMemory::CopyOut(uint32_t offset, void* begin, void* end) const {
    const uint32_t n = CheckAccess(offset, begin, end);
    if (n != 0) std::memcpy(begin, GetBuffer() + offset, n);
}

}  // namespace kw::zul::osdep
