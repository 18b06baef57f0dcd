// The provider site: its sink lists, the relay rules of its methods and the
// moniker forms that go through the owning core.
#include "core/site/CvxServerSite.h"

#include <limits>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "IvxServiceProvider.h"
#include "core/CvxOrv.h"
#include "core/moniker/CKWIM.h"
#include "core/moniker/MonikerEnumerators.h"
#include "core/site/CvxListenerList.h"
#include "runtime/com/TaskMemory.h"

// A relay calls its sinks in order until one answers as stop says; that
// answer is the result. When none does, the result is the last sink's answer
// (returnsLast) or otherwise; with no sink at all it is empty.
struct CvxSiteRelayRule {
    enum class Stop : uint8_t { kAtOk, kAtSuccess, kAtNotOk, kNever };
    Stop stop;
    bool returnsLast;
    HRESULT otherwise;
    HRESULT empty;
};

namespace {

using Stop = CvxSiteRelayRule::Stop;

// The interface that declares a site method.
template <class M>
struct vxSiteMethod;
template <class I, class... P>
struct vxSiteMethod<HRESULT (I::*)(P...)> {
    using Interface = I;
};

// Named "first <stop> / <result when no sink stops>".
constexpr CvxSiteRelayRule kFirstOkLast{Stop::kAtOk, true, E_FAIL, E_FAIL};
constexpr CvxSiteRelayRule kFirstOkInvalid{Stop::kAtOk, true, E_FAIL, E_INVALIDARG};
constexpr CvxSiteRelayRule kFirstOkFail{Stop::kAtOk, false, E_FAIL, E_FAIL};
constexpr CvxSiteRelayRule kFirstOkFalse{Stop::kAtOk, false, S_FALSE, S_FALSE};
constexpr CvxSiteRelayRule kFirstOkOk{Stop::kAtOk, false, S_OK, S_OK};
constexpr CvxSiteRelayRule kFirstSuccessLast{Stop::kAtSuccess, true, E_FAIL, E_FAIL};
constexpr CvxSiteRelayRule kFirstSuccessFail{Stop::kAtSuccess, false, E_FAIL, E_FAIL};
constexpr CvxSiteRelayRule kFirstSuccessOk{Stop::kAtSuccess, false, S_OK, S_OK};
constexpr CvxSiteRelayRule kAllLast{Stop::kNever, true, E_FAIL, E_FAIL};
constexpr CvxSiteRelayRule kAllOk{Stop::kNever, false, S_OK, S_OK};
constexpr CvxSiteRelayRule kUntilNotOk{Stop::kAtNotOk, false, S_OK, S_OK};

bool Stops(Stop stop, HRESULT hr) {
    switch (stop) {
        case Stop::kAtOk:
            return hr == S_OK;
        case Stop::kAtSuccess:
            return SUCCEEDED(hr);
        case Stop::kAtNotOk:
            return hr != S_OK;
        case Stop::kNever:
            break;
    }
    return false;
}

// The list of each interface version, version 1 first.
constexpr const IID* kVersionIIDs[] = {
    &IID_IvxServerSite,  &IID_IvxServerSite2, &IID_IvxServerSite3, &IID_IvxServerSite4,
    &IID_IvxServerSite5, &IID_IvxServerSite6, &IID_IvxServerSite7, &IID_IvxServerSite8};

// The list of the version that declares I's methods: the versions form one
// chain, so that is the number of later versions I derives from.
template <class I>
constexpr size_t kListOf =
    std::is_base_of_v<IvxServerSite2, I> + std::is_base_of_v<IvxServerSite3, I> +
    std::is_base_of_v<IvxServerSite4, I> + std::is_base_of_v<IvxServerSite5, I> +
    std::is_base_of_v<IvxServerSite6, I> + std::is_base_of_v<IvxServerSite7, I> +
    std::is_base_of_v<IvxServerSite8, I>;
static_assert(kListOf<IvxServerSite> == 0 && kListOf<IvxServerSite5> == 4 &&
              kListOf<IvxServerSite8> == 7);

constexpr size_t kNone = std::numeric_limits<size_t>::max();

}  // namespace

// ---------------------------------------------------------------------------
// Sink lists

namespace {

// The first entry of list that is one of the candidates (kNone when none is).
size_t FindSink(std::span<IUnknown* const> list, IUnknown* candidate, IUnknown* alsoCandidate) {
    for (size_t i = 0; i < list.size(); ++i) {
        if ((candidate != nullptr && CvxIsSameObject(list[i], candidate)) ||
            (alsoCandidate != nullptr && CvxIsSameObject(list[i], alsoCandidate))) {
            return i;
        }
    }
    return kNone;
}

size_t IndexOf(std::span<IUnknown* const> list, IUnknown* p) {
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i] == p) {
            return i;
        }
    }
    return kNone;
}

}  // namespace

// ---------------------------------------------------------------------------
// Core-side operations

// The lists release their sinks; the owner is not touched.
CvxServerSite::~CvxServerSite() = default;

HRESULT CvxServerSite::RegisterSink(IUnknown* object) {
    Tessel::CkwLock hold(&lock_);
    if (object == nullptr) {
        return E_FAIL;
    }
    SinkLists::Added entries;
    entries[0] = object;  // list 1 takes the object as it is
    for (size_t v = 1; v < kVersions; ++v) {
        void* answer = nullptr;
        const HRESULT hr = object->QueryInterface(*kVersionIIDs[v], &answer);
        if (SUCCEEDED(hr) && answer != nullptr) {
            entries[v].Attach(static_cast<IUnknown*>(answer));
        }
    }
    // The new lists are built from the lists as they are after the queries
    // (which may have attached or detached), and whole before they are
    // published, so that a failure leaves the lists as they were.
    SinkLists::Make(lists_.Current(), SinkLists::kKeepAll, entries).Publish(lists_);
    return S_OK;
}

HRESULT CvxServerSite::UnregisterSink(IUnknown* object) {
    Tessel::CkwLock hold(&lock_);
    for (size_t v = 0; v < kVersions; ++v) {
        CkwComPtr<IUnknown> answer;
        answer.Attach(CkwComQI<IUnknown>(*kVersionIIDs[v], object));
        // The lists walked stay whole while a sink's QueryInterface attaches
        // or detaches.
        const auto walked = lists_.Read();
        if (walked.Get() == nullptr) {
            continue;
        }
        // List 1 holds objects as they were given: an object that refuses
        // IvxServerSite is found as itself.
        const size_t found = FindSink(walked->List(v), answer, v == 0 ? object : nullptr);
        const SinkLists* now = lists_.Current();
        if (found == kNone || now == nullptr) {
            continue;
        }
        const size_t at = IndexOf(now->List(v), walked->List(v)[found]);
        if (at != kNone) {
            SinkLists::Added none;
            SinkLists::Make(
                now, [v, at](size_t k, size_t i) { return k == v && i == at; }, none)
                .Publish(lists_);
        }
    }
    return S_OK;
}

HRESULT CvxServerSite::QuerySinksForService(REFGUID service, REFIID iid, void** out) {
    HRESULT hr = E_FAIL;
    const auto sinks = lists_.Read();
    if (sinks.Get() == nullptr) {
        return hr;
    }
    for (IUnknown* sink : sinks->List(0)) {
        CkwComPtr<IvxServiceProvider> provider;
        provider.Attach(CkwComQI<IvxServiceProvider>(IID_IvxServiceProvider, sink));
        if (provider == nullptr) {
            continue;
        }
        hr = provider->QueryService(service, iid, out);
        if (hr == S_OK) {
            break;
        }
    }
    return hr;
}

HRESULT CvxServerSite::AskSinksForInterface(void* object, REFIID iid, void** out, uintptr_t) {
    const auto sinks = static_cast<CvxServerSite*>(object)->lists_.Read();
    if (sinks.Get() == nullptr) {
        return E_NOINTERFACE;
    }
    for (IUnknown* sink : sinks->List(0)) {
        void* answer = nullptr;
        const HRESULT hr = sink->QueryInterface(iid, &answer);
        if (hr == S_OK) {
            *out = answer;
            return S_OK;
        }
        if (SUCCEEDED(hr) && answer != nullptr) {
            static_cast<IUnknown*>(answer)->Release();  // only S_OK answers
        }
    }
    return E_NOINTERFACE;
}

// ---------------------------------------------------------------------------
// Relays

// Inlined into each method: with its method and rule constants, a relay is a
// hold, the list's bounds and one virtual call per sink.
template <auto Method, class... A>
[[gnu::always_inline]] inline HRESULT CvxServerSite::Relay(const CvxSiteRelayRule& rule,
                                                           A... args) {
    using I = typename vxSiteMethod<decltype(Method)>::Interface;
    const auto lists = lists_.Read();
    const std::span<IUnknown* const> sinks =
        lists.Get() != nullptr ? lists->List(kListOf<I>) : std::span<IUnknown* const>();
    if (sinks.empty()) {
        return rule.empty;
    }
    HRESULT hr = rule.otherwise;
    for (IUnknown* sink : sinks) {
        // The entries of the version's list are that version's interface
        // (list 1: the object itself, used as its IvxServerSite).
        hr = (static_cast<I*>(sink)->*Method)(args...);
        if (Stops(rule.stop, hr)) {
            return hr;
        }
    }
    return rule.returnsLast ? hr : rule.otherwise;
}

template <auto Method, class... A>
HRESULT CvxServerSite::RelayCanonical(const CvxSiteRelayRule& rule, KWIM* item, A... args) {
    if (item == nullptr) {
        return E_POINTER;
    }
    CKWIM canonical(*item);
    if (!owner_.Call([&](CvxServerSiteOwner* owner) { owner->GetCanonicalKWIM(&canonical); })) {
        return E_FAIL;
    }
    return Relay<Method>(rule, static_cast<KWIM*>(&canonical), args...);
}

template <class Pass>
HRESULT CvxServerSite::PassResolved(vxsID id, Pass&& pass) {
    CKWIM item;
    item.primary = id;
    HRESULT hr = E_FAIL;
    owner_.Call([&](CvxServerSiteOwner* owner) { hr = owner->ResolveKWIM(&item, false, nullptr); });
    if (FAILED(hr)) {
        return hr;
    }
    return pass(&item);
}

// ---------------------------------------------------------------------------
// The interface methods, in slot order. A method that takes a vxsID hands
// the completed moniker to its version-2 moniker method through the table,
// so that method's list and rule decide; slot 3 adds a 0 as that method's
// fourth word.

HRESULT CvxServerSite::SiteMethod3(vxsID id, uintptr_t a, uintptr_t b, uintptr_t c) {
    return PassResolved(id, [&](KWIM* item) { return SiteMethod33(item, a, b, c, 0); });
}

HRESULT CvxServerSite::SiteMethod4(GUID g1, GUID g2, uintptr_t a, uintptr_t b) {
    return Relay<&IvxServerSite::SiteMethod4>(kAllLast, g1, g2, a, b);
}

HRESULT CvxServerSite::SiteMethod5(vxsID id, uintptr_t a, uintptr_t b) {
    return PassResolved(id, [&](KWIM* item) { return SiteMethod34(item, a, b); });
}

HRESULT CvxServerSite::SiteMethod6(GUID g, uintptr_t a) {
    return Relay<&IvxServerSite::SiteMethod6>(kFirstOkLast, g, a);
}

HRESULT CvxServerSite::SiteMethod7(GUID g, uintptr_t a) {
    return Relay<&IvxServerSite::SiteMethod7>(kFirstOkLast, g, a);
}

HRESULT CvxServerSite::SiteMethod8(GUID g, uintptr_t a) {
    return Relay<&IvxServerSite::SiteMethod8>(kFirstOkLast, g, a);
}

HRESULT CvxServerSite::SiteMethod9(uintptr_t a, uintptr_t b, uintptr_t c) {
    return Relay<&IvxServerSite::SiteMethod9>(kFirstOkLast, a, b, c);
}

HRESULT CvxServerSite::GetJobContext(uintptr_t* context) {
    return Relay<&IvxServerSite::GetJobContext>(kFirstOkLast, context);
}

HRESULT CvxServerSite::SiteMethod11(uintptr_t a, uintptr_t b) {
    return Relay<&IvxServerSite::SiteMethod11>(kFirstOkLast, a, b);
}

HRESULT CvxServerSite::SiteMethod12(uintptr_t a) {
    return Relay<&IvxServerSite::SiteMethod12>(kFirstOkLast, a);
}

HRESULT CvxServerSite::SiteMethod13(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d) {
    return Relay<&IvxServerSite::SiteMethod13>(kFirstOkLast, a, b, c, d);
}

HRESULT CvxServerSite::SiteMethod14(vxsID id) {
    return PassResolved(id, [&](KWIM* item) { return SiteMethod35(item); });
}

HRESULT CvxServerSite::SiteMethod16(uintptr_t a, uintptr_t b, uintptr_t c) {
    return Relay<&IvxServerSite::SiteMethod16>(kFirstSuccessLast, a, b, c);
}

HRESULT CvxServerSite::SiteMethod17(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d,
                                    uintptr_t e) {
    return Relay<&IvxServerSite::SiteMethod17>(kFirstSuccessLast, a, b, c, d, e);
}

HRESULT CvxServerSite::SiteMethod18(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d) {
    return Relay<&IvxServerSite::SiteMethod18>(kFirstOkLast, a, b, c, d);
}

HRESULT CvxServerSite::SiteMethod19(vxsID id, uintptr_t a, uintptr_t b, uintptr_t c) {
    return PassResolved(id, [&](KWIM* item) { return SiteMethod37(item, a, b, c); });
}

HRESULT CvxServerSite::SiteMethod20(vxsID id, uintptr_t a, uintptr_t b, uintptr_t c) {
    return PassResolved(id, [&](KWIM* item) { return SiteMethod38(item, a, b, c); });
}

HRESULT CvxServerSite::SiteMethod21(uintptr_t a, uintptr_t b) {
    return Relay<&IvxServerSite::SiteMethod21>(kFirstOkLast, a, b);
}

HRESULT CvxServerSite::SiteMethod22() { return Relay<&IvxServerSite2::SiteMethod22>(kAllOk); }

HRESULT CvxServerSite::SiteMethod23(uintptr_t a) {
    return Relay<&IvxServerSite2::SiteMethod23>(kFirstOkOk, a);
}

HRESULT CvxServerSite::SiteMethod24(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d) {
    return Relay<&IvxServerSite2::SiteMethod24>(kFirstOkFalse, a, b, c, d);
}

HRESULT CvxServerSite::SiteMethod25(vxsID id, uintptr_t a, uintptr_t b) {
    return PassResolved(id, [&](KWIM* item) { return SiteMethod40(item, a, b); });
}

HRESULT CvxServerSite::SiteMethod26(vxsID id, uintptr_t a, uintptr_t b) {
    return PassResolved(id, [&](KWIM* item) { return SiteMethod41(item, a, b); });
}

HRESULT CvxServerSite::SiteMethod27(uintptr_t a) {
    return Relay<&IvxServerSite2::SiteMethod27>(kFirstOkFail, a);
}

HRESULT CvxServerSite::SiteMethod28(uintptr_t a, uintptr_t b) {
    return Relay<&IvxServerSite2::SiteMethod28>(kFirstOkFail, a, b);
}

HRESULT CvxServerSite::SiteMethod29(uintptr_t a) {
    return Relay<&IvxServerSite2::SiteMethod29>(kFirstOkFail, a);
}

HRESULT CvxServerSite::SiteMethod30() { return Relay<&IvxServerSite2::SiteMethod30>(kAllOk); }

HRESULT CvxServerSite::SiteMethod31() { return Relay<&IvxServerSite2::SiteMethod31>(kAllOk); }

HRESULT CvxServerSite::SiteMethod32() {
    return Relay<&IvxServerSite2::SiteMethod32>(kFirstSuccessOk);
}

HRESULT CvxServerSite::SiteMethod33(KWIM* item, uintptr_t a, uintptr_t b, uintptr_t c,
                                    uintptr_t d) {
    return RelayCanonical<&IvxServerSite2::SiteMethod33>(kAllLast, item, a, b, c, d);
}

HRESULT CvxServerSite::SiteMethod34(KWIM* item, uintptr_t a, uintptr_t b) {
    return RelayCanonical<&IvxServerSite2::SiteMethod34>(kAllLast, item, a, b);
}

HRESULT CvxServerSite::SiteMethod35(KWIM* item) {
    return RelayCanonical<&IvxServerSite2::SiteMethod35>(kFirstOkLast, item);
}

HRESULT CvxServerSite::SiteMethod36(IEnumKWIM* items) {
    return Relay<&IvxServerSite2::SiteMethod36>(kFirstOkLast, items);
}

HRESULT CvxServerSite::SiteMethod37(KWIM* item, uintptr_t a, uintptr_t b, uintptr_t c) {
    return RelayCanonical<&IvxServerSite2::SiteMethod37>(kFirstOkLast, item, a, b, c);
}

HRESULT CvxServerSite::SiteMethod38(KWIM* item, uintptr_t a, uintptr_t b, uintptr_t c) {
    return RelayCanonical<&IvxServerSite2::SiteMethod38>(kFirstOkLast, item, a, b, c);
}

HRESULT CvxServerSite::SiteMethod39(uintptr_t a, uintptr_t b) {
    return Relay<&IvxServerSite2::SiteMethod39>(kFirstOkLast, a, b);
}

HRESULT CvxServerSite::SiteMethod40(KWIM* item, uintptr_t a, uintptr_t b) {
    return RelayCanonical<&IvxServerSite2::SiteMethod40>(kAllOk, item, a, b);
}

HRESULT CvxServerSite::SiteMethod41(KWIM* item, uintptr_t a, uintptr_t b) {
    return RelayCanonical<&IvxServerSite2::SiteMethod41>(kAllOk, item, a, b);
}

HRESULT CvxServerSite::SiteMethod42(KWIM* item, uintptr_t a) {
    return RelayCanonical<&IvxServerSite2::SiteMethod42>(kFirstOkFail, item, a);
}

HRESULT CvxServerSite::SiteMethod43(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d) {
    return Relay<&IvxServerSite2::SiteMethod43>(kFirstSuccessFail, a, b, c, d);
}

HRESULT CvxServerSite::SiteMethod44(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d, uintptr_t e,
                                    uintptr_t f) {
    return Relay<&IvxServerSite2::SiteMethod44>(kFirstSuccessFail, a, b, c, d, e, f);
}

HRESULT CvxServerSite::SiteMethod45(uintptr_t a) {
    return Relay<&IvxServerSite2::SiteMethod45>(kAllOk, a);
}

HRESULT CvxServerSite::SiteMethod46(uintptr_t a) {
    return Relay<&IvxServerSite2::SiteMethod46>(kFirstOkFail, a);
}

HRESULT CvxServerSite::SiteMethod48(uintptr_t a) {
    return Relay<&IvxServerSite2::SiteMethod48>(kFirstOkFalse, a);
}

HRESULT CvxServerSite::SiteMethod49(GUID g, uintptr_t a, uintptr_t b, uintptr_t c) {
    return Relay<&IvxServerSite2::SiteMethod49>(kAllOk, g, a, b, c);
}

HRESULT CvxServerSite::SiteMethod50(GUID g, uintptr_t a) {
    return Relay<&IvxServerSite2::SiteMethod50>(kAllOk, g, a);
}

HRESULT CvxServerSite::SiteMethod51(GUID g, uintptr_t a, uintptr_t b) {
    return Relay<&IvxServerSite2::SiteMethod51>(kFirstOkFail, g, a, b);
}

HRESULT CvxServerSite::SiteMethod52(uintptr_t a) {
    return Relay<&IvxServerSite2::SiteMethod52>(kAllOk, a);
}

HRESULT CvxServerSite::SiteMethod53() {
    return Relay<&IvxServerSite3::SiteMethod53>(kFirstOkFalse);
}

HRESULT CvxServerSite::SetJobContext(uintptr_t context) {
    return Relay<&IvxServerSite3::SetJobContext>(kAllOk, context);
}

HRESULT CvxServerSite::SiteMethod55(uintptr_t a) {
    return Relay<&IvxServerSite4::SiteMethod55>(kAllOk, a);
}

HRESULT CvxServerSite::SiteMethod56(uintptr_t a) {
    return Relay<&IvxServerSite4::SiteMethod56>(kAllOk, a);
}

HRESULT CvxServerSite::SiteMethod57(uintptr_t a, GUID g, uintptr_t b) {
    return Relay<&IvxServerSite4::SiteMethod57>(kAllOk, a, g, b);
}

HRESULT CvxServerSite::SiteMethod58(uintptr_t a, GUID g, uintptr_t b) {
    return Relay<&IvxServerSite4::SiteMethod58>(kAllOk, a, g, b);
}

HRESULT CvxServerSite::SiteMethod59(KWIM* item, GUID g, uintptr_t a, uintptr_t b, uintptr_t c) {
    return RelayCanonical<&IvxServerSite4::SiteMethod59>(kAllOk, item, g, a, b, c);
}

HRESULT CvxServerSite::SiteMethod60(KWIM* item, GUID g, uintptr_t a, uintptr_t b, uintptr_t c) {
    return RelayCanonical<&IvxServerSite4::SiteMethod60>(kAllOk, item, g, a, b, c);
}

HRESULT CvxServerSite::SiteMethod61(uintptr_t a, GUID g, uintptr_t b) {
    return Relay<&IvxServerSite4::SiteMethod61>(kAllOk, a, g, b);
}

HRESULT CvxServerSite::SiteMethod62(uintptr_t a) {
    return Relay<&IvxServerSite4::SiteMethod62>(kAllOk, a);
}

HRESULT CvxServerSite::SiteMethod63(uintptr_t a) {
    return Relay<&IvxServerSite4::SiteMethod63>(kAllOk, a);
}

HRESULT CvxServerSite::SiteMethod64() { return Relay<&IvxServerSite4::SiteMethod64>(kUntilNotOk); }

HRESULT CvxServerSite::SiteMethod65(uintptr_t a, uintptr_t b) {
    return Relay<&IvxServerSite5::SiteMethod65>(kFirstOkLast, a, b);
}

HRESULT CvxServerSite::SiteMethod66(uintptr_t a, GUID g, uintptr_t b) {
    return Relay<&IvxServerSite5::SiteMethod66>(kFirstOkInvalid, a, g, b);
}

HRESULT CvxServerSite::SiteMethod67(uintptr_t a, uintptr_t b) {
    return Relay<&IvxServerSite6::SiteMethod67>(kFirstOkInvalid, a, b);
}

HRESULT CvxServerSite::SiteMethod68(uintptr_t a, uintptr_t b, uintptr_t c) {
    return Relay<&IvxServerSite7::SiteMethod68>(kFirstOkInvalid, a, b, c);
}

HRESULT CvxServerSite::CompleteJobOnUI(IvxAsyncJob* job) {
    return Relay<&IvxServerSite8::CompleteJobOnUI>(kFirstOkInvalid, job);
}

HRESULT CvxServerSite::SiteMethod70(KWIM* item, uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d,
                                    uintptr_t e) {
    return RelayCanonical<&IvxServerSite8::SiteMethod70>(kFirstOkInvalid, item, a, b, c, d, e);
}

HRESULT CvxServerSite::SiteMethod71(uintptr_t a) {
    return Relay<&IvxServerSite8::SiteMethod71>(kFirstOkInvalid, a);
}

// ---------------------------------------------------------------------------
// The moniker list and the alias refresh

namespace {

// Monikers that go to an enumerator, or are cleared and freed here when they
// do not get that far.
using MonikerArray = CkwTaskMemArray<KWIM, vxClearKWIM>;

// count cleared monikers; throws std::bad_alloc when the heap is exhausted.
MonikerArray ClearedMonikers(uint32_t count) {
    MonikerArray items;
    if (!items.Allocate(count)) {
        throw std::bad_alloc();
    }
    for (KWIM& item : items) {
        vxInitKWIM(&item);
    }
    return items;
}

// An enumerator that owns the monikers from here on.
CkwComPtr<IEnumKWIM> HandToEnumerator(MonikerArray& items) {
    CkwComPtr<IEnumKWIM> out;
    CvxpEnumKWIMOnArray* e = CKWComObject<CvxpEnumKWIMOnArray>::CreateInstanceOrThrow();
    out.Attach(e);
    KWIM* array = nullptr;
    uint32_t count = 0;
    items.Detach(&array, &count);
    e->Init(array, count, CvxpEnumKWIMOnArray::kTaskMemory);
    return out;
}

}  // namespace

// Every ID is completed; the last completion failure (a later success does
// not clear it) is the result and keeps SiteMethod36 from being called.
HRESULT CvxServerSite::SiteMethod15(const vxsID* ids, uint32_t count) {
    if (ids == nullptr && count != 0) {
        return E_POINTER;
    }
    MonikerArray items = ClearedMonikers(count);
    HRESULT failure = S_OK;
    const bool owned = owner_.Call([&](CvxServerSiteOwner* owner) {
        for (uint32_t i = 0; i < items.size(); ++i) {
            items[i].primary = ids[i];
            const HRESULT hr = owner->ResolveKWIM(&items[i], false, nullptr);
            if (FAILED(hr)) {
                failure = hr;
            }
        }
    });
    if (!owned) {
        return E_FAIL;
    }
    const CkwComPtr<IEnumKWIM> monikers = HandToEnumerator(items);
    if (FAILED(failure)) {
        return failure;
    }
    return SiteMethod36(monikers);
}

// The process-wide core, not the owner, and only when it exists already.
HRESULT CvxServerSite::RefreshItemAliases(KWIM* item) {
    if (item == nullptr) {
        return S_OK;
    }
    CvxOrv* core = CvxOrv::CreateInstance(false, true, nullptr);
    if (core != nullptr) {
        CkwComPtr<IvxOrv8> shared;
        shared.Attach(core);
        static_cast<CvxServerSiteOwner*>(core)->RefreshAliases(item);
    }
    return S_OK;
}
