// The floor of a forwarding object: what a call through the aggregate item or
// the provider site cannot do without, made by objects that do nothing else.
// The host makes one virtual call into the object; the object reads its
// published callee list and calls each callee through its interface. The
// objects live in a unit of their own, so neither side sees the types behind
// the calls it makes and every call stays an indirect one, as it is in the
// library.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "IvxItemUI.h"
#include "IvxServerSite.h"
#include "aggregate/TracedCalls.h"
#include "runtime/trace/Timing.h"

namespace kwbench {

// The forced part of one member's call: the aggregate's traced row inside
// its inactive timing scope; the member's bits are or-ed into all.
inline void ForcedMemberCall(IvxItemUI* member, uint32_t& all) {
    const vxTraceContext context{nullptr, nullptr};
    uint32_t bits = 0;
    CvxTimingScope scope(vxAggregateTimingGate(), "IvxItemUI::GetUIAttrib", member, nullptr, "",
                         false, 0);
    const HRESULT hr = vxTraced<vxTrace::GetUIAttrib>::Call(context, member, &bits);
    scope.Stop(false);
    if (SUCCEEDED(hr)) {
        all |= bits;
    }
}

// How the object reads its list: kLoad, one acquire load of a list that is
// never replaced (a reader that leaves reclaiming replaced lists to the
// object's end); kHold, a hold of a Tessel::CkwSnapshot cell, as the library
// reads its lists.
enum class ListRead { kLoad, kHold };

// One item-UI call forwarded to every member: per member the traced row of
// the aggregate inside its inactive timing scope, the bits combined.
class ForcedItemRelay {
public:
    virtual ~ForcedItemRelay() = default;
    virtual HRESULT GetUIAttrib(uint32_t* bits) = 0;
};

// One site call relayed to every sink until one answers other than S_OK.
class ForcedSiteRelay {
public:
    virtual ~ForcedSiteRelay() = default;
    virtual HRESULT SiteMethod55(uintptr_t word) = 0;
};

// The relays keep no references: the callees outlive them.
std::unique_ptr<ForcedItemRelay> MakeForcedItemRelay(std::span<IvxItemUI* const> members,
                                                     ListRead read);
std::unique_ptr<ForcedSiteRelay> MakeForcedSiteRelay(std::span<IvxServerSite4* const> sinks,
                                                     ListRead read);

}  // namespace kwbench
