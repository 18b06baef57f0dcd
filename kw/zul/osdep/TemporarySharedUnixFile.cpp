// Temporary shared files: the registry of this process's descriptors and the
// byte-range lock protocol between processes.
#include "kw/zul/osdep/TemporarySharedUnixFile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>

#include "kw/zul/Exception.h"
#include "kw/zul/osdep/CreateSharedUnixFile.h"
#include "kw/zul/osdep/CriticalSection.h"
#include "kw/zul/osdep/OSException.h"
#include "kw/zul/osdep/Thread.h"

namespace kw::zul::osdep {

struct TemporaryFileRecord {
    int32_t refCount;  // (Registry::lock) objects of this process using the path
    int32_t fd;        // set before the record is registered, then read only
};

namespace {

constexpr const char* kSource = "kw/zul/osdep/TemporarySharedUnixFile";
constexpr off_t kGuardByte = 0;
constexpr off_t kInUseByte = 1;
constexpr off_t kFirstSlotByte = 2;
constexpr int kDeletedRetries = 11;
constexpr uint32_t kDeletedRetryDelayMs = 10;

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

// Opens the file and takes its guard byte; throws when the guard fails.
int OpenGuarded(const AnsiString& path) {
    int fd = CreateSharedUnixFile(path);
    if (!SetByteLock(fd, kGuardByte, F_WRLCK, true)) CloseAndThrow(fd, 260);
    return fd;
}

// False once the last user has deleted the file we hold open.
bool StillNamed(int fd) {
    struct stat st;
    return fstat(fd, &st) != 0 || st.st_nlink > 0;
}

// The path still names the file open as fd, so deleting by path removes
// that file and not one that replaced it.
bool PathNamesFile(const AnsiString& path, int fd) {
    struct stat byPath, byFd;
    return stat(path.c_str(), &byPath) == 0 && fstat(fd, &byFd) == 0 &&
           byPath.st_dev == byFd.st_dev && byPath.st_ino == byFd.st_ino;
}

// Opens the file for this process and marks it in use. Between the open and
// the guard lock the last user may have deleted it; then a new file is made
// at the same path, a bounded number of times.
int OpenInUse(const AnsiString& path) {
    int fd = OpenGuarded(path);
    for (int retry = 0; !StillNamed(fd); ++retry) {
        SetByteLock(fd, kGuardByte, F_UNLCK, false);
        close(fd);
        if (retry == kDeletedRetries) {
            exception::Throw<exception::InitializationFailure>(kSource, 331);
        }
        Sleep(kDeletedRetryDelayMs);
        fd = OpenGuarded(path);
    }
    if (!SetByteLock(fd, kInUseByte, F_RDLCK, false)) CloseAndThrow(fd, 246);
    if (!SetByteLock(fd, kGuardByte, F_UNLCK, false)) CloseAndThrow(fd, 277);
    return fd;
}

// Closes this process's descriptor; the last user of all deletes the file.
void CloseInUse(const AnsiString& path, int fd) {
    if (SetByteLock(fd, kGuardByte, F_WRLCK, true)) {
        // Only the last user can turn its in-use read lock into a write lock.
        if (SetByteLock(fd, kInUseByte, F_WRLCK, false) && PathNamesFile(path, fd)) {
            unlink(path.c_str());
        }
    }
    close(fd);  // drops every lock this process held on the file
}

// --- The registry --------------------------------------------------------

struct Registry {
    CriticalSection lock;
    std::map<std::string, TemporaryFileRecord*> records;  // (lock) by exact path
};

// Guards the creation and destruction of the registry and the two fields
// below. It is never destroyed, so files released by other static
// destructors at exit still find it.
CriticalSection& CreationLock() {
    static CriticalSection* lock = new CriticalSection;
    return *lock;
}

Registry* g_registry = nullptr;  // (CreationLock)
bool g_cleanupPutOff = false;    // (CreationLock) exit came while paths were open

// At exit: an empty registry goes; one still in use waits for its last path.
void CleanupRegistry() {
    ScopedCriticalSection hold(CreationLock());
    if (g_registry == nullptr) {
        g_cleanupPutOff = true;
        return;
    }
    g_registry->lock.Lock();
    const bool empty = g_registry->records.empty();
    g_registry->lock.Unlock();
    if (!empty) {
        g_cleanupPutOff = true;
        return;
    }
    delete g_registry;
    g_registry = nullptr;
}

// The registry, created on first use, with its lock taken. The creation lock
// is held until then, so the exit-time cleanup cannot destroy it in between.
Registry& LockRegistry() {
    ScopedCriticalSection hold(CreationLock());
    if (g_registry == nullptr) {
        g_registry = new Registry;
        atexit(CleanupRegistry);
    }
    g_registry->lock.Lock();
    return *g_registry;
}

// Called with the registry's lock released: a cleanup that exit put off runs
// once the last path has gone.
void RegisterPutOffCleanup() {
    ScopedCriticalSection hold(CreationLock());
    if (!g_cleanupPutOff || g_registry == nullptr) return;
    g_registry->lock.Lock();
    const bool empty = g_registry->records.empty();
    g_registry->lock.Unlock();
    if (empty) {
        g_cleanupPutOff = false;
        atexit(CleanupRegistry);
    }
}

}  // namespace

TemporarySharedUnixFile::TemporarySharedUnixFile(const AnsiString& path)
    : path_(path), record_(nullptr) {
    Registry& registry = LockRegistry();
    try {
        std::string key(path_.c_str(), path_.length());
        auto it = registry.records.find(key);
        if (it != registry.records.end()) {
            ++it->second->refCount;
            record_ = it->second;
        } else {
            auto* record = new TemporaryFileRecord{1, OpenInUse(path_)};
            try {
                registry.records.emplace(std::move(key), record);
            } catch (...) {
                CloseInUse(path_, record->fd);
                delete record;
                throw;
            }
            record_ = record;
        }
    } catch (...) {
        registry.lock.Unlock();
        throw;
    }
    registry.lock.Unlock();
}

TemporarySharedUnixFile::~TemporarySharedUnixFile() {
    Registry& registry = LockRegistry();
    bool empty = false;
    if (--record_->refCount == 0) {
        CloseInUse(path_, record_->fd);
        registry.records.erase(std::string(path_.c_str(), path_.length()));
        delete record_;
        empty = registry.records.empty();
    }
    registry.lock.Unlock();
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
