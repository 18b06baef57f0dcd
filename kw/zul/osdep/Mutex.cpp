// Named cross-process mutexes: the per-process table of names and their
// recursive locks, and the lock files that flock serialises.
#include "kw/zul/osdep/Mutex.h"

#include <errno.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <map>
#include <memory>

#include "kw/zul/Exception.h"
#include "kw/zul/RefCountedThreadSafePolicy.h"
#include "kw/zul/osdep/CreateSharedUnixFile.h"
#include "kw/zul/osdep/CriticalSection.h"
#include "kw/zul/osdep/OSException.h"
#include "kw/zul/osdep/SharedRoot.h"

namespace kw::zul::osdep {

namespace {

constexpr const char* kSource = "kw/zul/osdep/Mutex";
constexpr int32_t kLockLine = 393;
constexpr int32_t kBadNameLine = 401;  // a name that could leave the directory

// What the process knows about one name. The counts are guarded by the
// process table's lock (MutexGlobalStatics::cs); the recursive lock is made
// under it when the first object of the name is, stays while any is alive,
// and is taken outside it.
struct Entry {
    int32_t instances = 0;                  // Mutex objects of this process carrying the name
    int32_t holds = 0;                      // nesting count of the file lock held by this process
    std::unique_ptr<CriticalSection> lock;  // the name's recursive lock, while instances > 0
};

// The process's names, shared by every Mutex and kept alive by their
// references and by the process-wide one that an exit handler lets go.
class MutexGlobalStatics : public RefCountedThreadSafePolicy {
public:
    CriticalSection cs;
    // Keys compare without regard to case; map nodes never move, so a Mutex
    // keeps a pointer to its entry while it lives.
    std::map<String, Entry> names;  // guarded by cs
};

pthread_once_t g_once = PTHREAD_ONCE_INIT;

// Guards g_statics; never destroyed, so it outlives every exit handler.
CriticalSection& StaticsLock() {
    static CriticalSection* cs = new CriticalSection;
    return *cs;
}

MutexGlobalStatics* g_statics = nullptr;  // guarded by StaticsLock()

void ReleaseProcessReference() {
    MutexGlobalStatics* statics;
    {
        ScopedCriticalSection hold(StaticsLock());
        statics = g_statics;
        g_statics = nullptr;
    }
    if (statics) statics->ReleaseReference();
}

void CreateStatics() {
    atexit(&ReleaseProcessReference);
    ScopedCriticalSection hold(StaticsLock());
    g_statics = new MutexGlobalStatics;
    g_statics->AddReference();
}

// A reference to the process table for one Mutex.
MutexGlobalStatics* AcquireStatics() {
    pthread_once(&g_once, &CreateStatics);
    ScopedCriticalSection hold(StaticsLock());
    if (!g_statics) {
        // After the exit handler: a mutex made this late gets a table that
        // lives to the end of the process.
        g_statics = new MutexGlobalStatics;
        g_statics->AddReference();
    }
    g_statics->AddReference();
    return g_statics;
}

// Opens the lock file of name in the user's private directory, making the
// directory when missing.
int32_t OpenLockFile(const String& name) {
    CheckObjectName(name, kSource, kBadNameLine);
    const SharedDirectory directory;
    return CreateSharedUnixFileAt(directory.GetDescriptor(),
                                  AnsiString(String(L"kw_zul_osdep_Mutex") + name));
}

int FlockRetrying(int fd, int operation) {
    int rc;
    while ((rc = flock(fd, operation)) != 0 && errno == EINTR) {
    }
    return rc;
}

}  // namespace

struct Mutex::Block {
    int32_t fd = -1;
    String name;
    MutexGlobalStatics* statics = nullptr;
    Entry* entry = nullptr;  // the name's entry in statics, while this object lives

    ~Block() {
        if (fd >= 0) close(fd);
        if (statics) statics->ReleaseReference();
    }
};

Mutex::Mutex(const String& name) {
    auto block = std::make_unique<Block>();
    block->name = name;
    block->statics = AcquireStatics();
    block->fd = OpenLockFile(name);
    {
        ScopedCriticalSection hold(block->statics->cs);
        Entry& entry = block->statics->names[name];
        if (!entry.lock) entry.lock = std::make_unique<CriticalSection>();
        ++entry.instances;
        block->entry = &entry;
    }
    block_ = std::move(block);
}

Mutex::~Mutex() {
    ScopedCriticalSection hold(block_->statics->cs);
    if (--block_->entry->instances == 0) block_->statics->names.erase(block_->name);
}

void Mutex::Lock() {
    Entry& entry = *block_->entry;
    entry.lock->Lock();
    if (FlockRetrying(block_->fd, LOCK_EX) != 0) {
        const int error = errno;
        entry.lock->Unlock();
        errno = error;
        exception::Throw<PosixError>(kSource, kLockLine);
    }
    ScopedCriticalSection hold(block_->statics->cs);
    ++entry.holds;
}

bool Mutex::TryLock() {
    Entry& entry = *block_->entry;
    if (!entry.lock->TryLock()) return false;
    if (FlockRetrying(block_->fd, LOCK_EX | LOCK_NB) != 0) {
        entry.lock->Unlock();
        return false;
    }
    ScopedCriticalSection hold(block_->statics->cs);
    ++entry.holds;
    return true;
}

int32_t Mutex::Unlock() {
    Entry& entry = *block_->entry;
    // Only the holder's unlocks count, as for the in-process lock: a stray
    // Unlock from another thread must not drop the file lock under the holder.
    if (!entry.lock->IsOwnedByCurrentThread()) return EPERM;
    bool last;
    {
        ScopedCriticalSection hold(block_->statics->cs);
        last = --entry.holds <= 0;
        if (last) entry.holds = 0;
    }
    if (last) FlockRetrying(block_->fd, LOCK_UN);
    entry.lock->Unlock();
    return 0;
}

}  // namespace kw::zul::osdep
