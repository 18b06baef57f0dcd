// The private directory of the cross-process objects' files and its root.
#include "kw/zul/osdep/SharedRoot.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <cwchar>
#include <string>

#include "kw/zul/Exception.h"
#include "kw/zul/MessageException.h"
#include "kw/zul/osdep/CreateSharedUnixDir.h"
#include "kw/zul/osdep/IntegerToString.h"

namespace kw::zul::osdep {

namespace {

// Constant-initialised, so load-time users (the shared-memory guard mutex)
// see the default whatever the order of static initialisation.
constinit std::atomic<const char*> g_root{"/tmp"};

constexpr const char* kBadNameText =
    "A name of a shared object may not contain '/' or a null character, nor be \".\" or \"..\".";

}  // namespace

const char* GetSharedRoot() { return g_root.load(std::memory_order_acquire); }

AnsiString GetSharedDirectory() {
    return AnsiString(GetSharedRoot()) + "/quorvel-" +
           AnsiString(IntegerToString(static_cast<unsigned>(getuid()), 10)) + "/";
}

void RelocateSharedDirectoriesForTesting(const char* root) {
    // A copy that lives to the end of the process, as the returned pointer must.
    g_root.store(strdup(root), std::memory_order_release);
}

SharedDirectory::SharedDirectory() : path_(GetSharedDirectory()), fd_(CreateSharedUnixDir(path_)) {}

SharedDirectory::~SharedDirectory() { close(fd_); }

void CheckObjectName(const AnsiString& name, const char* source, int32_t line) {
    const char* text = name.c_str();
    const size_t length = name.length();
    if (std::strlen(text) != length || std::memchr(text, '/', length) != nullptr ||
        std::strcmp(text, ".") == 0 || std::strcmp(text, "..") == 0) {
        exception::Throw<exception::InvalidArgument2>(source, line, AnsiString(kBadNameText));
    }
}

void CheckObjectName(const String& name, const char* source, int32_t line) {
    const wchar_t* text = name.c_str();
    const size_t length = name.length();
    if (std::wcslen(text) != length || std::wmemchr(text, L'/', length) != nullptr ||
        std::wcscmp(text, L".") == 0 || std::wcscmp(text, L"..") == 0) {
        exception::Throw<exception::InvalidArgument2>(source, line, AnsiString(kBadNameText));
    }
}

}  // namespace kw::zul::osdep
