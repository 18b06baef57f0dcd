// The pattern of every traced call into a member item: one row type per
// member method names its signature text, its timing label, the call it
// makes, how the member is named ("plugin") and which in- and out-arguments
// the trace records show; one invoker runs any row. Records hold pointers
// only: the texts, and with them the member's provider lookup, are made only
// when tracing writes a record.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <tuple>
#include <type_traits>

#include "IvxItemUI.h"
#include "aggregate/CvxAggregateOwner.h"
#include "runtime/trace/Timing.h"
#include "runtime/trace/vxTracer.h"

class CvxAggregateItemUI;

// A text given as a template argument.
template <size_t N>
struct vxRowText {
    char text[N];
    constexpr vxRowText(const char (&s)[N]) { std::copy_n(s, N, text); }  // NOLINT
    constexpr bool Empty() const { return N <= 1; }
};

// How an argument's value is shown: S signed, U unsigned, E enumerated
// 32-bit value, P pointer, W wide string, G GUID.
enum class vxArgKind { S, U, E, P, W, G };

// An in-argument: parameter Index (after the member interface) shown as
// Kind. A vxCmdID or vxViewID parameter shows its GUID as G and its index
// as U.
template <vxRowText Name, size_t Index, vxArgKind Kind>
struct vxIn {};

// An out-argument: the value that the member stored through parameter Index.
template <vxRowText Name, size_t Index, vxArgKind Kind>
struct vxOut {};

template <class... A>
struct vxArgs {};

// How the trace names the member: kPrimary calls go to the primary only and
// name the interface without the aggregate; kAny calls can go to any member
// and name the interface with the aggregate; kMember calls name the member's
// IUnknown (the invoker's last argument) with the aggregate; kProvider names
// the provider passed as the first argument.
enum class vxPlugin { kPrimary, kAny, kMember, kProvider };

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

// Writes a 32-bit enumerated value as the stream writes an int.
void vxTraceInsertEnum32(std::ostream& out, const char* name, const void* value);

// One traced member call: Signature is the record's function text, Timing
// the label of the inactive timing scope around the call ("" for untimed
// calls), Call the function that calls the member (member interface first).
template <vxRowText Signature, vxRowText Timing, auto Call, vxPlugin Plugin, class In = vxArgs<>,
          class Out = vxArgs<>>
struct vxTracedRow {
    static constexpr const char* Function() { return Signature.text; }
    static constexpr bool kTimed = !Timing.Empty();
    static constexpr const char* TimingLabel() { return Timing.text; }
    static constexpr auto kCall = Call;
    static constexpr vxPlugin kPlugin = Plugin;
    using InArgs = In;
    using OutArgs = Out;
};

// Calls a member method as it stands.
template <auto Method, class = decltype(Method)>
struct vxMethodCall;

template <auto Method, class I, class... P>
struct vxMethodCall<Method, HRESULT (I::*)(P...)> {
    static HRESULT Call(I* member, P... p) { return (member->*Method)(p...); }
};

// What an invoker needs of the aggregate that calls.
struct vxTraceContext {
    CvxAggregateOwner* owner;
    const CvxAggregateItemUI* aggregate;
};

namespace vxTracedDetail {

template <class T>
struct IsIdRecord : std::bool_constant<std::is_same_v<T, vxCmdID> || std::is_same_v<T, vxViewID>> {
};

// The value an in-argument shows and its type.
template <vxArgKind Kind, class Param>
const void* InValue(const Param& p) {
    if constexpr (IsIdRecord<Param>::value) {
        if constexpr (Kind == vxArgKind::G) {
            if constexpr (std::is_same_v<Param, vxCmdID>) {
                return &p.cmdId;
            } else {
                return &p.viewId;
            }
        } else {
            return &p.index;
        }
    } else {
        return &p;
    }
}

template <vxArgKind Kind, class Value>
constexpr vxTraceInserter InserterFor() {
    if constexpr (Kind == vxArgKind::E) {
        static_assert(sizeof(Value) == 4 || IsIdRecord<Value>::value,
                      "enumerated values are 32-bit");
        return &vxTraceInsertEnum32;
    } else if constexpr (Kind == vxArgKind::G) {
        return &vxTraceInsert<GUID>;
    } else if constexpr (Kind == vxArgKind::W) {
        return &vxTraceInsert<const wchar_t*>;
    } else if constexpr (Kind == vxArgKind::U) {
        return &vxTraceInsert<uint32_t>;
    } else if constexpr (Kind == vxArgKind::S) {
        return &vxTraceInsert<int32_t>;
    } else {
        static_assert(std::is_pointer_v<Value>, "P shows pointers");
        return &vxTraceInsert<Value>;
    }
}

template <class Tuple, vxRowText Name, size_t Index, vxArgKind Kind>
vxTraceArgument Make(const Tuple& params, vxIn<Name, Index, Kind>) {
    using Param = std::remove_cvref_t<std::tuple_element_t<Index, Tuple>>;
    return {Name.text, InValue<Kind>(std::get<Index>(params)), InserterFor<Kind, Param>()};
}

template <class Tuple, vxRowText Name, size_t Index, vxArgKind Kind>
vxTraceArgument Make(const Tuple& params, vxOut<Name, Index, Kind>) {
    using Param = std::remove_cvref_t<std::tuple_element_t<Index, Tuple>>;
    static_assert(std::is_pointer_v<Param>, "out-arguments are read through pointers");
    using Value = std::remove_cv_t<std::remove_pointer_t<Param>>;
    return {Name.text, std::get<Index>(params), InserterFor<Kind, Value>()};
}

template <class Tuple, class... A>
std::array<vxTraceArgument, sizeof...(A)> MakeAll(const Tuple& params, vxArgs<A...>) {
    return {Make(params, A{})...};
}

template <class Plugin, class Tuple, class... A>
std::array<vxTraceArgument, sizeof...(A) + 1> MakeIn(const Plugin* plugin, const Tuple& params,
                                                     vxArgs<A...>) {
    return {vxTraceArg("plugin", plugin), Make(params, A{})...};
}

}  // namespace vxTracedDetail

// Runs a row: the entry record, the call with its exception guard and the
// exit record (vxTraceCall), inside the row's inactive timing scope.
template <class Row, class Fn = std::remove_cv_t<decltype(Row::kCall)>>
struct vxTraced;

template <class Row, class I, class... P>
struct vxTraced<Row, HRESULT (*)(I*, P...)> {
    static HRESULT Call(const vxTraceContext& context, I* member, P... p,
                        IUnknown* memberUnknown = nullptr) {
        const std::tuple<P&...> params{p...};
        IUnknown* const item =
            Row::kPlugin == vxPlugin::kMember ? memberUnknown : static_cast<IUnknown*>(member);
        auto body = [&] { return Row::kCall(member, p...); };
        if constexpr (Row::kPlugin == vxPlugin::kProvider) {
            const CvxProfileObject plugin{std::get<0>(params), context.owner};
            return Run(item, context,
                       vxTracedDetail::MakeIn(&plugin, params, typename Row::InArgs{}), params,
                       body);
        } else {
            const CvxProfileItem plugin{
                item, context.owner,
                Row::kPlugin == vxPlugin::kPrimary ? nullptr : context.aggregate};
            return Run(item, context,
                       vxTracedDetail::MakeIn(&plugin, params, typename Row::InArgs{}), params,
                       body);
        }
    }

private:
    template <class InArray, class Tuple, class Body>
    static HRESULT Run(IUnknown* item, const vxTraceContext& context, const InArray& in,
                       const Tuple& params, Body& body) {
        const auto out = vxTracedDetail::MakeAll(params, typename Row::OutArgs{});
        if constexpr (Row::kTimed) {
            CvxTimingScope scope(
                vxAggregateTimingGate(), Row::TimingLabel(), item,
                context.owner != nullptr ? context.owner->GetOwnerUnknown() : nullptr, "", false,
                0);
            const HRESULT hr = vxTraceCall(Row::Function(), in, out, body);
            scope.Stop(false);
            return hr;
        } else {
            return vxTraceCall(Row::Function(), in, out, body);
        }
    }
};
