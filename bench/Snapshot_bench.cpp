// A published callee list's read: a hold on the snapshot
// (runtime/sync/CkwSnapshot.h) around the calls of its callees, alone and
// behind one virtual call into the relaying object, side by side with the
// same calls made directly. The callees' type is visible here, so the
// compiler may call them directly; the floors of the library's relays, with
// every call kept indirect, are in ForcedRelays.h.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "runtime/sync/CkwSnapshot.h"

namespace {

class Callee {
public:
    virtual ~Callee() = default;
    virtual int Call(int a) = 0;
};

class Counter final : public Callee {
public:
    int Call(int a) override { return sum_ += a; }

private:
    int sum_ = 0;
};

using List = std::vector<Callee*>;

// Each callee of the list, called through one virtual call.
void CallEach(const List& list, int a) {
    for (Callee* c : list) {
        benchmark::DoNotOptimize(c->Call(a));
    }
}

std::vector<std::unique_ptr<Counter>> MakeCallees(int64_t n) {
    std::vector<std::unique_ptr<Counter>> callees;
    for (int64_t i = 0; i < n; ++i) {
        callees.push_back(std::make_unique<Counter>());
    }
    return callees;
}

void BM_DirectCalls(benchmark::State& state) {
    const auto callees = MakeCallees(state.range(0));
    List list;
    for (const auto& c : callees) {
        list.push_back(c.get());
    }
    benchmark::DoNotOptimize(list.data());
    int a = 0;
    for (auto _ : state) {
        CallEach(list, ++a);
    }
}

// The same calls, each round inside a hold of the published list.
void BM_HeldCalls(benchmark::State& state) {
    const auto callees = MakeCallees(state.range(0));
    auto list = std::make_unique<List>();
    for (const auto& c : callees) {
        list->push_back(c.get());
    }
    Tessel::CkwSnapshot<List> cell(std::move(list));
    int a = 0;
    for (auto _ : state) {
        const auto held = cell.Read();
        CallEach(*held, ++a);
    }
}

// What a relay through an object of its own must do: one virtual call into
// the relay, which holds its published list and calls each callee.
class Relay {
public:
    virtual ~Relay() = default;
    virtual void CallAll(int a) = 0;
};

class HeldRelay final : public Relay {
public:
    explicit HeldRelay(std::unique_ptr<List> list) : cell_(std::move(list)) {}
    void CallAll(int a) override {
        const auto held = cell_.Read();
        CallEach(*held, a);
    }

private:
    Tessel::CkwSnapshot<List> cell_;
};

void BM_RelayedHeldCalls(benchmark::State& state) {
    const auto callees = MakeCallees(state.range(0));
    auto list = std::make_unique<List>();
    for (const auto& c : callees) {
        list->push_back(c.get());
    }
    std::unique_ptr<Relay> relay = std::make_unique<HeldRelay>(std::move(list));
    benchmark::DoNotOptimize(relay.get());
    int a = 0;
    for (auto _ : state) {
        relay->CallAll(++a);
    }
}

// A hold alone.
void BM_HoldAlone(benchmark::State& state) {
    Tessel::CkwSnapshot<List> cell(std::make_unique<List>());
    for (auto _ : state) {
        const auto held = cell.Read();
        benchmark::DoNotOptimize(held.Get());
    }
}

}  // namespace

BENCHMARK(BM_DirectCalls)->Arg(1)->Arg(8);
BENCHMARK(BM_HeldCalls)->Arg(1)->Arg(8);
BENCHMARK(BM_RelayedHeldCalls)->Arg(1)->Arg(8);
BENCHMARK(BM_HoldAlone);

BENCHMARK_MAIN();
