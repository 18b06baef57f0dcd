// The switch that turns call tracing on from outside the program: the
// environment variable VXORV_TRACE=level[,mask[,directory[,threshold]]],
// read once per process when the first core is made. Unset or empty, it
// leaves tracing off; a value it cannot read leaves tracing off and says so
// in one line on standard error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/trace/TraceOutput.h"

// The variable's name.
inline constexpr const char* kvxTraceVariable = "VXORV_TRACE";

// What a value of the variable asks vxTraceInit for.
struct vxTraceSettings {
    uint32_t level = 0;                // bits kvxTraceCalls and kvxTraceExceptions
    uint32_t mask = kvxTraceToStderr;  // kvxTraceTo... values together, 1 to 7
    std::string directory;             // narrow text; needed when mask has kvxTraceToFile
    int32_t threshold = 0;             // minimum free bytes there; 0: no guard

    bool operator==(const vxTraceSettings&) const = default;
};

// Reads a non-empty value. Numbers are decimal or, after "0x", hexadecimal.
// Fields may not be empty; the directory cannot hold a comma. On failure
// returns false and sets why to what is wrong with the value, leaving
// settings as they were.
bool vxParseTraceSettings(std::string_view text, vxTraceSettings& settings, std::string& why);

// The first call reads the variable and, when it is set to a readable
// value, calls vxTraceInit with it; later calls do nothing. Thread-safe.
void vxTraceInitFromEnvironment();

// The work of vxTraceInitFromEnvironment for one value (null: unset), each
// time it is called; for tests.
void vxTraceInitFromValue(const char* value);
