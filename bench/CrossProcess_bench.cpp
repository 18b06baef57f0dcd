// The cross-process objects and threads side by side with the bare calls
// they rest on, each peer making the same calls the object must: named-mutex
// lock/unlock against a flock pair on an open descriptor, named-event
// set/wait against semctl SETVAL and a semop, shared-memory copies against
// memcpy into a bare shared mapping, a temporary shared file's open and
// close against the same protocol of bare calls, and thread start and join
// against std::thread.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include "bench/RunDirectory.h"
#include "kw/zul/osdep/Mutex.h"
#include "kw/zul/osdep/NamedEvent.h"
#include "kw/zul/osdep/SharedRoot.h"
#include "kw/zul/osdep/SimpleSharedMemory.h"
#include "kw/zul/osdep/TemporarySharedUnixFile.h"
#include "kw/zul/osdep/Thread.h"

namespace osdep = kw::zul::osdep;
using kw::zul::AnsiString;
using kw::zul::String;

namespace {

// The objects' files go to a directory of this run, not the machine's.
const std::string& Root() {
    static const kwbench::RunDirectory root;
    static const bool relocated = [] {
        osdep::RelocateSharedDirectoriesForTesting(root.path().c_str());
        return true;
    }();
    (void)relocated;
    return root.path();
}

std::string NameText(const char* base) { return std::string(base) + std::to_string(getpid()); }
String Name(const char* base) { return String(AnsiString(NameText(base).c_str())); }

void NamedMutexLockUnlock(benchmark::State& state) {
    Root();
    osdep::Mutex m(Name("bench_mutex_"));
    for (auto _ : state) {
        m.Lock();
        m.Unlock();
    }
}
BENCHMARK(NamedMutexLockUnlock);

void BareFlockPair(benchmark::State& state) {
    const std::string path = Root() + "/bare_flock";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    for (auto _ : state) {
        flock(fd, LOCK_EX);
        flock(fd, LOCK_UN);
    }
    close(fd);
    unlink(path.c_str());
}
BENCHMARK(BareFlockPair);

void NamedEventSetWait(benchmark::State& state) {
    Root();
    osdep::NamedEvent e(Name("bench_event_"), false, false);
    for (auto _ : state) {
        e.Set();
        e.Wait();
    }
}
BENCHMARK(NamedEventSetWait);

// An automatic-reset event's Set is SETVAL 1, its Wait a semop of -1, on a
// member of a set of one semaphore per event, as the events' set is.
void BareSetValueAndSemop(benchmark::State& state) {
    const int id =
        semget(IPC_PRIVATE, static_cast<int>(osdep::NamedEvent::kMaxEvents), IPC_CREAT | 0600);
    union {
        int val;
    } one{1};
    sembuf down{0, -1, 0};
    for (auto _ : state) {
        semctl(id, 0, SETVAL, one);
        semop(id, &down, 1);
    }
    semctl(id, 0, IPC_RMID);
}
BENCHMARK(BareSetValueAndSemop);

constexpr uint32_t kCopySize = 256;

void SharedMemoryWriteRead(benchmark::State& state) {
    Root();
    osdep::SimpleSharedMemory shm(AnsiString(NameText("bench_shm_").c_str()), 4096);
    char in[kCopySize] = {1}, out[kCopySize];
    for (auto _ : state) {
        shm.Write(64, in, in + kCopySize);
        shm.Read(64, out, out + kCopySize);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(SharedMemoryWriteRead);

// The same copies into a bare shared mapping of a file.
void BareSharedMappingCopies(benchmark::State& state) {
    const std::string path = Root() + "/bare_mapping";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (ftruncate(fd, 4100) != 0) state.SkipWithError("ftruncate failed");
    auto* map = static_cast<char*>(mmap(nullptr, 4100, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    char in[kCopySize] = {1}, out[kCopySize];
    size_t size = kCopySize;  // a size known only at run time, as the object's are
    for (auto _ : state) {
        benchmark::DoNotOptimize(map);
        benchmark::DoNotOptimize(size);
        std::memcpy(map + 4 + 64, in, size);
        std::memcpy(out, map + 4 + 64, size);
        benchmark::DoNotOptimize(out);
    }
    munmap(map, 4100);
    close(fd);
    unlink(path.c_str());
}
BENCHMARK(BareSharedMappingCopies);

void TemporarySharedFileOpenClose(benchmark::State& state) {
    const AnsiString path((Root() + "/shared").c_str());
    for (auto _ : state) osdep::TemporarySharedUnixFile file(path);
}
BENCHMARK(TemporarySharedFileOpenClose);

bool ByteLock(int fd, off_t byte, short type, bool wait) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = byte;
    fl.l_len = 1;
    return fcntl(fd, wait ? F_SETLKW : F_SETLK, &fl) == 0;
}

// The calls a first open and a last close must make: create the private
// file, take the guard byte, check the file still has its name, mark it in
// use, release the guard; then take the guard, find no other user, check
// the name still names the file, delete it and close.
void BareTemporaryFileProtocol(benchmark::State& state) {
    const std::string path = Root() + "/bare_shared";
    for (auto _ : state) {
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        fchmod(fd, 0600);
        ByteLock(fd, 0, F_WRLCK, true);
        struct stat byFd, byPath;
        fstat(fd, &byFd);
        ByteLock(fd, 1, F_RDLCK, false);
        ByteLock(fd, 0, F_UNLCK, false);

        ByteLock(fd, 0, F_WRLCK, true);
        if (ByteLock(fd, 1, F_WRLCK, false) &&
            fstatat(AT_FDCWD, path.c_str(), &byPath, AT_SYMLINK_NOFOLLOW) == 0 &&
            fstat(fd, &byFd) == 0 && byPath.st_ino == byFd.st_ino) {
            unlink(path.c_str());
        }
        close(fd);
    }
}
BENCHMARK(BareTemporaryFileProtocol);

class EmptyThread : public osdep::Thread {
public:
    int32_t Run() override { return 0; }
};

void ThreadStartJoin(benchmark::State& state) {
    EmptyThread t;
    for (auto _ : state) {
        t.Start("bench", 0);
        t.Join();
    }
}
BENCHMARK(ThreadStartJoin);

void StdThreadStartJoin(benchmark::State& state) {
    for (auto _ : state) {
        std::thread t([] {});
        t.join();
    }
}
BENCHMARK(StdThreadStartJoin);

}  // namespace

BENCHMARK_MAIN();
