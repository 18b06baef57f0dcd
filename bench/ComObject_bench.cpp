// Interface lookup and reference counting of the component-object runtime,
// side by side with their peers: a dynamic_cast cross-cast for lookup, and
// for AddRef/Release the same design with a std::mutex and a plain count,
// a std::atomic count and a plain virtual call. Each runs on
// one and four threads, on one shared object and on an object per thread.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "core/CvxOrv.h"
#include "runtime/com/ComObject.h"

KW_DEFINE_IID(IBenchCounted, 0x7c3f0001, 0x3333, 0x4ccc, 0xa0, 0x03, 0, 0, 0, 0, 0, 1);
struct IBenchCounted : public IUnknown {};

namespace {

// ---------------------------------------------------------------------------
// Lookup: the core object's twelve-row map.

CvxOrv* SharedCore() {
    static CvxOrv* core = CvxOrv::CreateInstance(true, false, nullptr);
    return core;
}

void QueryAndRelease(benchmark::State& state, const IID& iid) {
    IvxOrv8* orv = SharedCore();
    for (auto _ : state) {
        void* out = nullptr;
        HRESULT hr = orv->QueryInterface(iid, &out);
        benchmark::DoNotOptimize(hr);
        if (out != nullptr) {
            static_cast<IUnknown*>(out)->Release();
        }
    }
}

// A hit in the first row, and in the last plain row.
void BM_QueryInterfaceHitFirstRow(benchmark::State& state) { QueryAndRelease(state, IID_IvxOrv); }
void BM_QueryInterfaceHitLastRow(benchmark::State& state) {
    QueryAndRelease(state, IID_IvxProfilingHelper);
}
// A miss walks every row, the function row included.
void BM_QueryInterfaceMiss(benchmark::State& state) {
    const IID unknown = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    QueryAndRelease(state, unknown);
}

// The peer: a cross-cast through RTTI between two bases of one object.
struct PeerA {
    virtual ~PeerA() = default;
};
struct PeerB {
    virtual ~PeerB() = default;
};
struct PeerC {
    virtual ~PeerC() = default;
};
struct PeerObject : PeerA, PeerB {};

void BM_DynamicCastHit(benchmark::State& state) {
    static PeerObject object;
    PeerA* a = &object;
    benchmark::DoNotOptimize(a);
    for (auto _ : state) {
        benchmark::DoNotOptimize(dynamic_cast<PeerB*>(a));
    }
}
void BM_DynamicCastMiss(benchmark::State& state) {
    static PeerObject object;
    PeerA* a = &object;
    benchmark::DoNotOptimize(a);
    for (auto _ : state) {
        benchmark::DoNotOptimize(dynamic_cast<PeerC*>(a));
    }
}

// ---------------------------------------------------------------------------
// Reference counting.

class Counted : public IBenchCounted, public CKWComObjectRootEx<CKWComMultiThreadModelNoCS> {
public:
    KW_BEGIN_COM_MAP(Counted)
    KW_COM_INTERFACE_ENTRY(IBenchCounted)
    KW_END_COM_MAP()
};

// The peer with an atomic count behind the same table.
class AtomicCounted final : public IUnknown {
public:
    HRESULT QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG Release() override { return count_.fetch_sub(1, std::memory_order_acq_rel) - 1; }

private:
    std::atomic<ULONG> count_{1};
};

// The peer of the same design: one process-wide lock, here a std::mutex,
// around a plain count, with the same broken-count checks and the
// destruction at 0 left to Release.
std::mutex gPeerCountLock;

class MutexCounted : public IUnknown {
public:
    virtual ~MutexCounted() = default;
    HRESULT QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override {
        std::lock_guard<std::mutex> hold(gPeerCountLock);
        if (count_ == -1) {
            std::abort();
        }
        return static_cast<ULONG>(++count_);
    }
    ULONG Release() override {
        int32_t now = 0;
        {
            std::lock_guard<std::mutex> hold(gPeerCountLock);
            if (count_ < 1) {
                std::abort();
            }
            now = --count_;
        }
        if (now == 0) {
            delete this;
        }
        return static_cast<ULONG>(now);
    }

private:
    int32_t count_ = 1;
};

// The floor: the same virtual calls with a plain count (one thread only).
class PlainCounted final : public IUnknown {
public:
    HRESULT QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++count_; }
    ULONG Release() override { return --count_; }

private:
    ULONG count_ = 1;
};

IUnknown* SharedRuntimeObject() {
    static IUnknown* object = CKWComObject<Counted>::CreateInstanceOrThrow();
    return object;
}
IUnknown* SharedAtomicObject() {
    static AtomicCounted object;
    return &object;
}

void AddRefReleasePairs(benchmark::State& state, IUnknown* object) {
    benchmark::DoNotOptimize(object);
    for (auto _ : state) {
        object->AddRef();
        benchmark::DoNotOptimize(object->Release());
    }
}

void BM_AddRefRelease_Runtime_SharedObject(benchmark::State& state) {
    AddRefReleasePairs(state, SharedRuntimeObject());
}
void BM_AddRefRelease_Runtime_ObjectPerThread(benchmark::State& state) {
    IUnknown* object = CKWComObject<Counted>::CreateInstanceOrThrow();
    AddRefReleasePairs(state, object);
    object->Release();
}
// The core object's release also takes the singleton lock.
void BM_AddRefRelease_Core_ObjectPerThread(benchmark::State& state) {
    IvxOrv8* core = CvxOrv::CreateInstance(true, false, nullptr);
    AddRefReleasePairs(state, core);
    core->Release();
}
void BM_AddRefRelease_Atomic_SharedObject(benchmark::State& state) {
    AddRefReleasePairs(state, SharedAtomicObject());
}
void BM_AddRefRelease_Atomic_ObjectPerThread(benchmark::State& state) {
    auto object = std::make_unique<AtomicCounted>();
    AddRefReleasePairs(state, object.get());
}
void BM_AddRefRelease_StdMutex_SharedObject(benchmark::State& state) {
    static IUnknown* object = new MutexCounted;
    AddRefReleasePairs(state, object);
}
void BM_AddRefRelease_StdMutex_ObjectPerThread(benchmark::State& state) {
    IUnknown* object = new MutexCounted;
    AddRefReleasePairs(state, object);
    object->Release();
}
void BM_AddRefRelease_PlainVirtual(benchmark::State& state) {
    auto object = std::make_unique<PlainCounted>();
    AddRefReleasePairs(state, object.get());
}

}  // namespace

BENCHMARK(BM_QueryInterfaceHitFirstRow)->Threads(1)->Threads(4);
BENCHMARK(BM_QueryInterfaceHitLastRow)->Threads(1)->Threads(4);
BENCHMARK(BM_QueryInterfaceMiss)->Threads(1)->Threads(4);
BENCHMARK(BM_DynamicCastHit)->Threads(1)->Threads(4);
BENCHMARK(BM_DynamicCastMiss)->Threads(1)->Threads(4);
BENCHMARK(BM_AddRefRelease_Runtime_SharedObject)->Threads(1)->Threads(4);
BENCHMARK(BM_AddRefRelease_Runtime_ObjectPerThread)->Threads(1)->Threads(4);
BENCHMARK(BM_AddRefRelease_Core_ObjectPerThread)->Threads(1)->Threads(4);
BENCHMARK(BM_AddRefRelease_Atomic_SharedObject)->Threads(1)->Threads(4);
BENCHMARK(BM_AddRefRelease_Atomic_ObjectPerThread)->Threads(1)->Threads(4);
BENCHMARK(BM_AddRefRelease_StdMutex_SharedObject)->Threads(1)->Threads(4);
BENCHMARK(BM_AddRefRelease_StdMutex_ObjectPerThread)->Threads(1)->Threads(4);
BENCHMARK(BM_AddRefRelease_PlainVirtual)->Threads(1);

BENCHMARK_MAIN();
