// The cross-process objects and threads side by side with the bare calls
// they rest on: named-mutex lock/unlock against a flock pair on an open
// descriptor, named-event set/wait against a semop pair, and thread start
// and join against std::thread.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "bench/RunDirectory.h"
#include "kw/zul/osdep/Mutex.h"
#include "kw/zul/osdep/NamedEvent.h"
#include "kw/zul/osdep/SharedRoot.h"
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

String Name(const char* base) {
    return String(AnsiString((std::string(base) + std::to_string(getpid())).c_str()));
}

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

void BareSemopPair(benchmark::State& state) {
    const int id = semget(IPC_PRIVATE, 1, IPC_CREAT | 0600);
    sembuf up{0, 1, 0};
    sembuf down{0, -1, 0};
    for (auto _ : state) {
        semop(id, &up, 1);
        semop(id, &down, 1);
    }
    semctl(id, 0, IPC_RMID);
}
BENCHMARK(BareSemopPair);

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
