// Call tracing, process-wide part: the trace switches, the initialisation,
// the writer that serialises trace lines across threads and processes, and
// the outputs (trace file with its disk-space guard, standard error, standard
// output). Tracing starts switched off; only the environment switch
// (TraceEnvironment.h) turns it on. The traced call sites test the level word
// and write nothing while it is 0.
//
// Lock order: the trace lock (around the initialisation hook and the
// initialisation) before the trace mutex (around every write).
#pragma once

#include <atomic>
#include <cstdint>

// Bits of the trace level word.
inline constexpr uint32_t kvxTraceCalls = 0x10;      // entry and exit records of traced calls
inline constexpr uint32_t kvxTraceExceptions = 0x1;  // exceptions caught by traced calls

// Values of the output mask, combinable.
inline constexpr uint32_t kvxTraceToFile = 1;
inline constexpr uint32_t kvxTraceToStdout = 2;
inline constexpr uint32_t kvxTraceToStderr = 4;

// The name of the trace mutex and of the trace file inside the trace
// directory.
inline constexpr const char* kvxTraceName = "vxOrvTrace.log";

// The line that ends the trace file when the disk-space guard stops it.
inline constexpr const char* kvxTraceDiskAbortLine =
    "** Available disk space is below the desired threshold. Aborting tracing. **";

namespace vx_trace_detail {
// The trace level word; changed by vxTraceInit and vxTraceShutdown only.
extern std::atomic<uint32_t> gLevel;
}  // namespace vx_trace_detail

// The level word as it stands: what traced call sites test around a call.
// Inline and without ordering, as the level is only a switch: a call that
// races with vxTraceInit may see either value.
inline uint32_t vxTraceLevelWord() noexcept {
    return vx_trace_detail::gLevel.load(std::memory_order_relaxed);
}

// The level word, after running the initialisation hook (once, under the
// trace lock) when a hook is set and the trace mutex does not exist yet.
uint32_t vxGetTraceLevel();

// Sets level, output mask and disk threshold (minimum free bytes in the trace
// directory; 0 switches the guard off) on every call. The first call also
// creates the trace mutex and, when the mask selects the file and a directory
// is given, sets the trace path to directory + "/" + kvxTraceName. A
// directory or path too long for the trace buffers (255 bytes), or an empty
// directory, leaves the path empty: file output then stays off, never going
// to a shortened name; the other outputs work as selected.
void vxTraceInit(uint32_t level, uint32_t mask, const wchar_t* directory, int32_t threshold);

// Closes the trace file and deletes the trace mutex. No traced call may be
// writing at the same time.
void vxTraceShutdown();

// Writes "<tag> <text>" (cut to 2047 characters) and, when asked, the line
// "  Thread = 0x<id>, Time = <yyyymmdd hhmmss.mmm>" to the selected outputs,
// holding the trace mutex. Does nothing before the trace mutex exists.
void vxTraceWrite(char tag, const char* text, bool withThreadAndTime);

// Sends one line to the outputs the mask selects: the trace file (opened in
// append mode when first needed, guarded by the disk threshold), then
// standard error, then standard output. Failures are ignored; a file that
// cannot be opened is tried again with the next line. Called with the trace
// mutex held when other threads may write.
void vxTraceOutput(const char* line);

// The free bytes (for an unprivileged user) of the file system holding
// directory, at most 2147483647; -1 when it cannot be queried.
int32_t vxTraceFreeDiskSpace(const char* directory);
