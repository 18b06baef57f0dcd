// Running out of memory on purpose: a cap on the process's address space, for
// tests (inside a death-test child) of what code does when the heap fails.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>

namespace kwtest {

// Whether this build's sanitizers reserve address space of their own, which
// a cap would take from them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kAddressSpaceReserved = true;
#else
inline constexpr bool kAddressSpaceReserved = false;
#endif

// Caps the process's address space at its present size plus room bytes, so
// that larger allocations fail; false when the cap could not be set.
inline bool LimitAddressSpace(size_t room) {
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) {
        return false;
    }
    unsigned long pages = 0;
    const bool read = std::fscanf(f, "%lu", &pages) == 1;
    std::fclose(f);
    const rlimit limit{pages * static_cast<unsigned long>(sysconf(_SC_PAGESIZE)) + room,
                       RLIM_INFINITY};
    return read && setrlimit(RLIMIT_AS, &limit) == 0;
}

}  // namespace kwtest
