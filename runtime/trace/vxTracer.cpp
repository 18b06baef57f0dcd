// Call tracing, call-site part: record texts, argument inserters and the
// non-template steps of the traced-call pattern.
#include "runtime/trace/vxTracer.h"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "kw/zul/Guid.h"
#include "kw/zul/StringBase.h"

namespace {

// Turns a traced call's function text and arguments into record lines and hands them to the trace
// writer. A record holds pointers to the caller's variables, so its text is made in ToString at
// the moment of writing: the function first, then the arguments through their inserters, cut to a
// stack buffer that goes out with a thread-and-time line. The entry and exit steps build one
// record each. The exception step adds a late entry record when call tracing is off, then its own
// notice.
constexpr uint32_t kRecordBufferSize = 1024;
constexpr const char* kCaughtLine = "Caught unexpected exception!";

char* CopyCut(const std::string& text, char* destination, uint32_t size) {
    // Without this test, size - 1 would wrap to 4294967295 for a size of 0 and the copy would run
    // past the destination.
    if (size == 0) {
        return destination;
    }
    const size_t n = std::min<size_t>(text.size(), size - 1);
    std::memcpy(destination, text.data(), n);
    destination[n] = 0;
    return destination;
}

void WriteFunction(std::ostream& out, const char* function) {
    out << "Func: " << (function != nullptr ? function : "");
}

}  // namespace

char* vxTracer0::ToString(char* destination, uint32_t size) const {
    std::ostringstream text;
    WriteFunction(text, function);
    return CopyCut(text.str(), destination, size);
}

char* vxTracerX::ToString(char* destination, uint32_t size) const {
    std::ostringstream text;
    WriteFunction(text, function);
    text << " Args: ";
    for (uint32_t i = 0; i < argumentCount; ++i) {
        // No separator is added here, since an entry brings its own trailing space: two arguments
        // give "Func: f Args: a=1 b=(NULL) ".
        arguments[i].insert(text, arguments[i].name, arguments[i].value);
    }
    return CopyCut(text.str(), destination, size);
}

void vxTraceWrite(const vxTracer& record) {
    char buffer[kRecordBufferSize];
    record.ToString(buffer, sizeof buffer);
    vxTraceWrite(record.tag, buffer, true);
}

bool vxTraceBeginEntry(std::ostream& out, const char* name, const void* value) {
    out << (name != nullptr ? name : "");
    if (value == nullptr) {
        // The trailing space is part of this text because vxTraceInsert skips vxTraceEndEntry when
        // the result is false.
        out << "=(NULL) ";
        return false;
    }
    out << '=';
    return true;
}

void vxTraceEndEntry(std::ostream& out) { out << ' '; }

void vxTraceValueWriter<int32_t>::Write(std::ostream& out, int32_t value) { out << value; }

void vxTraceValueWriter<uint32_t>::Write(std::ostream& out, uint32_t value) { out << value; }

void vxTraceValueWriter<bool>::Write(std::ostream& out, bool value) { out << value; }

void vxTraceValueWriter<GUID>::Write(std::ostream& out, const GUID& value) {
    kw::zul::String text;
    kw::zul::Guid(value).ToString(text);
    out << kw::zul::AnsiString(text).c_str();
}

void vxTraceValueWriter<const wchar_t*>::Write(std::ostream& out, const wchar_t* value) {
    if (value == nullptr) {
        out << "(NULL)";
        return;
    }
    out << kw::zul::AnsiString(kw::zul::String(value)).c_str();
}

void vxTraceWriteEnum(std::ostream& out, int value) { out << value; }

void vxTraceWritePointer(std::ostream& out, const void* value) { out << value; }

void vxTraceInsertEnum32(std::ostream& out, const char* name, const void* value) {
    if (vxTraceBeginEntry(out, name, value)) {
        vxTraceWriteEnum(out, static_cast<int>(*static_cast<const uint32_t*>(value)));
        vxTraceEndEntry(out);
    }
}

void vxTraceWriteEntry(const char* function, std::span<const vxTraceArgument> inArguments) {
    vxTraceWrite(vxTracerX('>', kvxTraceRecordLevel, function, inArguments));
}

void vxTraceCaughtException(const char* function, std::span<const vxTraceArgument> inArguments) {
    // Comes before the read of the word because it may run the initialisation hook, and what the
    // hook stores in the level must be seen there.
    const uint32_t level = vxGetTraceLevel();
    const uint32_t word = vxTraceLevelWord();
    // At level 0x1 the late entry record precedes the notice; at 0x11 the entry was already
    // written before the call, so the notice follows alone.
    if ((level & kvxTraceCalls) == 0 && (word & kvxTraceExceptions) != 0) {
        vxTraceWriteEntry(function, inArguments);
    }
    if ((word & kvxTraceExceptions) != 0) {
        vxTraceWrite(' ', kCaughtLine, false);
    }
}

void vxTraceWriteExit(const char* function, HRESULT hr,
                      std::span<const vxTraceArgument> outArguments) {
    std::vector<vxTraceArgument> arguments;
    arguments.reserve(outArguments.size() + 1);
    // The entry points at the by-value parameter, which lives until this function returns and so
    // outlasts the write below.
    arguments.push_back(vxTraceArg("hr", &hr));
    arguments.insert(arguments.end(), outArguments.begin(), outArguments.end());
    vxTraceWrite(vxTracerX('<', kvxTraceRecordLevel, function, arguments));
}
