// What a fixture module knows of itself: the path of its own file, which the
// loader reports for any address inside the module, and that file's name.
#pragma once

#include <dlfcn.h>

#include <string>

namespace kwtest {

// The file the loader mapped address from; empty when it cannot tell.
inline std::string ModulePathOf(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
        return std::string();
    }
    return info.dli_fname;
}

// The last component of path.
inline std::string FileNameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace kwtest
