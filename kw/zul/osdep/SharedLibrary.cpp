// Code modules loaded by name: bundles first, then plain shared libraries.
#include "kw/zul/osdep/SharedLibrary.h"

#include <dlfcn.h>

#include <memory>
#include <utility>

#include "kw/zul/Exception.h"
#include "kw/zul/osdep/Bundle.h"
#include "kw/zul/osdep/OSException.h"
#include "kw/zul/osdep/path.h"

namespace kw::zul::osdep {

namespace {

// Loads a code module by path and looks up function addresses in it, keeping either an owned
// Bundle or a dlopen handle behind one untyped pointer. A flag beside the pointer tells which kind
// it is, and unloading, the loaded check and symbol lookup branch on it, so the two must change
// together. Loading tries the bundle names first and falls back to dlopen. A load that finds
// nothing leaves the pointer null, and the failure surfaces at the next symbol lookup, as null or
// an exception.
constexpr const char* kSource = "kw/zul/osdep/SharedLibrary";

// The loader's last error text; dlerror has none when nothing failed since
// it was last asked.
AnsiString LoaderErrorText() {
    // Asked once and kept, because dlerror clears its text when read and a second call would
    // return null.
    const char* text = dlerror();
    return AnsiString(text ? text : "the dynamic loader reported no error");
}

[[noreturn]] void ThrowLoaderError(int32_t line) {
    PosixError error(LoaderErrorText(), 0);
    error.SetLocation(kSource, line);
    throw error;
}

// Whether the Load rules decorate this path (its file name has no '.').
bool IsUndecorated(const String& path) {
    return !path.empty() && GetFileName(path).find(L'.', 0) == npos;
}

// The library an undecorated path names.
String LibraryName(const String& path) {
    String file = String(kPlatformLibraryDecoration.prefix) + GetFileName(path) +
                  String(kPlatformLibraryDecoration.suffix);
    return CombinePaths(GetParentPath(path), file);
}

}  // namespace

SharedLibrary::SharedLibrary() = default;

SharedLibrary::SharedLibrary(const String& path, bool unloadOnDestroy, bool flag)
    : unloadOnDestroy_(unloadOnDestroy), flag_(flag), requestedPath_(path) {
    Load();
}

SharedLibrary::SharedLibrary(const AnsiString& path, bool unloadOnDestroy, bool flag)
    : SharedLibrary(String(path), unloadOnDestroy, flag) {}

SharedLibrary::SharedLibrary(const SharedLibrary& other)
    : loadedPath_(other.loadedPath_),
      unloadOnDestroy_(other.unloadOnDestroy_),
      flag_(other.flag_),
      requestedPath_(other.requestedPath_),
      handleIsBundle_(other.handleIsBundle_) {
    // The copy takes a handle of its own by running the load rules again on the requested path, so
    // each object releases only what it loaded.
    if (other.handle_ != nullptr) Load();
}

SharedLibrary& SharedLibrary::operator=(const SharedLibrary& other) {
    // Copying comes first, so an exception from it leaves this object unchanged. On
    // self-assignment the module is loaded again before the old handle is released.
    SharedLibrary copy(other);
    Swap(copy);
    return *this;
}

SharedLibrary::~SharedLibrary() {
    // The qualified call names the version that runs: overrides in derived classes are already out
    // of reach in a destructor.
    if (unloadOnDestroy_) SharedLibrary::Unload();
}

void SharedLibrary::Unload() {
    if (handle_ == nullptr) return;
    if (handleIsBundle_) {
        delete static_cast<Bundle*>(handle_);
    } else {
        dlclose(handle_);
    }
    // handleIsBundle_ keeps its value, so a lookup after unloading still reports the error of the
    // kind last loaded.
    handle_ = nullptr;
}

void SharedLibrary::Load() {
    // A second load would drop the handle that is held without releasing it.
    if (requestedPath_.empty() || handle_ != nullptr) return;

    // A decorated path is the same text under both bundle rules, and a
    // second look at it would find what the first found.
    const bool undecorated = IsUndecorated(requestedPath_);
    if (LoadBundle(undecorated ? requestedPath_ + String(L".framework") : requestedPath_)) return;
    if (undecorated && LoadBundle(requestedPath_ + String(L".bundle"))) return;

    String name = undecorated ? LibraryName(requestedPath_) : requestedPath_;
    AnsiString narrow(name);
    handle_ = dlopen(narrow.c_str(), RTLD_NOW);
    if (handle_ != nullptr) {
        handleIsBundle_ = false;  // never read this handle as a Bundle
        loadedPath_ = name;
        loadError_.erase();
    } else {
        loadError_ = LoaderErrorText();
    }
}

bool SharedLibrary::LoadBundle(const String& name) {
    std::unique_ptr<Bundle> bundle(new Bundle(name));
    if (!bundle->IsValid()) return false;
    handle_ = bundle.release();
    handleIsBundle_ = true;
    loadedPath_ = name;
    loadError_.erase();
    return true;
}

void SharedLibrary::Load(const String& name) {
    // Tests the path, not the handle: after Unload this overload still throws, and only Load
    // without a name loads again. After a failed first load the path is empty, so another name may
    // be tried.
    if (!loadedPath_.empty())
        exception::Throw<exception::InvalidOperation>(kSource, kAlreadyLoadedLine);
    requestedPath_ = DecorateName(name);
    Load();
}

void SharedLibrary::Swap(SharedLibrary& other) {
    loadedPath_.swap(other.loadedPath_);
    std::swap(handle_, other.handle_);
    std::swap(unloadOnDestroy_, other.unloadOnDestroy_);
    std::swap(flag_, other.flag_);
    requestedPath_.swap(other.requestedPath_);
    std::swap(handleIsBundle_, other.handleIsBundle_);
    loadError_.swap(other.loadError_);
}

String SharedLibrary::DecorateName(const String& name) { return name; }

bool SharedLibrary::IsLoaded() const {
    if (handle_ == nullptr) return false;
    return !handleIsBundle_ || static_cast<const Bundle*>(handle_)->IsValid();
}

void* SharedLibrary::GetSymbol(const String& name, bool noThrow) {
    const SymbolLines lines{kSymbolNotFoundLine, kNoBundleSymbolLine, kNoLibrarySymbolLine};
    if (!IsLoadedHandle(noThrow, lines)) return nullptr;
    if (handleIsBundle_) return static_cast<Bundle*>(handle_)->GetFunctionPointer(name, noThrow);
    AnsiString narrow(name);
    return LibrarySymbol(narrow.c_str(), noThrow, lines);
}

void* SharedLibrary::GetSymbol(const char* name, bool noThrow) {
    const SymbolLines lines{kNarrowSymbolNotFoundLine, kNarrowNoBundleSymbolLine,
                            kNarrowNoLibrarySymbolLine};
    // A null name is looked up as an empty one, so neither branch below reads through null.
    if (name == nullptr) name = "";
    if (!IsLoadedHandle(noThrow, lines)) return nullptr;
    if (handleIsBundle_) {
        return static_cast<Bundle*>(handle_)->GetFunctionPointer(String(name), noThrow);
    }
    return LibrarySymbol(name, noThrow, lines);
}

bool SharedLibrary::IsLoadedHandle(bool noThrow, const SymbolLines& lines) const {
    if (handle_ != nullptr) return true;
    if (noThrow) return false;
    if (handleIsBundle_) exception::Throw<CarbonError>(kSource, lines.noBundle, -1);
    ThrowLoaderError(lines.noLibrary);
}

void* SharedLibrary::LibrarySymbol(const char* name, bool noThrow, const SymbolLines& lines) {
    dlerror();  // so that the text reported is this lookup's
    void* symbol = dlsym(handle_, name);
    // A symbol whose address really is null also counts as not found; dlerror then has no text and
    // the fallback wording is thrown.
    if (symbol == nullptr && !noThrow) ThrowLoaderError(lines.lookupFailed);
    return symbol;
}

}  // namespace kw::zul::osdep
