// The paths of the host executable (from /proc/self/exe) and of the library
// that contains this code (from the dynamic loader).
#include "kw/zul/osdep/_GetExeFullPath.h"

#include <dlfcn.h>
#include <link.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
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

// The real file of the object that contains this function: the loader names
// it as it found it (perhaps relative to a directory that is no longer
// current), so the name is resolved here; the main program is named by the
// kernel.
String ThisLibraryPath() {
    Dl_info info{};
    struct link_map* map = nullptr;
    if (dladdr1(reinterpret_cast<void*>(&ThisLibraryPath), &info, reinterpret_cast<void**>(&map),
                RTLD_DL_LINKMAP) == 0 ||
        info.dli_fname == nullptr) {
        const char* text = dlerror();
        throw PosixError(AnsiString(text ? text : "dladdr found no object for this code"), 0);
    }
    if (map == nullptr || map->l_name == nullptr || map->l_name[0] == '\0') {
        return String(ReadExecutableLink());
    }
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

String GetModuleDirectory(bool ofThisLibrary) {
    return ofThisLibrary ? DirectoryOf(ThisLibraryPath()) : GetExeDirectory();
}

}  // namespace kw::zul::osdep
