// Named events: the semaphore sets and their key files, the per-process
// collection around the shared table of events, opening and closing events
// in that table, and the event operations on their semaphores.
#include "kw/zul/osdep/NamedEvent.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>

#include "kw/zul/Exception.h"
#include "kw/zul/MessageException.h"
#include "kw/zul/osdep/CriticalSection.h"
#include "kw/zul/osdep/IntegerToString.h"
#include "kw/zul/osdep/OSException.h"
#include "kw/zul/osdep/SharedRoot.h"
#include "kw/zul/osdep/SimpleSharedMemory.h"
#include "kw/zul/osdep/TemporarySharedUnixFile.h"
#include "kw/zul/osdep/Thread.h"

namespace kw::zul::osdep {

namespace {

constexpr const char* kSource = "kw/zul/osdep/NamedEvent";

constexpr int32_t kNoMembersLine = 320;
constexpr int32_t kCreateLine = 337;
constexpr int32_t kAttachLine = 348;
constexpr int32_t kLockLine = 377;
constexpr int32_t kUnlockLine = 384;
constexpr int32_t kSetLine = 733;
constexpr int32_t kResetLine = 740;
constexpr int32_t kTryWaitLine = 752;
constexpr int32_t kIsSignaledLine = 765;
constexpr int32_t kWaitLine = 777;
// Lines of the failures this unit adds to the ones it was given.
constexpr int32_t kKeyLine = 326;        // the key file's identity
constexpr int32_t kTableLine = 560;      // a damaged shared table
constexpr int32_t kNameLine = 600;       // a name that does not fit a record
constexpr int32_t kFullLine = 612;       // no free record for a new event
constexpr int32_t kProcessesLine = 630;  // every process slot of the event taken

// Attempts at joining a set that its last user removes meanwhile.
constexpr int kAttachAttempts = 10;

union semun {
    int val;
    struct semid_ds* buf;
    unsigned short* array;
};

[[noreturn]] void ThrowPosix(int32_t line) { exception::Throw<PosixError>(kSource, line); }

[[noreturn]] void ThrowPosix(int error, int32_t line) {
    errno = error;
    ThrowPosix(line);
}

// semop, repeated when a signal interrupts it (semop is never restarted).
int SemopRetrying(int id, sembuf* ops, size_t n) {
    int rc;
    while ((rc = semop(id, ops, n)) != 0 && errno == EINTR) {
    }
    return rc;
}

AnsiString UserIdText() { return AnsiString(IntegerToString(static_cast<unsigned>(getuid()), 10)); }

}  // namespace

// --- Semaphore ---------------------------------------------------------------

AnsiString Semaphore::KeyFileName(const AnsiString& name) {
    return AnsiString("kw_zul_osdep_Semaphore_") + name + "_" + UserIdText();
}

namespace {

// The key ftok gives for the file's path (the low 16 bits of its inode, the
// low 8 of its device and the project identifier), taken from the open file
// itself rather than by looking the path up again.
key_t KeyOf(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) ThrowPosix(kKeyLine);
    return static_cast<key_t>((st.st_ino & 0xFFFF) | ((st.st_dev & 0xFF) << 16) |
                              ((static_cast<uint32_t>(Semaphore::kProjectId) & 0xFF) << 24));
}

}  // namespace

Semaphore::Semaphore(const AnsiString& name, uint32_t count) : count_(count) {
    if (count == 0) ThrowPosix(EINVAL, kNoMembersLine);
    auto file = std::make_unique<TemporarySharedUnixFile>(SharedDirectory(), KeyFileName(name));
    const key_t key = KeyOf(file->GetFileDescriptor());
    for (int attempt = 0;; ++attempt) {
        if (file->TryWriteLock(0, false)) {
            // Nobody else uses the set: make it (or adopt a leftover of ours)
            // and initialise it before others may join, then join as a reader.
            if (!TryCreate(key)) ThrowPosix(kCreateLine);
            if (!file->ReadLock(0, true)) ThrowPosix(kCreateLine);
            break;
        }
        // Users exist, or a creator or remover is at work: wait for it as a
        // reader, then join what it left.
        if (!file->ReadLock(0, true)) ThrowPosix(kAttachLine);
        if (TryAttach(key)) break;
        file->Unlock(0);
        if (attempt + 1 == kAttachAttempts) ThrowPosix(ENOENT, kAttachLine);
    }
    keyFile_ = std::move(file);
}

Semaphore::~Semaphore() = default;

namespace {

// Whether set id is one this process may take for its own: made by this
// user, still owned by it, closed to everyone else and with the expected
// number of members. ftok keeps only part of the key file's identity, so
// another program's set can carry the same key, and a set's maker may hand
// its owner to any user (IPC_SET) while keeping its maker's rights: only the
// creator, which the kernel never changes, tells who controls the set.
bool IsOwnSet(int id, uint32_t count) {
    semid_ds ds{};
    semun arg{};
    arg.buf = &ds;
    if (semctl(id, 0, IPC_STAT, arg) != 0) return false;
    // A set records the effective user of its maker; the key names the real
    // one. They differ only in a set-user-ID program.
    const auto ours = [](uid_t u) { return u == getuid() || u == geteuid(); };
    return ours(ds.sem_perm.cuid) && ours(ds.sem_perm.uid) && (ds.sem_perm.mode & 077) == 0 &&
           ds.sem_nsems == count;
}

}  // namespace

bool Semaphore::TryCreate(int key) {
    id_ = semget(key, static_cast<int>(count_), IPC_CREAT | IPC_EXCL | 0600);
    if (id_ == -1) {
        if (errno != EEXIST) return false;
        id_ = semget(key, 0, 0);
        if (id_ == -1) return false;
        if (!IsOwnSet(id_, count_)) {
            errno = EEXIST;
            return false;
        }
    }
    created_ = true;
    semun arg{};
    arg.val = 1;
    for (uint32_t i = 0; i < count_; ++i) {
        if (semctl(id_, static_cast<int>(i), SETVAL, arg) != 0) return false;
    }
    return true;
}

bool Semaphore::TryAttach(int key) {
    id_ = semget(key, 0, 0);
    if (id_ == -1) {
        if (errno == ENOENT || errno == EIDRM) return false;
        ThrowPosix(kAttachLine);
    }
    errno = 0;
    if (!IsOwnSet(id_, count_)) {
        if (errno == EINVAL || errno == EIDRM) return false;  // removed meanwhile
        ThrowPosix(EACCES, kAttachLine);
    }
    return true;
}

void Semaphore::Lock() {
    sembuf op{0, -1, SEM_UNDO};
    if (SemopRetrying(id_, &op, 1) != 0) ThrowPosix(kLockLine);
}

void Semaphore::Unlock() {
    sembuf op{0, 1, SEM_UNDO};
    if (SemopRetrying(id_, &op, 1) != 0) ThrowPosix(kUnlockLine);
}

bool Semaphore::RemoveIfLastUser() {
    if (!keyFile_->TryWriteLock(0, false)) return false;
    semctl(id_, 0, IPC_RMID);
    return true;
}

// --- The shared table --------------------------------------------------------

namespace {

struct ProcessSlot {
    int32_t pid;
    int32_t openCount;
};

constexpr uint32_t kNameField = NamedEvent::kMaxNameLength + 1;

struct Record {
    uint32_t index;            // of the record's semaphore; travels with the record
    wchar_t name[kNameField];  // null-terminated
    ProcessSlot slots[NamedEvent::kMaxProcesses];
    int32_t slotCount;
};

// The shared layout: the first count records are in use, sorted by name; the
// others are free and hold the remaining semaphore indexes.
struct Table {
    uint32_t count;
    Record records[NamedEvent::kMaxEvents];
};

static_assert(sizeof(wchar_t) == 4);
static_assert(offsetof(Record, index) == 0);
static_assert(offsetof(Record, name) == 4);
static_assert(offsetof(Record, slots) == 324);
static_assert(offsetof(Record, slotCount) == 404);
static_assert(sizeof(Record) == 408);
static_assert(sizeof(Table) == 8164);

// Names order and match with ASCII letters folded, the same way in every
// process whatever its locale.
wchar_t FoldAscii(wchar_t c) { return (c >= L'A' && c <= L'Z') ? c - L'A' + L'a' : c; }

int CompareNames(const wchar_t* a, const wchar_t* b) {
    for (;; ++a, ++b) {
        const wchar_t x = FoldAscii(*a), y = FoldAscii(*b);
        if (x != y) return x < y ? -1 : 1;
        if (x == 0) return 0;
    }
}

// The table is writable by every process of the user; nothing read from it
// may steer a copy outside the table. It is checked, and used, as a copy
// taken once under the table lock (TableSnapshot), so what another process
// writes meanwhile cannot change a count or index between check and use.
void ValidateTable(const Table& t) {
    bool seen[NamedEvent::kMaxEvents] = {};
    bool ok = t.count <= NamedEvent::kMaxEvents;
    for (uint32_t i = 0; ok && i < NamedEvent::kMaxEvents; ++i) {
        const Record& r = t.records[i];
        ok = r.index < NamedEvent::kMaxEvents && !seen[r.index];
        if (ok) seen[r.index] = true;
        if (ok && i < t.count) {
            ok = r.slotCount >= 0 &&
                 static_cast<uint32_t>(r.slotCount) <= NamedEvent::kMaxProcesses &&
                 wmemchr(r.name, L'\0', kNameField) != nullptr;
        }
    }
    if (!ok) exception::Throw<exception::SharedMemoryCorrupted>(kSource, kTableLine);
}

// The position of the first record in use whose name is not less than name.
uint32_t LowerBound(const Table& t, const wchar_t* name) {
    uint32_t pos = 0;
    while (pos < t.count && CompareNames(t.records[pos].name, name) < 0) ++pos;
    return pos;
}

// The record of name, or null.
Record* FindRecord(Table& t, const wchar_t* name) {
    const uint32_t pos = LowerBound(t, name);
    if (pos < t.count && CompareNames(t.records[pos].name, name) == 0) return &t.records[pos];
    return nullptr;
}

ProcessSlot* FindSlot(Record& r, int32_t pid) {
    for (int32_t i = 0; i < r.slotCount; ++i) {
        if (r.slots[i].pid == pid) return &r.slots[i];
    }
    return nullptr;
}

void RemoveSlot(Record& r, int32_t i) {
    r.slots[i] = r.slots[r.slotCount - 1];
    --r.slotCount;
}

// Removes the slots of processes that no longer exist.
void SweepDeadSlots(Record& r) {
    for (int32_t i = 0; i < r.slotCount;) {
        const int32_t pid = r.slots[i].pid;
        if (pid <= 0 || (kill(pid, 0) != 0 && errno == ESRCH)) {
            RemoveSlot(r, i);  // the moved-in slot is examined next
        } else {
            ++i;
        }
    }
}

// The value that gives an event its initial state.
int InitialValue(bool manualReset, bool initiallySignalled) {
    return manualReset == initiallySignalled ? 0 : 1;
}

void SetValue(int setId, int32_t index, int value, int32_t line) {
    semun arg{};
    arg.val = value;
    if (semctl(setId, index, SETVAL, arg) != 0) ThrowPosix(line);
}

// Holds the table-lock semaphore for a scope.
class ScopedTableLock {
public:
    explicit ScopedTableLock(Semaphore& s) : s_(s) { s_.Lock(); }
    ~ScopedTableLock() {
        try {
            s_.Unlock();
        } catch (const exception::Exception&) {
            // Only a set removed under us fails here; nothing is left to free.
        }
    }
    ScopedTableLock(const ScopedTableLock&) = delete;
    ScopedTableLock& operator=(const ScopedTableLock&) = delete;

private:
    Semaphore& s_;
};

// --- The collection ----------------------------------------------------------

// The process's view of the shared objects (one per process, made on first
// use): the table lock, the event set and the mapped table.
struct NamedEventCollection {
    NamedEventCollection() : tableLock(AnsiString("_NamedEventCollection"), 1) {}

    Semaphore tableLock;
    std::unique_ptr<Semaphore> events;
    std::unique_ptr<SimpleSharedMemory> memory;
    Table* table = nullptr;  // in memory; guarded by tableLock
};

// Guards g_collection; never destroyed, so it outlives every exit handler.
CriticalSection& CreationLock() {
    static CriticalSection* cs = new CriticalSection;
    return *cs;
}

NamedEventCollection* g_collection = nullptr;  // guarded by CreationLock()
std::atomic<bool> g_destroyPutOff{false};

void DestroyCollection();

constexpr const char* kTableName = "_NamedEventCollection_SharedMemory";

// A copy of the shared table, read once and validated when made; Commit
// writes the copy back. Made and committed under the table lock.
class TableSnapshot {
public:
    explicit TableSnapshot(Table* shared) : shared_(shared) {
        std::memcpy(&copy_, shared_, sizeof copy_);
        ValidateTable(copy_);
    }
    Table& operator*() { return copy_; }
    Table* operator->() { return &copy_; }
    void Commit() { std::memcpy(shared_, &copy_, sizeof copy_); }

private:
    Table* shared_;
    Table copy_;
};

NamedEventCollection* CreateCollection() {
    auto c = std::make_unique<NamedEventCollection>();
    {
        ScopedTableLock lock(c->tableLock);
        c->memory = std::make_unique<SimpleSharedMemory>(AnsiString(kTableName), sizeof(Table));
        c->events = std::make_unique<Semaphore>(AnsiString("_NamedEventCollectionSems"),
                                                NamedEvent::kMaxEvents);
        Table* t = reinterpret_cast<Table*>(c->memory->GetBuffer());
        // A table that describes no open event may be laid out afresh; a new
        // event set makes every old record meaningless.
        const uint32_t count = std::atomic_ref<uint32_t>(t->count).load(std::memory_order_relaxed);
        if (c->events->WasCreated() || count == 0) {
            t->count = 0;
            for (uint32_t i = 0; i < NamedEvent::kMaxEvents; ++i) t->records[i].index = i;
        }
        c->table = t;
    }
    atexit(&DestroyCollection);
    return c.release();
}

NamedEventCollection& GetCollection() {
    ScopedCriticalSection hold(CreationLock());
    if (!g_collection) g_collection = CreateCollection();
    return *g_collection;
}

// At exit: the last user of the shared objects removes them; a process that
// leaves while events are still open anywhere leaves them in place and tries
// again when its last event closes.
void DestroyCollection() {
    ScopedCriticalSection hold(CreationLock());
    NamedEventCollection* c = g_collection;
    if (!c) return;
    try {
        ScopedTableLock lock(c->tableLock);
        if (std::atomic_ref<uint32_t>(c->table->count).load(std::memory_order_relaxed) != 0) {
            fputs("_NamedEventCollection::destroy called with checked out named events.", stderr);
            g_destroyPutOff = true;
            return;
        }
        c->events->RemoveIfLastUser();
        c->events.reset();
        c->table = nullptr;
        c->memory.reset();
    } catch (const exception::Exception&) {
        return;  // nothing to report to at exit; the objects stay
    }
    c->tableLock.RemoveIfLastUser();
    g_collection = nullptr;
    delete c;
}

}  // namespace

// --- NamedEvent --------------------------------------------------------------

struct NamedEvent::Block {
    String name;
    bool manualReset;
    int32_t setId = -1;
    int32_t index = -1;
};

namespace {

// Enters this process in the record of name (creating the record when the
// name is new) and returns the event's semaphore index. Runs under the table
// lock; changes nothing when it throws.
int32_t Register(Table& t, int setId, const wchar_t* name, bool manualReset,
                 bool initiallySignalled) {
    const int32_t pid = getpid();
    const int initial = InitialValue(manualReset, initiallySignalled);
    const uint32_t pos = LowerBound(t, name);
    if (pos < t.count && CompareNames(t.records[pos].name, name) == 0) {
        Record& r = t.records[pos];
        SweepDeadSlots(r);
        if (ProcessSlot* mine = FindSlot(r, pid)) {
            ++mine->openCount;
            return static_cast<int32_t>(r.index);
        }
        if (static_cast<uint32_t>(r.slotCount) >= NamedEvent::kMaxProcesses) {
            exception::Throw<exception::BoundExceeded2>(
                kSource, kProcessesLine,
                AnsiString("An event can be shared by at most 10 processes."));
        }
        // The only live opener gives the event its state; otherwise it keeps
        // the state the other openers gave it.
        if (r.slotCount == 0) SetValue(setId, static_cast<int32_t>(r.index), initial, kSetLine);
        r.slots[r.slotCount++] = ProcessSlot{pid, 1};
        return static_cast<int32_t>(r.index);
    }
    if (t.count >= NamedEvent::kMaxEvents) {
        exception::Throw<exception::BoundExceeded2>(
            kSource, kFullLine, AnsiString("At most 20 named events can be open at once."));
    }
    const uint32_t index = t.records[t.count].index;
    SetValue(setId, static_cast<int32_t>(index), initial, kSetLine);
    std::memmove(&t.records[pos + 1], &t.records[pos], (t.count - pos) * sizeof(Record));
    Record& r = t.records[pos];
    std::memset(&r, 0, sizeof r);
    r.index = index;
    wcscpy(r.name, name);
    r.slots[0] = ProcessSlot{pid, 1};
    r.slotCount = 1;
    ++t.count;
    return static_cast<int32_t>(index);
}

// Takes this process's open of name out of the table; the last close frees
// the record and its semaphore index. A missing record changes nothing.
void Unregister(Table& t, const wchar_t* name) {
    Record* r = FindRecord(t, name);
    if (!r) return;
    for (int32_t i = 0; i < r->slotCount; ++i) {
        if (r->slots[i].pid == getpid()) {
            if (--r->slots[i].openCount <= 0) RemoveSlot(*r, i);
            break;
        }
    }
    if (r->slotCount != 0) return;
    const uint32_t index = r->index;
    const uint32_t pos = static_cast<uint32_t>(r - t.records);
    std::memmove(&t.records[pos], &t.records[pos + 1], (t.count - pos - 1) * sizeof(Record));
    --t.count;
    t.records[t.count].index = index;
}

}  // namespace

NamedEvent::NamedEvent(const String& name, bool manualReset, bool initiallySignalled) {
    if (wcslen(name.c_str()) > kMaxNameLength) {
        exception::Throw<exception::InvalidArgument2>(
            kSource, kNameLine, AnsiString("Named event names are limited to 79 characters."));
    }
    auto block = std::make_unique<Block>();
    block->name = name;
    block->manualReset = manualReset;
    ScopedCriticalSection hold(CreationLock());
    NamedEventCollection& c = GetCollection();
    block->setId = c.events->GetId();
    {
        ScopedTableLock lock(c.tableLock);
        TableSnapshot table(c.table);
        block->index =
            Register(*table, block->setId, name.c_str(), manualReset, initiallySignalled);
        table.Commit();
    }
    block_ = std::move(block);
}

NamedEvent::~NamedEvent() {
    try {
        ScopedCriticalSection hold(CreationLock());
        if (g_collection && g_collection->table) {
            NamedEventCollection& c = *g_collection;
            ScopedTableLock lock(c.tableLock);
            TableSnapshot table(c.table);
            Unregister(*table, block_->name.c_str());
            table.Commit();
            if (table->count == 0 && g_destroyPutOff.exchange(false)) atexit(&DestroyCollection);
        }
    } catch (const exception::Exception&) {
        // A close cannot fail visibly; the record stays until a later open
        // sweeps this process's slot away.
    }
}

void NamedEvent::Set() {
    SetValue(block_->setId, block_->index, block_->manualReset ? 0 : 1, kSetLine);
}

void NamedEvent::Reset() {
    SetValue(block_->setId, block_->index, block_->manualReset ? 1 : 0, kResetLine);
}

void NamedEvent::Wait() {
    sembuf op{static_cast<unsigned short>(block_->index),
              static_cast<short>(block_->manualReset ? 0 : -1), 0};
    if (SemopRetrying(block_->setId, &op, 1) != 0) ThrowPosix(kWaitLine);
}

bool NamedEvent::TryWait() {
    sembuf op{static_cast<unsigned short>(block_->index),
              static_cast<short>(block_->manualReset ? 0 : -1), IPC_NOWAIT};
    if (SemopRetrying(block_->setId, &op, 1) == 0) return true;
    if (errno == EAGAIN) return false;
    ThrowPosix(kTryWaitLine);
}

bool NamedEvent::Wait(uint32_t ms) {
    constexpr uint32_t kPollMs = 50;
    if (ms == kInfinite) {
        while (!TryWait()) Sleep(kPollMs);
        return true;
    }
    uint32_t remaining = ms;
    for (;;) {
        if (TryWait()) return true;
        if (remaining < kPollMs) break;
        Sleep(kPollMs);
        remaining -= kPollMs;
    }
    Sleep(remaining);
    return TryWait();
}

namespace {

// Takes one signal of an automatic-reset event, waiting at most ms for it.
// False when none came (an interrupting signal counts as none).
bool TakeWithin(int setId, int32_t index, uint32_t ms) {
    sembuf op{static_cast<unsigned short>(index), -1, 0};
    const timespec limit{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
    if (semtimedop(setId, &op, 1, &limit) == 0) return true;
    if (errno == EAGAIN || errno == EINTR) return false;
    ThrowPosix(kWaitLine);
}

// Takes a clear automatic-reset event whose holder has died. The semaphore
// remembers the process of its last operation: for a clear lock that is the
// one that took it, and a holder keeps the event open while it holds it, so
// a last taker without a live slot in the record died holding it. Runs
// under the table lock, so that of several waiters that find the same dead
// holder one takes the event and the others then see a live taker.
bool TakeFromDeadHolder(const wchar_t* name, int setId, int32_t index) {
    ScopedCriticalSection hold(CreationLock());
    if (!g_collection || !g_collection->table) return false;
    NamedEventCollection& c = *g_collection;
    ScopedTableLock lock(c.tableLock);
    TableSnapshot table(c.table);
    Record* r = FindRecord(*table, name);
    if (!r) return false;
    const int32_t openers = r->slotCount;
    SweepDeadSlots(*r);
    if (r->slotCount != openers) table.Commit();
    const int value = semctl(setId, index, GETVAL);
    if (value != 0) {
        if (value == -1) ThrowPosix(kWaitLine);
        return false;  // signalled: the next slice takes it
    }
    const int taker = semctl(setId, index, GETPID);
    if (taker == -1) ThrowPosix(kWaitLine);
    if (taker > 0 && FindSlot(*r, taker) != nullptr) return false;
    // Still clear, then one operation that leaves it clear: this process is
    // now its last taker.
    const auto n = static_cast<unsigned short>(index);
    sembuf take[3] = {{n, 0, IPC_NOWAIT}, {n, 1, IPC_NOWAIT}, {n, -1, IPC_NOWAIT}};
    if (SemopRetrying(setId, take, 3) == 0) return true;
    if (errno == EAGAIN) return false;
    ThrowPosix(kWaitLine);
}

}  // namespace

void NamedEvent::WaitAsLock() {
    if (block_->manualReset) {
        Wait();
        return;
    }
    while (!TakeWithin(block_->setId, block_->index, kLockSliceMs)) {
        if (TakeFromDeadHolder(block_->name.c_str(), block_->setId, block_->index)) return;
    }
}

bool NamedEvent::IsSignaled() {
    const int value = semctl(block_->setId, block_->index, GETVAL);
    if (value == -1) ThrowPosix(kIsSignaledLine);
    return block_->manualReset ? value == 0 : value > 0;
}

int32_t NamedEvent::GetIndex() const { return block_->index; }

}  // namespace kw::zul::osdep
