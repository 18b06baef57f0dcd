// Tessel::CkwCS against std::recursive_mutex: an uncontended lock/unlock
// pair, a nested pair, and a pair through the lock interface and CkwLock, on
// one thread and on four threads sharing one lock.
#include <benchmark/benchmark.h>

#include <mutex>

#include "runtime/sync/CkwCS.h"

namespace {

// One lock for the whole process. With several threads the library runs the benchmark function on
// each of them, so a lock local to the function would never be contended.
Tessel::CkwCS& SharedCS() {
    static Tessel::CkwCS cs;
    return cs;
}

std::recursive_mutex& SharedMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

void BM_CkwCSLockUnlock(benchmark::State& state) {
    Tessel::CkwCS& cs = SharedCS();
    for (auto _ : state) {
        cs.Lock(-1);
        cs.Unlock();
    }
}

void BM_RecursiveMutexLockUnlock(benchmark::State& state) {
    std::recursive_mutex& mutex = SharedMutex();
    for (auto _ : state) {
        mutex.lock();
        mutex.unlock();
    }
}

void BM_CkwCSThroughInterface(benchmark::State& state) {
    Tessel::CkwSyncObject* lock = &SharedCS();
    for (auto _ : state) {
        Tessel::CkwLock scope(lock, -1);
        // The scope ends with each pass, so its destructor is timed too. Reading the state gives
        // the compiler a result it has to keep.
        benchmark::DoNotOptimize(scope.IsLocked());
    }
}

void BM_RecursiveMutexLockGuard(benchmark::State& state) {
    std::recursive_mutex& mutex = SharedMutex();
    for (auto _ : state) {
        std::lock_guard<std::recursive_mutex> scope(mutex);
        // A compiler barrier while the mutex is held, so the guarded region is not empty.
        benchmark::ClobberMemory();
    }
}

void BM_CkwCSNested(benchmark::State& state) {
    Tessel::CkwCS& cs = SharedCS();
    for (auto _ : state) {
        cs.Lock(-1);
        // Taken again by the thread that already holds it, so the lock must be recursive. Two
        // Unlock calls have to follow, and other threads can enter only after the second.
        cs.Lock(-1);
        cs.Unlock();
        cs.Unlock();
    }
}

void BM_RecursiveMutexNested(benchmark::State& state) {
    std::recursive_mutex& mutex = SharedMutex();
    for (auto _ : state) {
        mutex.lock();
        mutex.lock();
        mutex.unlock();
        mutex.unlock();
    }
}

// Threads(1) gives the uncontended cost, Threads(4) the cost with four threads competing for the
// shared lock.
BENCHMARK(BM_CkwCSLockUnlock)->Threads(1)->Threads(4);
BENCHMARK(BM_RecursiveMutexLockUnlock)->Threads(1)->Threads(4);
BENCHMARK(BM_CkwCSThroughInterface)->Threads(1)->Threads(4);
BENCHMARK(BM_RecursiveMutexLockGuard)->Threads(1)->Threads(4);
BENCHMARK(BM_CkwCSNested)->Threads(1)->Threads(4);
BENCHMARK(BM_RecursiveMutexNested)->Threads(1)->Threads(4);

}  // namespace

BENCHMARK_MAIN();
