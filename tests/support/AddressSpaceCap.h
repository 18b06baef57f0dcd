// Caps the test process's address space for the failure paths of allocation:
// a request larger than the room left then fails as it would on a machine
// out of memory.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>

namespace kwtest {

// While it lives, the address space is limited to what the process uses now
// plus room bytes; the limit before is restored when it goes. The sanitizers'
// allocators reserve address space of their own and abort on refused
// requests, so tests that use this belong to the plain build only.
class AddressSpaceCap {
public:
    explicit AddressSpaceCap(size_t room = size_t{256} << 20) {
        getrlimit(RLIMIT_AS, &saved_);
        long pages = 0;
        if (FILE* f = std::fopen("/proc/self/statm", "r"); f != nullptr) {
            if (std::fscanf(f, "%ld", &pages) != 1) {
                pages = 0;
            }
            std::fclose(f);
        }
        rlimit cap = saved_;
        cap.rlim_cur =
            static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + room;
        setrlimit(RLIMIT_AS, &cap);
    }
    ~AddressSpaceCap() { setrlimit(RLIMIT_AS, &saved_); }
    AddressSpaceCap(const AddressSpaceCap&) = delete;
    AddressSpaceCap& operator=(const AddressSpaceCap&) = delete;

private:
    rlimit saved_{};
};

}  // namespace kwtest
