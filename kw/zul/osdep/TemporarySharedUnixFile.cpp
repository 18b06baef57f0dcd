// Temporary shared files: the registry of this process's descriptors and the
// byte-range lock protocol between processes.
#include "kw/zul/osdep/TemporarySharedUnixFile.h"

#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "kw/zul/Exception.h"
#include "kw/zul/osdep/CreateSharedUnixFile.h"
#include "kw/zul/osdep/CriticalSection.h"
#include "kw/zul/osdep/OSException.h"
#include "kw/zul/osdep/SharedRoot.h"
#include "kw/zul/osdep/Thread.h"

namespace kw::zul::osdep {

// Where the file is and this process's descriptor of it. Every field is set
// before the record is registered and read only afterwards, but refCount,
// which the registry's lock guards.
struct TemporaryFileRecord {
    int32_t refCount = 1;          // (Registry::lock) objects of this process using the path
    int32_t fd = -1;               // the file, shared by those objects
    int32_t directory = AT_FDCWD;  // owned unless AT_FDCWD
    AnsiString name;               // relative to directory

    TemporaryFileRecord(int32_t dir, const AnsiString& n) : directory(dir), name(n) {}
    ~TemporaryFileRecord() {
        if (directory != AT_FDCWD) close(directory);
    }
    TemporaryFileRecord(const TemporaryFileRecord&) = delete;
    TemporaryFileRecord& operator=(const TemporaryFileRecord&) = delete;
};

namespace {

constexpr const char* kSource = "kw/zul/osdep/TemporarySharedUnixFile";
constexpr int32_t kDirectoryLine = 238;  // keeping a copy of the directory's descriptor
constexpr int32_t kInUseLine = 246;
constexpr int32_t kGuardLine = 260;
constexpr int32_t kReleaseLine = 277;
constexpr int32_t kDeletedLine = 331;
constexpr off_t kGuardByte = 0;
constexpr off_t kInUseByte = 1;
constexpr off_t kFirstSlotByte = 2;
constexpr int kDeletedRetries = 11;
// Pause before retry k: random, from 1 ms up to kFirstPauseMs << k (at most
// kLongestPauseMs), so processes that keep meeting in the same race fall out
// of step with each other.
constexpr uint32_t kFirstPauseMs = 2;
constexpr uint32_t kLongestPauseMs = 64;

// --- Byte-range locks ----------------------------------------------------

bool SetByteLock(int fd, off_t byte, short type, bool wait) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = byte;
    fl.l_len = 1;
    int rc;
    do {
        rc = fcntl(fd, wait ? F_SETLKW : F_SETLK, &fl);
    } while (rc == -1 && errno == EINTR);
    return rc == 0;
}

off_t SlotByte(uint32_t slot) { return kFirstSlotByte + static_cast<off_t>(slot); }

// Closes fd and throws PosixError with the error of the failed step.
[[noreturn]] void CloseAndThrow(int fd, int32_t line) {
    const int err = errno;
    close(fd);
    errno = err;
    exception::Throw<PosixError>(kSource, line);
}

uint32_t RetryPauseMs(int retry) {
    thread_local std::minstd_rand random(static_cast<std::minstd_rand::result_type>(
        static_cast<uint64_t>(getpid()) * 2654435761u ^
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        reinterpret_cast<uintptr_t>(&random)));
    const uint32_t longest = std::min(kLongestPauseMs, kFirstPauseMs << std::min(retry, 6));
    return std::uniform_int_distribution<uint32_t>(1, longest)(random);
}

// Opens the file and takes its guard byte; throws when the guard fails.
int OpenGuarded(const TemporaryFileRecord& r) {
    int fd = CreateSharedUnixFileAt(r.directory, r.name);
    if (!SetByteLock(fd, kGuardByte, F_WRLCK, true)) CloseAndThrow(fd, kGuardLine);
    return fd;
}

// False once the last user has deleted the file we hold open.
bool StillNamed(int fd) {
    struct stat st;
    return fstat(fd, &st) != 0 || st.st_nlink > 0;
}

// The name still names the file open as fd, so deleting by name removes
// that file and not one that replaced it.
bool NameNamesFile(const TemporaryFileRecord& r) {
    struct stat byName, byFd;
    return fstatat(r.directory, r.name.c_str(), &byName, AT_SYMLINK_NOFOLLOW) == 0 &&
           fstat(r.fd, &byFd) == 0 && byName.st_dev == byFd.st_dev && byName.st_ino == byFd.st_ino;
}

// Opens the file for this process and marks it in use. Between the open and
// the guard lock the last user may have deleted it; then a new file is made
// at the same name, a bounded number of times.
int OpenInUse(const TemporaryFileRecord& r) {
    int fd = OpenGuarded(r);
    for (int retry = 0; !StillNamed(fd); ++retry) {
        SetByteLock(fd, kGuardByte, F_UNLCK, false);
        close(fd);
        if (retry == kDeletedRetries) {
            exception::Throw<exception::InitializationFailure>(kSource, kDeletedLine);
        }
        Sleep(RetryPauseMs(retry));
        fd = OpenGuarded(r);
    }
    if (!SetByteLock(fd, kInUseByte, F_RDLCK, false)) CloseAndThrow(fd, kInUseLine);
    if (!SetByteLock(fd, kGuardByte, F_UNLCK, false)) CloseAndThrow(fd, kReleaseLine);
    return fd;
}

// Closes this process's descriptor; the last user of all deletes the file.
void CloseInUse(const TemporaryFileRecord& r) {
    if (SetByteLock(r.fd, kGuardByte, F_WRLCK, true)) {
        // Only the last user can turn its in-use read lock into a write lock.
        if (SetByteLock(r.fd, kInUseByte, F_WRLCK, false) && NameNamesFile(r)) {
            unlinkat(r.directory, r.name.c_str(), 0);
        }
    }
    close(r.fd);  // drops every lock this process held on the file
}

// --- The registry --------------------------------------------------------

struct Registry {
    CriticalSection lock;
    std::map<std::string, std::unique_ptr<TemporaryFileRecord>> records;  // (lock) by exact path
};

// Guards the creation and destruction of the registry and the two fields
// below. It is never destroyed, so files released by other static
// destructors at exit still find it.
CriticalSection& CreationLock() {
    static CriticalSection* lock = new CriticalSection;
    return *lock;
}

// The registry's owner (CreationLock). The holder itself is never destroyed,
// so static destructors that release files at exit still find the registry;
// the registry goes only through CleanupRegistry, once no path is open.
std::unique_ptr<Registry>& TheRegistry() {
    static auto* registry = new std::unique_ptr<Registry>;
    return *registry;
}

bool g_cleanupPutOff = false;  // (CreationLock) exit came while paths were open

bool IsEmpty(Registry& registry) {
    ScopedCriticalSection hold(registry.lock);
    return registry.records.empty();
}

// At exit: an empty registry goes; one still in use waits for its last path.
void CleanupRegistry() {
    ScopedCriticalSection hold(CreationLock());
    std::unique_ptr<Registry>& registry = TheRegistry();
    if (!registry || !IsEmpty(*registry)) {
        g_cleanupPutOff = true;
        return;
    }
    registry.reset();
}

// The registry, created on first use, locked for the object's life. Its lock
// is taken before the creation lock is left, so the exit-time cleanup cannot
// destroy it in between.
class LockedRegistry {
public:
    LockedRegistry() {
        ScopedCriticalSection hold(CreationLock());
        std::unique_ptr<Registry>& registry = TheRegistry();
        if (!registry) {
            registry = std::make_unique<Registry>();
            atexit(CleanupRegistry);
        }
        registry_ = registry.get();
        registry_->lock.Lock();
    }
    ~LockedRegistry() { registry_->lock.Unlock(); }
    LockedRegistry(const LockedRegistry&) = delete;
    LockedRegistry& operator=(const LockedRegistry&) = delete;

    Registry* operator->() const { return registry_; }

private:
    Registry* registry_;
};

// Called with the registry's lock released: a cleanup that exit put off runs
// once the last path has gone.
void RegisterPutOffCleanup() {
    ScopedCriticalSection hold(CreationLock());
    std::unique_ptr<Registry>& registry = TheRegistry();
    if (!g_cleanupPutOff || !registry || !IsEmpty(*registry)) return;
    g_cleanupPutOff = false;
    atexit(CleanupRegistry);
}

}  // namespace

TemporarySharedUnixFile::TemporarySharedUnixFile(const AnsiString& path)
    : path_(path), record_(nullptr) {
    Acquire(Location{AT_FDCWD, path});
}

TemporarySharedUnixFile::TemporarySharedUnixFile(const SharedDirectory& directory,
                                                 const AnsiString& name)
    : path_(directory.GetPath() + name), record_(nullptr) {
    Acquire(Location{directory.GetDescriptor(), name});
}

void TemporarySharedUnixFile::Acquire(const Location& where) {
    LockedRegistry registry;
    std::string key(path_.c_str(), path_.length());
    auto it = registry->records.find(key);
    if (it != registry->records.end()) {
        ++it->second->refCount;
        record_ = it->second.get();
        return;
    }
    int32_t directory = AT_FDCWD;
    if (where.directory != AT_FDCWD) {
        directory = fcntl(where.directory, F_DUPFD_CLOEXEC, 0);
        if (directory == -1) exception::Throw<PosixError>(kSource, kDirectoryLine);
    }
    auto record = std::make_unique<TemporaryFileRecord>(directory, where.name);
    record->fd = OpenInUse(*record);
    try {
        record_ = record.get();
        registry->records.emplace(std::move(key), std::move(record));
    } catch (...) {
        if (record) CloseInUse(*record);
        record_ = nullptr;
        throw;
    }
}

TemporarySharedUnixFile::~TemporarySharedUnixFile() {
    bool empty = false;
    {
        LockedRegistry registry;
        if (--record_->refCount == 0) {
            CloseInUse(*record_);
            registry->records.erase(std::string(path_.c_str(), path_.length()));
            empty = registry->records.empty();
        }
    }
    if (empty) RegisterPutOffCleanup();
}

int32_t TemporarySharedUnixFile::GetFileDescriptor() const { return record_->fd; }

bool TemporarySharedUnixFile::TryWriteLock(uint32_t slot, bool wait) {
    return SetByteLock(record_->fd, SlotByte(slot), F_WRLCK, wait);
}

bool TemporarySharedUnixFile::ReadLock(uint32_t slot, bool wait) {
    return SetByteLock(record_->fd, SlotByte(slot), F_RDLCK, wait);
}

void TemporarySharedUnixFile::Unlock(uint32_t slot) {
    SetByteLock(record_->fd, SlotByte(slot), F_UNLCK, false);
}

}  // namespace kw::zul::osdep
