// Call tracing, call-site part: the trace records that traced calls build on
// the stack, the argument entries with their inserters, and the traced-call
// pattern that wraps a call into an entry record, an exception handler and
// an exit record.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <span>
#include <type_traits>

#include "runtime/trace/TraceOutput.h"
#include "vxTypes.h"

namespace Tessel {

// An object that can write itself as narrow text.
class IStringObjectA {
public:
    // Writes the text into destination, cut to size - 1 characters and
    // terminated; returns destination.
    virtual char* ToString(char* destination, uint32_t size) const = 0;

protected:
    ~IStringObjectA() = default;
};

}  // namespace Tessel

// Writes "name=value " for the value at value, or "name=(NULL) " when value
// is null.
using vxTraceInserter = void (*)(std::ostream& out, const char* name, const void* value);

// One argument of a trace record; value points to the caller's variable and
// is read only when the record is written.
struct vxTraceArgument {
    const char* name;
    const void* value;
    vxTraceInserter insert;
};

// A trace record: '>' when a call starts, '<' when it ends. The level is 16
// in every record the system builds; writing does not read it.
class vxTracer : public Tessel::IStringObjectA {
public:
    char tag;
    uint32_t level;
    const char* function;  // the traced method's full signature text
    uint32_t argumentCount;
    const vxTraceArgument* arguments;

protected:
    vxTracer(char t, uint32_t l, const char* f, std::span<const vxTraceArgument> args)
        : tag(t),
          level(l),
          function(f),
          argumentCount(static_cast<uint32_t>(args.size())),
          arguments(args.data()) {}
    ~vxTracer() = default;
};

// "Func: <function>".
class vxTracer0 : public vxTracer {
public:
    vxTracer0(char t, uint32_t l, const char* f) : vxTracer(t, l, f, {}) {}
    char* ToString(char* destination, uint32_t size) const override;
};

// "Func: <function> Args: <entry>..." (" Args: " also without entries). The
// entries must outlive the record.
class vxTracerX : public vxTracer {
public:
    vxTracerX(char t, uint32_t l, const char* f, std::span<const vxTraceArgument> args)
        : vxTracer(t, l, f, args) {}
    char* ToString(char* destination, uint32_t size) const override;
};

// The level of every record the system builds.
inline constexpr uint32_t kvxTraceRecordLevel = 16;

// Writes the record's text (cut to 1023 characters) with its tag and a
// thread-and-time line.
void vxTraceWrite(const vxTracer& record);

// How a value of type T is written in an argument entry. Specialised for the
// value kinds of the system; the core and the aggregate add their provider
// and member-item texts.
template <class T, class Enable = void>
struct vxTraceValueWriter;

template <>
struct vxTraceValueWriter<int32_t> {
    static void Write(std::ostream& out, int32_t value);
};

template <>
struct vxTraceValueWriter<uint32_t> {
    static void Write(std::ostream& out, uint32_t value);
};

template <>
struct vxTraceValueWriter<bool> {
    static void Write(std::ostream& out, bool value);
};

template <>
struct vxTraceValueWriter<GUID> {
    static void Write(std::ostream& out, const GUID& value);
};

// A wide string held through a pointer to it: the text in the locale's narrow
// encoding, "(NULL)" for a null string.
template <>
struct vxTraceValueWriter<const wchar_t*> {
    static void Write(std::ostream& out, const wchar_t* value);
};

template <>
struct vxTraceValueWriter<wchar_t*> : vxTraceValueWriter<const wchar_t*> {};

// Enumerations as the stream writes an int (unsigned in hexadecimal or octal).
void vxTraceWriteEnum(std::ostream& out, int value);

template <class E>
struct vxTraceValueWriter<E, std::enable_if_t<std::is_enum_v<E>>> {
    static void Write(std::ostream& out, E value) {
        vxTraceWriteEnum(out, static_cast<int>(value));
    }
};

// Writes a 32-bit enumerated value as the stream writes an int.
void vxTraceInsertEnum32(std::ostream& out, const char* name, const void* value);

// Other pointers (interface pointers, out-parameters) as untyped pointers.
void vxTraceWritePointer(std::ostream& out, const void* value);

template <class P>
struct vxTraceValueWriter<P*, std::enable_if_t<!std::is_same_v<std::remove_cv_t<P>, wchar_t>>> {
    static void Write(std::ostream& out, const P* value) {
        vxTraceWritePointer(out, static_cast<const void*>(value));
    }
};

// The name and the "=" or "=(NULL)" framing shared by every inserter.
bool vxTraceBeginEntry(std::ostream& out, const char* name, const void* value);
void vxTraceEndEntry(std::ostream& out);

template <class T>
void vxTraceInsert(std::ostream& out, const char* name, const void* value) {
    if (vxTraceBeginEntry(out, name, value)) {
        vxTraceValueWriter<T>::Write(out, *static_cast<const T*>(value));
        vxTraceEndEntry(out);
    }
}

// An argument entry for the variable at value (null allowed).
template <class T>
vxTraceArgument vxTraceArg(const char* name, const T* value) {
    return {name, value, &vxTraceInsert<T>};
}

// The parts of the traced-call pattern that do not depend on the call, out of
// line so that a call site with tracing off keeps only its level tests. Each
// builds its record when it writes one.
void vxTraceWriteEntry(const char* function, std::span<const vxTraceArgument> inArguments);
void vxTraceCaughtException(const char* function, std::span<const vxTraceArgument> inArguments);
void vxTraceWriteExit(const char* function, HRESULT hr,
                      std::span<const vxTraceArgument> outArguments);

// The traced-call pattern around call, a callable returning HRESULT: the
// entry record (tag '>', the in-arguments) when the level has
// kvxTraceCalls; the call, where any exception becomes E_UNEXPECTED and, with
// kvxTraceExceptions, is reported as "Caught unexpected exception!" (after a
// late entry record when none was written); then the exit record (tag '<',
// "hr" and the out-arguments, read after the call) when the level has
// kvxTraceCalls. Returns the call's result. With tracing off it costs the two
// tests of the level word. Traced functions of the system are rows of
// runtime/trace/TracedRow.h, which run this pattern with their records built
// only when written.
template <class Call>
HRESULT vxTraceCall(const char* function, std::span<const vxTraceArgument> inArguments,
                    std::span<const vxTraceArgument> outArguments, Call&& call) {
    if ((vxTraceLevelWord() & kvxTraceCalls) != 0) [[unlikely]] {
        vxTraceWriteEntry(function, inArguments);
    }
    HRESULT hr = E_UNEXPECTED;
    try {
        hr = call();
    } catch (...) {
        vxTraceCaughtException(function, inArguments);
        hr = E_UNEXPECTED;
    }
    if ((vxTraceLevelWord() & kvxTraceCalls) != 0) [[unlikely]] {
        vxTraceWriteExit(function, hr, outArguments);
    }
    return hr;
}
