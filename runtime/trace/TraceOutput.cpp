// Call tracing, process-wide part: switches, initialisation, the serialised
// writer and the outputs with the disk-space guard.
#include "runtime/trace/TraceOutput.h"

#include <sys/statvfs.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "kw/zul/StringBase.h"
#include "kw/zul/osdep/AbsTimeToString.h"
#include "kw/zul/osdep/GetCurrentAbsTime.h"
#include "kw/zul/osdep/ThreadId.h"
#include "runtime/sync/CkwCS.h"
#include "runtime/sync/CkwMutex.h"
#include "runtime/trace/TraceTesting.h"

// Read without a lock at every traced call site.
constinit std::atomic<uint32_t> vx_trace_detail::gLevel{0};

namespace {

using vx_trace_detail::gLevel;

constexpr size_t kPathBufferSize = 256;
constexpr size_t kLineBufferSize = 2048;

constinit std::atomic<uint32_t> g_mask{kvxTraceToStderr};
constinit std::atomic<int32_t> g_threshold{0};

// Exists from the first vxTraceInit to vxTraceShutdown; every write holds it.
constinit std::atomic<Tessel::CkwMutex*> g_mutex{nullptr};

// Guarded by the trace mutex (vxTraceOutput's callers hold it).
constinit FILE* g_file = nullptr;
constinit bool g_abort = false;  // set once the disk guard stopped the file; never cleared

// Set by the first vxTraceInit, under the trace lock, before the outputs use them.
constinit char g_directory[kPathBufferSize] = {};
constinit char g_path[kPathBufferSize] = {};

// Changed only by the test seams; read at every write and level query.
using FreeSpaceQuery = int32_t (*)(const char*);
constinit std::atomic<void (*)()> g_hook{nullptr};
constinit std::atomic<FreeSpaceQuery> g_freeSpace{vxTraceFreeDiskSpace};

// Guards the initialisation hook and the initialisation; built at load and
// destroyed at exit.
Tessel::CkwCS g_traceLock;

std::string Narrow(const kw::zul::String& text) { return kw::zul::AnsiString(text).c_str(); }

// Sets the trace directory (with a trailing separator) and the trace path,
// or leaves both empty when either would not fit its buffer.
void SetTracePath(const wchar_t* directory) {
    std::string dir = Narrow(kw::zul::String(directory));
    if (dir.empty()) {
        return;
    }
    if (dir.back() != '/' && dir.back() != '\\') {
        dir += '/';
    }
    const std::string path = dir + kvxTraceName;
    if (path.size() >= kPathBufferSize) {
        return;
    }
    std::memcpy(g_directory, dir.c_str(), dir.size() + 1);
    std::memcpy(g_path, path.c_str(), path.size() + 1);
}

bool BelowThreshold() {
    const int32_t threshold = g_threshold.load(std::memory_order_relaxed);
    return threshold != 0 && g_freeSpace.load()(g_directory) < threshold;
}

void WriteLine(FILE* out, const char* line) {
    std::fputs(line, out);
    std::fputc('\n', out);
    std::fflush(out);
}

void OutputToFile(const char* line) {
    if (g_file == nullptr && !g_abort) {
        if (BelowThreshold()) {
            g_abort = true;
        } else if (g_path[0] != 0) {
            g_file = std::fopen(g_path, "a");
        }
    }
    if (g_file == nullptr) {
        return;
    }
    if (BelowThreshold()) {
        line = kvxTraceDiskAbortLine;
        g_abort = true;
    }
    WriteLine(g_file, line);
    if (g_abort) {
        std::fclose(g_file);
        g_file = nullptr;
    }
}

// "  Thread = 0x<id>, Time = <date> <time>" for the calling thread and now.
void FormatThreadAndTime(char* buffer, size_t size) {
    kw::zul::String id;
    kw::zul::osdep::ThreadIdToString(id, kw::zul::osdep::GetCurrentThreadId());
    const kw::zul::String time = kw::zul::osdep::AbsTimeToString(
        kw::zul::osdep::GetCurrentAbsTime(), L"%Y%m%d", L"%H%M%S", 3, 1, false, nullptr);
    std::snprintf(buffer, size, "  Thread = 0x%s, Time = %s", Narrow(id).c_str(),
                  Narrow(time).c_str());
}

}  // namespace

uint32_t vxGetTraceLevel() {
    if (g_mutex.load(std::memory_order_acquire) == nullptr && g_hook.load() != nullptr) {
        Tessel::CkwLock lock(&g_traceLock);
        void (*hook)() = g_hook.load();
        if (g_mutex.load(std::memory_order_acquire) == nullptr && hook != nullptr) {
            hook();
        }
    }
    return vxTraceLevelWord();
}

void vxTraceInit(uint32_t level, uint32_t mask, const wchar_t* directory, int32_t threshold) {
    gLevel.store(level, std::memory_order_relaxed);
    g_mask.store(mask, std::memory_order_relaxed);
    g_threshold.store(threshold, std::memory_order_relaxed);

    Tessel::CkwLock lock(&g_traceLock);
    if (g_mutex.load(std::memory_order_acquire) != nullptr) {
        return;
    }
    const std::wstring name(kvxTraceName, kvxTraceName + std::strlen(kvxTraceName));
    auto* mutex = new Tessel::CkwMutex(name.c_str(), false);
    if ((mask & kvxTraceToFile) != 0 && g_path[0] == 0 && directory != nullptr) {
        SetTracePath(directory);
    }
    g_mutex.store(mutex, std::memory_order_release);
}

void vxTraceShutdown() {
    Tessel::CkwLock lock(&g_traceLock);
    Tessel::CkwMutex* mutex = g_mutex.load(std::memory_order_acquire);
    if (mutex == nullptr) {
        return;
    }
    {
        Tessel::CkwLock writers(mutex);
        if (g_file != nullptr) {
            std::fclose(g_file);
            g_file = nullptr;
        }
        g_mutex.store(nullptr, std::memory_order_release);
    }
    delete mutex;
}

void vxTraceWrite(char tag, const char* text, bool withThreadAndTime) {
    Tessel::CkwMutex* mutex = g_mutex.load(std::memory_order_acquire);
    if (mutex == nullptr) {
        return;
    }
    Tessel::CkwLock lock(mutex);
    char buffer[kLineBufferSize];
    std::snprintf(buffer, sizeof buffer, "%c %s", tag, text != nullptr ? text : "");
    vxTraceOutput(buffer);
    if (withThreadAndTime) {
        FormatThreadAndTime(buffer, sizeof buffer);
        vxTraceOutput(buffer);
    }
}

void vxTraceOutput(const char* line) {
    const uint32_t mask = g_mask.load(std::memory_order_relaxed);
    if ((mask & kvxTraceToFile) != 0) {
        OutputToFile(line);
    }
    if ((mask & kvxTraceToStderr) != 0) {
        WriteLine(stderr, line);
    }
    if ((mask & kvxTraceToStdout) != 0) {
        WriteLine(stdout, line);
    }
}

int32_t vxTraceFreeDiskSpace(const char* directory) {
    struct statvfs info {};
    if (directory == nullptr || ::statvfs(directory, &info) != 0) {
        return -1;
    }
    // f_frsize is the unit of the block counts; f_bavail leaves out the
    // blocks reserved for the superuser, which a trace cannot rely on.
    uint64_t bytes = 0;
    if (__builtin_mul_overflow(static_cast<uint64_t>(info.f_frsize),
                               static_cast<uint64_t>(info.f_bavail), &bytes) ||
        bytes > INT32_MAX) {
        return INT32_MAX;
    }
    return static_cast<int32_t>(bytes);
}

void vxTraceTestReset() {
    vxTraceShutdown();
    Tessel::CkwLock lock(&g_traceLock);
    gLevel.store(0, std::memory_order_relaxed);
    g_mask.store(kvxTraceToStderr, std::memory_order_relaxed);
    g_threshold.store(0, std::memory_order_relaxed);
    g_abort = false;
    g_directory[0] = 0;
    g_path[0] = 0;
    g_hook.store(nullptr);
    g_freeSpace.store(vxTraceFreeDiskSpace);
}

void vxTraceTestSetInitHook(void (*hook)()) { g_hook.store(hook); }

void vxTraceTestSetFreeDiskSpace(int32_t (*query)(const char* directory)) {
    g_freeSpace.store(query != nullptr ? query : vxTraceFreeDiskSpace);
}

const char* vxTraceTestPath() { return g_path; }

bool vxTraceTestGuardTripped() { return g_abort; }
