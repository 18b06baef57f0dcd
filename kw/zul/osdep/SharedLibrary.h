// A code module loaded by name: a framework or loadable bundle, or a plain
// shared library opened with dlopen, and the functions found in it.
#pragma once

#include <cstdint>

#include "kw/zul/StringBase.h"

namespace kw::zul::osdep {

// The decoration of a plain library name on this platform: "foo" is looked
// for as "libfoo.so".
struct LibraryDecoration {
    const wchar_t* prefix;
    const wchar_t* suffix;
};
inline constexpr LibraryDecoration kPlatformLibraryDecoration{L"lib", L".so"};

// The lines that SharedLibrary's failures report with the source
// "kw/zul/osdep/SharedLibrary": a symbol not found, and a lookup without a
// handle (after a bundle, or otherwise), by form of the name; a second load.
inline constexpr int32_t kSymbolNotFoundLine = 737;
inline constexpr int32_t kNoBundleSymbolLine = 726;
inline constexpr int32_t kNoLibrarySymbolLine = 724;
inline constexpr int32_t kNarrowSymbolNotFoundLine = 711;
inline constexpr int32_t kNarrowNoBundleSymbolLine = 700;
inline constexpr int32_t kNarrowNoLibrarySymbolLine = 698;
inline constexpr int32_t kAlreadyLoadedLine = 755;

// Unloaded (no handle) or loaded: a dlopen handle, or a Bundle that the
// object owns. Used by one thread at a time.
class SharedLibrary {
public:
    // Nothing requested, nothing loaded.
    SharedLibrary();
    // Stores the path as the requested one and calls Load; a module that
    // cannot be found leaves the object unloaded without throwing. The flag
    // is kept, copied and swapped, and read by nothing.
    explicit SharedLibrary(const String& path, bool unloadOnDestroy = true, bool flag = false);
    explicit SharedLibrary(const AnsiString& path, bool unloadOnDestroy = true, bool flag = false);
    // Copies the paths and flags and loads the module again when other holds
    // it loaded.
    SharedLibrary(const SharedLibrary& other);
    // Copy and swap: this object's former module is unloaded when its
    // unloadOnDestroy is true.
    SharedLibrary& operator=(const SharedLibrary& other);
    // Unload when unloadOnDestroy is true.
    virtual ~SharedLibrary();

    // Drops the handle: deletes the bundle or closes the dlopen handle. The
    // paths stay, so Load can load the module again.
    virtual void Unload();
    // Loads the requested path unless it is empty or a module is loaded.
    // A path whose file name has no '.' is tried as path + ".framework",
    // path + ".bundle" and then as the library kPlatformLibraryDecoration
    // makes of it (/x/foo gives /x/libfoo.so); any other path is tried as a
    // bundle and then with dlopen unchanged. The loaded path becomes the name
    // that loaded. Never throws for a module that cannot be found.
    virtual void Load();
    // Requests DecorateName (name) and calls Load. Throws InvalidOperation
    // (source "kw/zul/osdep/SharedLibrary", line 755) when a module has
    // already loaded (the loaded path is not empty).
    void Load(const String& name);

    void Swap(SharedLibrary& other);

    // Returns the name unchanged.
    static String DecorateName(const String& name);

    // false without a handle; for a bundle, whether it holds a bundle.
    bool IsLoaded() const;

    // The address of the named function. When it cannot be found: null with
    // noThrow, else CarbonError -1 "Unknown error code" for a bundle, and
    // PosixError with the loader's text and code 0 for a library (source
    // "kw/zul/osdep/SharedLibrary"; lines 737 wide, 711 narrow; without a
    // handle 726 and 700 for a bundle, 724 and 698 otherwise).
    void* GetSymbol(const String& name, bool noThrow);
    void* GetSymbol(const char* name, bool noThrow);

    // The path that loaded ("" until a load succeeds) and the one asked for.
    const String& GetLoadedPath() const { return loadedPath_; }
    // Why the last load found no module: the dynamic loader's text for the
    // last name it tried ("" once a module has loaded, or before any load).
    const AnsiString& GetLoadError() const { return loadError_; }
    const String& GetRequestedPath() const { return requestedPath_; }

private:
    // Which lines a failed lookup reports, by form of the name.
    struct SymbolLines {
        int32_t lookupFailed;
        int32_t noBundle;
        int32_t noLibrary;
    };
    // Takes the bundle of that name as the handle when it is valid.
    bool LoadBundle(const String& name);
    // True with a handle; without one, false with noThrow, else throws.
    bool IsLoadedHandle(bool noThrow, const SymbolLines& lines) const;
    // dlsym in the dlopen handle.
    void* LibrarySymbol(const char* name, bool noThrow, const SymbolLines& lines);

    String loadedPath_;
    void* handle_ = nullptr;  // a dlopen handle, or an owned Bundle* when handleIsBundle_
    bool unloadOnDestroy_ = true;
    bool flag_ = false;
    String requestedPath_;
    bool handleIsBundle_ = false;
    AnsiString loadError_;
};

}  // namespace kw::zul::osdep
