// One item-UI call forwarded through the aggregate item to 1, 4, 16 and 64
// members, side by side with the same number of virtual calls made on the
// members directly, and with the operations such a call cannot do without:
// one acquire load of the member list, and per member the traced call's two
// tests of the level word and the call inside an inactive timing scope; and
// the floor of the whole call: those operations behind the host's one
// virtual call into an object that reads its list, with and without a
// snapshot hold (ForcedRelays.h).
#include <benchmark/benchmark.h>

#include <atomic>
#include <vector>

#include "IvxItemUI.h"
#include "aggregate/CvxAggregateItemUI.h"
#include "core/moniker/CKWIM.h"

#include "ForcedRelays.h"

#include "../tests/support/InterfaceStubBegin.h"
struct StubItemUI : IvxItemUI5 {
    IvxItemUI5_VTBL(StubItemUI)
};
#include "../tests/support/InterfaceStubEnd.h"

namespace {

// A member that answers its UI attribute bits and nothing else.
class Member final : public StubItemUI {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override {
        *out = nullptr;
        // The slot is cleared first, so an identifier that matches none of the six leaves null
        // with E_NOINTERFACE.
        for (const IID* own : {&IID_IUnknown, &IID_IvxItemUI, &IID_IvxItemUI2, &IID_IvxItemUI3,
                               &IID_IvxItemUI4, &IID_IvxItemUI5}) {
            if (iid == *own) {
                AddRef();
                *out = static_cast<IvxItemUI5*>(this);
                return S_OK;
            }
        }
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++count_; }
    ULONG Release() override {
        const ULONG left = --count_;
        if (left == 0) {
            delete this;
        }
        return left;
    }
    HRESULT GetUIAttrib(uint32_t* bits) override {
        *bits = 1;
        return S_OK;
    }

private:
    // The creator holds the first reference, which MakeMembers passes to its caller.
    std::atomic<ULONG> count_{1};
};

std::vector<IvxItemUI*> MakeMembers(int n) {
    std::vector<IvxItemUI*> members;
    for (int i = 0; i < n; ++i) {
        members.push_back(new Member());
    }
    return members;
}

void DirectCalls(benchmark::State& state) {
    const std::vector<IvxItemUI*> members = MakeMembers(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        uint32_t all = 0;
        for (IvxItemUI* m : members) {
            uint32_t bits = 0;
            if (SUCCEEDED(m->GetUIAttrib(&bits))) {
                // The bits are combined with OR, so any number of members answering 1 gives 1.
                all |= bits;
            }
        }
        benchmark::DoNotOptimize(all);
    }
    for (IvxItemUI* m : members) {
        m->Release();
    }
}

void ThroughAggregate(benchmark::State& state) {
    IUnknown* unknown = nullptr;
    CvxAggregateItemUI* aggregate =
        CKWComPolyObject<CvxAggregateItemUI>::CreateInstance(nullptr, &unknown);
    CKWIM kwim;
    // There is no owner in this benchmark, only an empty moniker.
    aggregate->Init(nullptr, &kwim);
    for (IvxItemUI* m : MakeMembers(static_cast<int>(state.range(0)))) {
        aggregate->AddItemUI(m);
        // Drops the reference from creation, so from here the members live on whatever reference
        // the aggregate holds. DirectCalls keeps its own until the loop is over.
        m->Release();
    }
    IvxItemUI* item = nullptr;
    // The call is timed through the queried interface, as a client would make it. The query adds a
    // reference, which is released before the one in unknown.
    unknown->QueryInterface(IID_IvxItemUI, reinterpret_cast<void**>(&item));
    for (auto _ : state) {
        uint32_t all = 0;
        item->GetUIAttrib(&all);
        benchmark::DoNotOptimize(all);
    }
    item->Release();
    unknown->Release();
}

// The floor: the member list read with one acquire load of an immutable
// list, each member called through the aggregate's own traced row inside an
// inactive timing scope.
void ForcedOperations(benchmark::State& state) {
    const std::vector<IvxItemUI*> list = MakeMembers(static_cast<int>(state.range(0)));
    std::atomic<const std::vector<IvxItemUI*>*> published{&list};
    for (auto _ : state) {
        uint32_t all = 0;
        for (IvxItemUI* m : *published.load(std::memory_order_acquire)) {
            kwbench::ForcedMemberCall(m, all);
        }
        benchmark::DoNotOptimize(all);
    }
    for (IvxItemUI* m : list) {
        m->Release();
    }
}

// The host's call into an object that does only the forced part: its list
// read with one acquire load (kLoad) or a snapshot hold (kHold), then per
// member what ForcedOperations does.
template <kwbench::ListRead Read>
void ForcedBehindOneCall(benchmark::State& state) {
    const std::vector<IvxItemUI*> members = MakeMembers(static_cast<int>(state.range(0)));
    std::unique_ptr<kwbench::ForcedItemRelay> relay = kwbench::MakeForcedItemRelay(members, Read);
    for (auto _ : state) {
        uint32_t all = 0;
        relay->GetUIAttrib(&all);
        benchmark::DoNotOptimize(all);
    }
    for (IvxItemUI* m : members) {
        m->Release();
    }
}

}  // namespace

BENCHMARK(DirectCalls)->Arg(1)->Arg(4)->Arg(16)->Arg(64);
BENCHMARK(ThroughAggregate)->Arg(1)->Arg(4)->Arg(16)->Arg(64);
BENCHMARK(ForcedOperations)->Arg(1)->Arg(4)->Arg(16)->Arg(64);
BENCHMARK(ForcedBehindOneCall<kwbench::ListRead::kLoad>)->Arg(1)->Arg(4)->Arg(16)->Arg(64);
BENCHMARK(ForcedBehindOneCall<kwbench::ListRead::kHold>)->Arg(1)->Arg(4)->Arg(16)->Arg(64);
BENCHMARK_MAIN();
