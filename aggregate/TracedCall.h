// The aggregate item's traced member calls: its rows (TracedCalls.h) are
// rows of runtime/trace/TracedRow.h that also carry the label of the
// inactive timing scope around the call, and name the member ("plugin") by
// its provider's module text. The texts, and with them the member's provider
// lookup, are made only when tracing writes a record.
#pragma once

#include <tuple>

#include "IvxItemUI.h"
#include "aggregate/CvxAggregateOwner.h"
#include "runtime/trace/TracedRow.h"

class CvxAggregateItemUI;

// A vxCmdID or vxViewID parameter shows its GUID as G and its index as U.
template <>
struct vxArgField<vxCmdID, vxArgKind::G> {
    using Value = GUID;
    static const void* Of(const vxCmdID& p) { return &p.cmdId; }
};

template <>
struct vxArgField<vxViewID, vxArgKind::G> {
    using Value = GUID;
    static const void* Of(const vxViewID& p) { return &p.viewId; }
};

template <class Id>
struct vxArgField<Id, vxArgKind::U,
                  std::enable_if_t<std::is_same_v<Id, vxCmdID> || std::is_same_v<Id, vxViewID>>> {
    using Value = uint32_t;
    static const void* Of(const Id& p) { return &p.index; }
};

// The member as trace records name it: its module text, then " Item=" and
// the item pointer. aggregate is null for calls made on the primary only.
struct CvxProfileItem {
    IUnknown* item;
    CvxAggregateOwner* owner;
    const CvxAggregateItemUI* aggregate;
};

// A provider as trace records name it: its module text alone.
struct CvxProfileObject {
    IvxProvider3* provider;
    CvxAggregateOwner* owner;
};

template <>
struct vxTraceValueWriter<CvxProfileItem> {
    static void Write(std::ostream& out, const CvxProfileItem& value);
};

template <>
struct vxTraceValueWriter<CvxProfileObject> {
    static void Write(std::ostream& out, const CvxProfileObject& value);
};

// What the traced calls need of the aggregate that calls.
struct vxTraceContext {
    CvxAggregateOwner* owner;
    const CvxAggregateItemUI* aggregate;
};

// How the trace names the member: kPrimary calls go to the primary only and
// name the interface without the aggregate; kAny calls can go to any member
// and name the interface with the aggregate; kMember calls name the member's
// IUnknown (the call's last parameter) with the aggregate; kProvider names
// the provider passed as the first parameter after the member.
enum class vxPlugin { kPrimary, kAny, kMember, kProvider };

template <vxPlugin Kind>
struct vxMemberNaming {
    using Context = vxTraceContext;

    template <class I, class... P>
    static auto Name(const Context& context, I* member, const std::tuple<P&...>& params) {
        if constexpr (Kind == vxPlugin::kProvider) {
            return CvxProfileObject{std::get<0>(params), context.owner};
        } else if constexpr (Kind == vxPlugin::kMember) {
            return CvxProfileItem{std::get<sizeof...(P) - 1>(params), context.owner,
                                  context.aggregate};
        } else {
            return CvxProfileItem{member, context.owner,
                                  Kind == vxPlugin::kPrimary ? nullptr : context.aggregate};
        }
    }
};

// One traced member call: Signature is the record's function text, Timing
// the label of the inactive timing scope around the call ("" for untimed
// calls), Call the function that calls the member (member interface first;
// for kMember the member's IUnknown last).
template <vxRowText Signature, vxRowText Timing, auto Call, vxPlugin Plugin, class In = vxArgs<>,
          class Out = vxArgs<>>
struct vxMemberRow : vxTracedRow<Signature, Call, vxMemberNaming<Plugin>, In, Out> {
    static constexpr bool kTimed = !Timing.Empty();
    static constexpr const char* TimingLabel() { return Timing.text; }
};

// Calls a member method as it stands, given the member's IUnknown last
// (which names the member in the records only).
template <auto Method, class = decltype(Method)>
struct vxNamedMemberCall;

template <auto Method, class I, class... P>
struct vxNamedMemberCall<Method, HRESULT (I::*)(P...)> {
    static HRESULT Call(I* member, P... p, IUnknown* /*named*/) { return (member->*Method)(p...); }
};
