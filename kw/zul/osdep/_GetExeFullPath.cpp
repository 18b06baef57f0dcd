// The paths of the host executable (from /proc/self/exe) and of the library
// that contains this code (from the dynamic loader).
#include "kw/zul/osdep/_GetExeFullPath.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "kw/zul/Exception.h"
#include "kw/zul/osdep/OSException.h"
#include "kw/zul/osdep/path.h"

namespace kw::zul::osdep {

namespace {

AnsiString ReadExecutableLink() {
    std::vector<char> buffer(256);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) exception::Throw<PosixError>("kw/zul/osdep/_GetExeFullPath", 91);
        if (static_cast<size_t>(n) < buffer.size()) {
            return AnsiString(buffer.data(), static_cast<uint32_t>(n));
        }
        buffer.resize(buffer.size() * 2);
    }
}

// The file mapped at address, as the kernel names it (absolute, links
// resolved); empty when the mappings cannot be read.
std::string MappedFileAt(const void* address) {
    std::ifstream maps("/proc/self/maps");
    const auto where = reinterpret_cast<uintptr_t>(address);
    std::string line;
    while (std::getline(maps, line)) {
        // start-end perms offset dev inode [path]
        char* rest = nullptr;
        const uintptr_t start = std::strtoull(line.c_str(), &rest, 16);
        if (rest == nullptr || *rest != '-') continue;
        const uintptr_t end = std::strtoull(rest + 1, nullptr, 16);
        if (where < start || where >= end) continue;
        const size_t slash = line.find('/');
        return slash == std::string::npos ? std::string() : line.substr(slash);
    }
    return {};
}

// The real file of the object that contains this function. The loader names
// it as it was opened, perhaps relative to a directory that is no longer
// current or through a link, so the kernel's name of the mapping is taken.
String ThisLibraryPath() {
    const void* self = reinterpret_cast<const void*>(&ThisLibraryPath);
    Dl_info info{};
    if (dladdr(self, &info) == 0 || info.dli_fname == nullptr) {
        const char* text = dlerror();
        throw PosixError(AnsiString(text ? text : "dladdr found no object for this code"), 0);
    }
    std::string mapped = MappedFileAt(self);
    if (!mapped.empty()) return String(mapped.c_str());
    std::unique_ptr<char, decltype(&free)> real(realpath(info.dli_fname, nullptr), &free);
    return String(real ? real.get() : info.dli_fname);
}

String DirectoryOf(const String& file) {
    String directory = MakeAbsolutePath(GetParentPath(file));
    AddTrailingSlash(directory);
    return directory;
}

}  // namespace

String GetExeFullPath() { return String(ReadExecutableLink()); }

String GetExeName() { return GetFileName(GetExeFullPath()); }

String GetExeDirectory() { return DirectoryOf(GetExeFullPath()); }

String GetModuleName(bool ofThisLibrary) {
    if (!ofThisLibrary) return GetExeName();
    String name = GetFileName(ThisLibraryPath());
    if (name.length() >= 3 && name[0] == L'l' && name[1] == L'i' && name[2] == L'b') {
        name = name.substr(3, npos);
    }
    uint32_t dot = name.rfind(L'.', npos);
    return dot == npos ? name : name.substr(0, dot);
}

String GetModuleFullPath(bool ofThisLibrary) {
    return ofThisLibrary ? ThisLibraryPath() : GetExeFullPath();
}

String GetModuleDirectory(bool ofThisLibrary) {
    return ofThisLibrary ? DirectoryOf(ThisLibraryPath()) : GetExeDirectory();
}

}  // namespace kw::zul::osdep
