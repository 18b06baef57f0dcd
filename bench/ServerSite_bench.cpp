// A provider site's relay to 1 and 8 attached host objects, side by side with
// its peer: the same number of direct virtual calls of the same method on the
// same objects. The relay's own cost is what lies between the two.
#include <benchmark/benchmark.h>

#include <atomic>
#include <vector>

#include "ForcedRelays.h"
#include "core/site/CvxServerSite.h"

namespace {

// A host object that answers every site version and counts the calls of the
// one method measured; the other methods are never called.
class CountingHost final : public IvxServerSite8 {
public:
    // One IvxServerSite8 pointer serves for every listed id, which relies on the site versions
    // forming a single line of inheritance. An id outside the list leaves *out null and takes no
    // reference.
    HRESULT QueryInterface(REFIID iid, void** out) override {
        *out = nullptr;
        const IID* const answered[] = {
            &IID_IUnknown,       &IID_IvxServerSite,  &IID_IvxServerSite2,
            &IID_IvxServerSite3, &IID_IvxServerSite4, &IID_IvxServerSite5,
            &IID_IvxServerSite6, &IID_IvxServerSite7, &IID_IvxServerSite8};
        for (const IID* answer : answered) {
            if (IsEqualGUID(iid, *answer)) {
                *out = static_cast<IvxServerSite8*>(this);
                // By COM's rule the caller owns the reference that comes with the pointer, so it
                // is counted before returning.
                AddRef();
                return S_OK;
            }
        }
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override { return --refs_; }  // lives on the benchmark's stack

    // The measured method (all / S_OK): every sink is called.
    HRESULT SiteMethod55(uintptr_t a) override {
        // Gives the call an effect that can be read back: after the words 1, 2 and 3 each host
        // holds 6. The sum is a plain integer, so the measured calls must come from one thread.
        sum_ += a;
        // Any other answer would end ForcedSiteRelay's walk at the first host, and the run for 8
        // hosts would then measure a single call.
        return S_OK;
    }

    uintptr_t Sum() const { return sum_; }

// Overrides one unmeasured method with a stub, so that the class is concrete. The variable
// arguments are parameter types without names and may be absent, as for SiteMethod22; override
// makes a signature that differs from the interface's a compile error.
#define KW_BENCH_UNUSED(ret, name, ...) \
    ret name(__VA_ARGS__) override { return E_NOTIMPL; }
    // SiteMethod55 has no entry in this run because its real override stands above.
    KW_BENCH_UNUSED(HRESULT, SiteMethod3, vxsID, uintptr_t, uintptr_t, uintptr_t)
    KW_BENCH_UNUSED(HRESULT, SiteMethod4, GUID, GUID, uintptr_t, uintptr_t)
    KW_BENCH_UNUSED(HRESULT, SiteMethod5, vxsID, uintptr_t, uintptr_t)
    KW_BENCH_UNUSED(HRESULT, SiteMethod6, GUID, uintptr_t)
    KW_BENCH_UNUSED(HRESULT, SiteMethod7, GUID, uintptr_t)
    KW_BENCH_UNUSED(HRESULT, SiteMethod8, GUID, uintptr_t)
    KW_BENCH_UNUSED(HRESULT, SiteMethod9, uintptr_t, uintptr_t, uintptr_t)
    KW_BENCH_UNUSED(HRESULT, GetJobContext, uintptr_t*)
    KW_BENCH_UNUSED(HRESULT, SiteMethod11, uintptr_t, uintptr_t)
    KW_BENCH_UNUSED(HRESULT, SiteMethod12, uintptr_t)
    KW_BENCH_UNUSED(HRESULT, SiteMethod13, uintptr_t, uintptr_t, uintptr_t, uintptr_t)
    KW_BENCH_UNUSED(HRESULT, SiteMethod14, vxsID)
    KW_BENCH_UNUSED(HRESULT, SiteMethod15, const vxsID*, uint32_t)
    KW_BENCH_UNUSED(HRESULT, SiteMethod16, uintptr_t, uintptr_t, uintptr_t)
    KW_BENCH_UNUSED(HRESULT, SiteMethod17, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t)
    KW_BENCH_UNUSED(HRESULT, SiteMethod18, uintptr_t, uintptr_t, uintptr_t, uintptr_t)
    KW_BENCH_UNUSED(HRESULT, SiteMethod19, vxsID, uintptr_t, uintptr_t, uintptr_t)
    KW_BENCH_UNUSED(HRESULT, SiteMethod20, vxsID, uintptr_t, uintptr_t, uintptr_t)
    KW_BENCH_UNUSED(HRESULT, SiteMethod21, uintptr_t, uintptr_t)
    KW_BENCH_UNUSED(HRESULT, SiteMethod22)
    KW_BENCH_UNUSED(HRESULT, SiteMethod23, uintptr_t)
    KW_BENCH_UNUSED(HRESULT, SiteMethod24, uintptr_t, uintptr_t, uintptr_t, uintptr_t)
    KW_BENCH_UNUSED(HRESULT, SiteMethod25, vxsID, uintptr_t, uintptr_t)
    KW_BENCH_UNUSED(HRESULT, SiteMethod26, vxsID, uintptr_t, uintptr_t)
    KW_BENCH_UNUSED(HRESULT, SiteMethod27, uintptr_t)
    KW_BENCH_UNUSED(HRESULT, SiteMethod28, uintptr_t, uintptr_t)
    KW_BENCH_UNUSED(HRESULT, SiteMethod29, uintptr_t)
    KW_BENCH_UNUSED(HRESULT, SiteMethod30)
    KW_BENCH_UNUSED(HRESULT, SiteMethod31)
    KW_BENCH_UNUSED(HRESULT, SiteMethod32)
    KW_BENCH_UNUSED(HRESULT, SiteMethod33, KWIM*, uintptr_t, uintptr_t, uintptr_t, uintptr_t)
    KW_BENCH_UNUSED(HRESULT, SiteMethod34, KWIM*, uintptr_t, uintptr_t)
    KW_BENCH_UNUSED(HRESULT, SiteMethod35, KWIM*)
    KW_BENCH_UNUSED(HRESULT, SiteMethod36, IEnumKWIM*)
    KW_BENCH_UNUSED(HRESULT, SiteMethod37, KWIM*, uintptr_t, uintptr_t, uintptr_t)
    KW_BENCH_UNUSED(HRESULT, SiteMethod38, KWIM*, uintptr_t, uintptr_t, uintptr_t)
    KW_BENCH_UNUSED(HRESULT, SiteMethod39, uintptr_t, uintptr_t)
    KW_BENCH_UNUSED(HRESULT, SiteMethod40, KWIM*, uintptr_t, uintptr_t)
    KW_BENCH_UNUSED(HRESULT, SiteMethod41, KWIM*, uintptr_t, uintptr_t)
    KW_BENCH_UNUSED(HRESULT, SiteMethod42, KWIM*, uintptr_t)
    KW_BENCH_UNUSED(HRESULT, SiteMethod43, uintptr_t, uintptr_t, uintptr_t, uintptr_t)
    KW_BENCH_UNUSED(HRESULT, SiteMethod44, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                    uintptr_t)
    KW_BENCH_UNUSED(HRESULT, SiteMethod45, uintptr_t)
    KW_BENCH_UNUSED(HRESULT, SiteMethod46, uintptr_t)
    KW_BENCH_UNUSED(HRESULT, RefreshItemAliases, KWIM*)
    KW_BENCH_UNUSED(HRESULT, SiteMethod48, uintptr_t)
    KW_BENCH_UNUSED(HRESULT, SiteMethod49, GUID, uintptr_t, uintptr_t, uintptr_t)
    KW_BENCH_UNUSED(HRESULT, SiteMethod50, GUID, uintptr_t)
    KW_BENCH_UNUSED(HRESULT, SiteMethod51, GUID, uintptr_t, uintptr_t)
    KW_BENCH_UNUSED(HRESULT, SiteMethod52, uintptr_t)
    KW_BENCH_UNUSED(HRESULT, SiteMethod53)
    KW_BENCH_UNUSED(HRESULT, SetJobContext, uintptr_t)
    KW_BENCH_UNUSED(HRESULT, SiteMethod56, uintptr_t)
    KW_BENCH_UNUSED(HRESULT, SiteMethod57, uintptr_t, GUID, uintptr_t)
    KW_BENCH_UNUSED(HRESULT, SiteMethod58, uintptr_t, GUID, uintptr_t)
    KW_BENCH_UNUSED(HRESULT, SiteMethod59, KWIM*, GUID, uintptr_t, uintptr_t, uintptr_t)
    KW_BENCH_UNUSED(HRESULT, SiteMethod60, KWIM*, GUID, uintptr_t, uintptr_t, uintptr_t)
    KW_BENCH_UNUSED(HRESULT, SiteMethod61, uintptr_t, GUID, uintptr_t)
    KW_BENCH_UNUSED(HRESULT, SiteMethod62, uintptr_t)
    KW_BENCH_UNUSED(HRESULT, SiteMethod63, uintptr_t)
    KW_BENCH_UNUSED(HRESULT, SiteMethod64)
    KW_BENCH_UNUSED(HRESULT, SiteMethod65, uintptr_t, uintptr_t)
    KW_BENCH_UNUSED(HRESULT, SiteMethod66, uintptr_t, GUID, uintptr_t)
    KW_BENCH_UNUSED(HRESULT, SiteMethod67, uintptr_t, uintptr_t)
    KW_BENCH_UNUSED(HRESULT, SiteMethod68, uintptr_t, uintptr_t, uintptr_t)
    KW_BENCH_UNUSED(HRESULT, CompleteJobOnUI, IvxAsyncJob*)
    KW_BENCH_UNUSED(HRESULT, SiteMethod70, KWIM*, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                    uintptr_t)
    KW_BENCH_UNUSED(HRESULT, SiteMethod71, uintptr_t)
#undef KW_BENCH_UNUSED

private:
    // Starts at one for the owner of the object. The count only feeds the results of AddRef and
    // Release; reaching zero destroys nothing, so a host must outlive whoever holds a pointer to
    // it.
    std::atomic<ULONG> refs_{1};
    uintptr_t sum_ = 0;
};

// The site relays SiteMethod55 to state.range(0) attached hosts.
void BM_SiteRelay(benchmark::State& state) {
    // Built at full size in one step: the atomic count makes a host neither copyable nor movable,
    // and the addresses handed out below must stay valid, so this vector cannot grow later.
    std::vector<CountingHost> hosts(static_cast<size_t>(state.range(0)));
    // Comes with one reference owned here, which the Release after the loop gives up.
    CKWComObject<CvxServerSite>* site = CKWComObject<CvxServerSite>::CreateInstanceOrThrow();
    for (CountingHost& host : hosts) {
        // Attaching happens before the timed loop, so its cost stays out of the result.
        site->RegisterSink(&host);
    }
    IvxServerSite8* api = site;
    uintptr_t word = 0;
    for (auto _ : state) {
        // The word changes with each iteration, starting at 1, so no two successive calls are
        // alike.
        benchmark::DoNotOptimize(api->SiteMethod55(++word));
    }
    // Let go while the hosts still exist, since the site was given their addresses and they are
    // destroyed when the function ends.
    site->Release();
    // Reading a sum after the loop marks the hosts' work as used. front() needs at least one host,
    // which the registered arguments 1 and 8 provide.
    benchmark::DoNotOptimize(hosts.front().Sum());
}

// The peer: the caller calls SiteMethod55 on each of the same hosts itself.
void BM_DirectCalls(benchmark::State& state) {
    std::vector<CountingHost> hosts(static_cast<size_t>(state.range(0)));
    std::vector<IvxServerSite4*> sinks;
    for (CountingHost& host : hosts) {
        sinks.push_back(&host);
    }
    // Lets the pointer array escape, so the compiler has to load the entries again and cannot tie
    // them to CountingHost and inline the calls.
    benchmark::DoNotOptimize(sinks.data());
    uintptr_t word = 0;
    for (auto _ : state) {
        // Raised once per iteration, not once per call, so each host receives the same words as it
        // does behind a relay.
        ++word;
        // No answer is checked here, so an iteration makes exactly as many calls as there are
        // hosts, with no early end.
        for (IvxServerSite4* sink : sinks) {
            benchmark::DoNotOptimize(sink->SiteMethod55(word));
        }
    }
    benchmark::DoNotOptimize(hosts.front().Sum());
}

// The floor: the host's call into an object that reads its list with one
// acquire load (kLoad) or a snapshot hold (kHold) and calls each sink.
template <kwbench::ListRead Read>
void BM_ForcedBehindOneCall(benchmark::State& state) {
    std::vector<CountingHost> hosts(static_cast<size_t>(state.range(0)));
    std::vector<IvxServerSite4*> sinks;
    for (CountingHost& host : hosts) {
        sinks.push_back(&host);
    }
    // The relay copies the pointers out of sinks but not the hosts, which have to stay alive for
    // as long as it is called.
    std::unique_ptr<kwbench::ForcedSiteRelay> relay = kwbench::MakeForcedSiteRelay(sinks, Read);
    uintptr_t word = 0;
    for (auto _ : state) {
        // One virtual call enters the relay and one more goes to each sink: 9 for 8 hosts, against
        // 8 in BM_DirectCalls. Reading the list comes on top.
        benchmark::DoNotOptimize(relay->SiteMethod55(++word));
    }
    benchmark::DoNotOptimize(hosts.front().Sum());
}

// The argument becomes state.range(0), the number of hosts. The time for 1 is mostly the fixed
// cost of a relay, while the difference between 8 and 1, divided by 7, estimates the cost of each
// further host.
BENCHMARK(BM_SiteRelay)->Arg(1)->Arg(8);
BENCHMARK(BM_DirectCalls)->Arg(1)->Arg(8);
BENCHMARK(BM_ForcedBehindOneCall<kwbench::ListRead::kLoad>)->Arg(1)->Arg(8);
// Differs from the kLoad run only in how the list is read, so the gap between the two is the price
// of the snapshot hold.
BENCHMARK(BM_ForcedBehindOneCall<kwbench::ListRead::kHold>)->Arg(1)->Arg(8);

}  // namespace

BENCHMARK_MAIN();
