// Traced calls as table rows: one row type per traced function names its
// signature text, the call it makes, how the callee is named in the "plugin"
// entry and which in- and out-arguments the records show; one invoker,
// vxTraced, runs any row in the traced-call pattern of vxTraceCall.
//
// The invoker is inline and tests the level word before and after the call;
// the records are built only when they are written, in out-of-line steps that
// receive the arguments by value, so that with tracing off a traced call
// costs the two tests and the call.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <tuple>
#include <type_traits>

#include "runtime/trace/vxTracer.h"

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

// The argument index that stands for the callee itself, the call's first
// parameter; other indices count the parameters after it.
inline constexpr size_t vxSelf = static_cast<size_t>(-1);

// An in-argument: the value of parameter Index, shown as Kind. It may stand
// in the exit list too (a value passed in, shown after the call).
template <vxRowText Name, size_t Index, vxArgKind Kind>
struct vxIn {};

// An out-argument: the value that the callee stored through parameter Index.
template <vxRowText Name, size_t Index, vxArgKind Kind>
struct vxOut {};

template <class... A>
struct vxArgs {};

// What an argument of type Param shows as Kind: the parameter itself.
// Specialised for records of which a field is shown.
template <class Param, vxArgKind Kind, class Enable = void>
struct vxArgField {
    using Value = Param;
    static const void* Of(const Param& p) { return &p; }
};

// A row whose records have no "plugin" entry. A naming policy otherwise
// gives the Context its callers pass and
//   static Value Name(const Context&, I* callee, const std::tuple<P&...>&)
// for a Value that has a vxTraceValueWriter; it runs only when a record is
// written.
struct vxNoPlugin {
    struct Context {};
};

// The result entry of the exit record, and whether the call is guarded: an
// HRESULT call turns any exception into E_UNEXPECTED ("hr"); a bool call
// ("retval") lets it pass on, and then writes no exit record.
template <class R>
struct vxTracedResult;

template <>
struct vxTracedResult<HRESULT> {
    static constexpr const char* kName = "hr";
    static constexpr bool kGuarded = true;
};

template <>
struct vxTracedResult<bool> {
    static constexpr const char* kName = "retval";
    static constexpr bool kGuarded = false;
};

// One traced function: Signature is its records' function text, Call the
// function that makes the call (callee first), Plugin the naming policy.
template <vxRowText Signature, auto Call, class Plugin = vxNoPlugin, class In = vxArgs<>,
          class Out = vxArgs<>>
struct vxTracedRow {
    static constexpr const char* Function() { return Signature.text; }
    static constexpr auto kCall = Call;
    using Naming = Plugin;
    using InArgs = In;
    using OutArgs = Out;
};

// Calls a method as it stands.
template <auto Method, class = decltype(Method)>
struct vxMethodCall;

template <auto Method, class R, class I, class... P>
struct vxMethodCall<Method, R (I::*)(P...)> {
    static R Call(I* callee, P... p) { return (callee->*Method)(p...); }
};

namespace vxTracedDetail {

template <vxArgKind Kind, class Value>
constexpr vxTraceInserter InserterFor() {
    if constexpr (Kind == vxArgKind::E) {
        static_assert(sizeof(Value) == 4, "enumerated values are 32-bit");
        return &vxTraceInsertEnum32;
    } else if constexpr (Kind == vxArgKind::G) {
        static_assert(sizeof(Value) == sizeof(GUID), "G shows GUIDs");
        return &vxTraceInsert<GUID>;
    } else if constexpr (Kind == vxArgKind::W) {
        static_assert(std::is_same_v<std::remove_cv_t<std::remove_pointer_t<Value>>, wchar_t>,
                      "W shows wide strings");
        return &vxTraceInsert<const wchar_t*>;
    } else if constexpr (Kind == vxArgKind::U) {
        static_assert(sizeof(Value) == 4, "U shows 32-bit values");
        return &vxTraceInsert<uint32_t>;
    } else if constexpr (Kind == vxArgKind::S) {
        static_assert(sizeof(Value) == 4, "S shows 32-bit values");
        return &vxTraceInsert<int32_t>;
    } else {
        static_assert(std::is_pointer_v<Value>, "P shows pointers");
        return &vxTraceInsert<Value>;
    }
}

template <size_t Index, class I, class Tuple>
const auto& Param(I* const& callee, const Tuple& params) {
    if constexpr (Index == vxSelf) {
        return callee;
    } else {
        return std::get<Index>(params);
    }
}

template <class I, class Tuple, vxRowText Name, size_t Index, vxArgKind Kind>
vxTraceArgument Make(I* const& callee, const Tuple& params, vxIn<Name, Index, Kind>) {
    const auto& p = Param<Index>(callee, params);
    using Field = vxArgField<std::remove_cvref_t<decltype(p)>, Kind>;
    return {Name.text, Field::Of(p), InserterFor<Kind, typename Field::Value>()};
}

template <class I, class Tuple, vxRowText Name, size_t Index, vxArgKind Kind>
vxTraceArgument Make(I* const& callee, const Tuple& params, vxOut<Name, Index, Kind>) {
    const auto& p = Param<Index>(callee, params);
    using Pointer = std::remove_cvref_t<decltype(p)>;
    static_assert(std::is_pointer_v<Pointer>, "out-arguments are read through pointers");
    using Value = std::remove_cv_t<std::remove_pointer_t<Pointer>>;
    return {Name.text, p, InserterFor<Kind, Value>()};
}

// The in-arguments, after "plugin" when the row names its callee.
template <class Naming, class I, class Tuple, class... A>
void WriteEntry(bool caught, const char* function, const typename Naming::Context& context,
                I* const& callee, const Tuple& params, vxArgs<A...>) {
    auto write = [&](std::span<const vxTraceArgument> in) {
        if (caught) {
            vxTraceCaughtException(function, in);
        } else {
            vxTraceWriteEntry(function, in);
        }
    };
    if constexpr (std::is_same_v<Naming, vxNoPlugin>) {
        const std::array<vxTraceArgument, sizeof...(A)> in{Make(callee, params, A{})...};
        write(in);
    } else {
        const auto plugin = Naming::Name(context, callee, params);
        const std::array<vxTraceArgument, sizeof...(A) + 1> in{vxTraceArg("plugin", &plugin),
                                                               Make(callee, params, A{})...};
        write(in);
    }
}

template <class R, class I, class Tuple, class... A>
void WriteExit(const char* function, const R& result, I* const& callee, const Tuple& params,
               vxArgs<A...>) {
    const std::array<vxTraceArgument, sizeof...(A) + 1> out{
        vxTraceArg(vxTracedResult<R>::kName, &result), Make(callee, params, A{})...};
    vxTraceWrite(vxTracerX('<', kvxTraceRecordLevel, function, out));
}

}  // namespace vxTracedDetail

// Runs a row: the entry record, the call (guarded for an HRESULT) and the
// exit record, each record written only when the level word has
// kvxTraceCalls.
template <class Row, class Fn = std::remove_cv_t<decltype(Row::kCall)>>
struct vxTraced;

template <class Row, class R, class I, class... P>
struct vxTraced<Row, R (*)(I*, P...)> {
    using Context = typename Row::Naming::Context;
    using Result = vxTracedResult<R>;

    static R Call(const Context& context, I* callee, P... p) {
        if ((vxTraceLevelWord() & kvxTraceCalls) != 0) [[unlikely]] {
            Entry(false, context, callee, p...);
        }
        R result;
        if constexpr (Result::kGuarded) {
            try {
                result = Row::kCall(callee, p...);
            } catch (...) {
                Entry(true, context, callee, p...);
                result = E_UNEXPECTED;
            }
        } else {
            result = Row::kCall(callee, p...);
        }
        if ((vxTraceLevelWord() & kvxTraceCalls) != 0) [[unlikely]] {
            Exit(result, callee, p...);
        }
        return result;
    }

    static R Call(I* callee, P... p) requires std::is_empty_v<Context> {
        return Call(Context{}, callee, p...);
    }

private:
    // The entry record (caught: the steps of a caught exception, which may
    // write it late).
    [[gnu::noinline, gnu::cold]] static void Entry(bool caught, Context context, I* callee,
                                                   P... p) {
        vxTracedDetail::WriteEntry<typename Row::Naming>(caught, Row::Function(), context, callee,
                                                         std::tuple<P&...>{p...},
                                                         typename Row::InArgs{});
    }
    [[gnu::noinline, gnu::cold]] static void Exit(R result, I* callee, P... p) {
        vxTracedDetail::WriteExit(Row::Function(), result, callee, std::tuple<P&...>{p...},
                                  typename Row::OutArgs{});
    }
};
