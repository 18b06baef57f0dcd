// Bundles as directories with an Info.plist, their executables loaded with
// dlopen.
#include "kw/zul/osdep/BundleDirectory.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "kw/zul/Exception.h"
#include "kw/zul/osdep/_GetExeFullPath.h"
#include "kw/zul/osdep/path.h"

namespace kw::zul::osdep {

namespace {

constexpr const char* kInfoPlist = "/Contents/Info.plist";
constexpr const char* kExecutableDirectory = "/Contents/MacOS/";
constexpr std::string_view kExecutableKey = "<key>CFBundleExecutable</key>";
// An Info.plist is a few kilobytes; anything far larger is not one.
constexpr size_t kMaxInfoPlistBytes = 1 << 20;

bool IsDirectoryPath(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool ReadSmallFile(const std::string& path, std::string& contents) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd == -1) return false;
    char chunk[4096];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0 && contents.size() <= kMaxInfoPlistBytes) {
        contents.append(chunk, static_cast<size_t>(n));
    }
    close(fd);
    return n == 0;
}

// The text of a plist <string> with its five predefined entities resolved.
std::string DecodeXmlText(std::string_view text) {
    static constexpr struct {
        std::string_view entity;
        char c;
    } kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    for (size_t i = 0; i < text.size();) {
        bool replaced = false;
        for (const auto& e : kEntities) {
            if (text.substr(i, e.entity.size()) == e.entity) {
                out.push_back(e.c);
                i += e.entity.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) out.push_back(text[i++]);
    }
    return out;
}

// The executable's file name from the bundle's Info.plist; empty when the
// file or the key is missing, or when the name would leave Contents/MacOS.
std::string ExecutableName(const std::string& bundle) {
    std::string plist;
    if (!ReadSmallFile(bundle + kInfoPlist, plist)) return {};
    size_t at = plist.find(kExecutableKey);
    if (at == std::string::npos) return {};
    at = plist.find_first_not_of(" \t\r\n", at + kExecutableKey.size());
    constexpr std::string_view kOpen = "<string>", kClose = "</string>";
    if (at == std::string::npos || plist.compare(at, kOpen.size(), kOpen) != 0) return {};
    at += kOpen.size();
    size_t end = plist.find(kClose, at);
    if (end == std::string::npos) return {};
    std::string name = DecodeXmlText(std::string_view(plist).substr(at, end - at));
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        return {};
    }
    return name;
}

}  // namespace

BundleDirectory::BundleDirectory(const AnsiString& path) : path_(path) {}

BundleDirectory* BundleDirectory::Create(const AnsiString& directory) {
    if (directory.empty() || directory[0] != '/' || !IsDirectoryPath(directory.c_str())) {
        return nullptr;
    }
    return new BundleDirectory(directory);
}

namespace {

// The main bundle's directory, found once per process: the executable does
// not move while it runs. Empty when it cannot be found, and then no
// resource is found either.
const AnsiString& MainBundleDirectory() {
    static const AnsiString directory = []() -> AnsiString {
        try {
            return AnsiString(GetParentPath(GetExeFullPath()));
        } catch (const exception::Exception&) {
            return AnsiString();
        }
    }();
    return directory;
}

}  // namespace

BundleDirectory* BundleDirectory::CreateFromMainBundleResource(const AnsiString& name) {
    if (name.empty()) return nullptr;
    const AnsiString& mainBundle = MainBundleDirectory();
    if (mainBundle.empty()) return nullptr;
    return Create(CombinePaths(mainBundle, name));
}

void BundleDirectory::Retain() { references_.fetch_add(1, std::memory_order_relaxed); }

void BundleDirectory::Release() {
    if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

bool BundleDirectory::IsExecutableLoaded() const {
    ScopedCriticalSection hold(lock_);
    return executable_ != nullptr;
}

bool BundleDirectory::LoadExecutable() {
    ScopedCriticalSection hold(lock_);
    if (executable_ != nullptr) return true;
    std::string bundle(path_.c_str(), path_.length());
    std::string name = ExecutableName(bundle);
    if (name.empty()) return false;
    // Local binding: two bundles may well define the same entry points.
    executable_ = dlopen((bundle + kExecutableDirectory + name).c_str(), RTLD_NOW | RTLD_LOCAL);
    return executable_ != nullptr;
}

void* BundleDirectory::GetFunctionPointer(const AnsiString& name) {
    if (!LoadExecutable()) return nullptr;
    void* executable;
    {
        ScopedCriticalSection hold(lock_);
        executable = executable_;
    }
    return dlsym(executable, name.c_str());
}

}  // namespace kw::zul::osdep
