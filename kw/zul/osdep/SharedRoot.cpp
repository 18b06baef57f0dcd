// The directories of the cross-process objects' files.
#include "kw/zul/osdep/SharedRoot.h"

#include <atomic>
#include <cstring>
#include <string>

namespace kw::zul::osdep {

namespace {

// Constant-initialised, so load-time users (the shared-memory guard mutex)
// see the defaults whatever the order of static initialisation.
constinit std::atomic<const char*> g_tempDirectory{"/tmp"};
constinit std::atomic<const char*> g_mutexDirectory{"/tmp/quorvel/"};

// A copy that lives to the end of the process, as the returned pointers must.
const char* Keep(const std::string& s) { return strdup(s.c_str()); }

}  // namespace

const char* GetSharedTempDirectory() { return g_tempDirectory.load(std::memory_order_acquire); }

const char* GetSharedMutexDirectory() { return g_mutexDirectory.load(std::memory_order_acquire); }

void RelocateSharedDirectoriesForTesting(const char* root) {
    const std::string base(root);
    g_mutexDirectory.store(Keep(base + "/quorvel/"), std::memory_order_release);
    g_tempDirectory.store(Keep(base), std::memory_order_release);
}

}  // namespace kw::zul::osdep
