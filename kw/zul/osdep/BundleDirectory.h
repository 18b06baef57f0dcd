// This platform's stand-in for bundle services: a bundle is a directory
// "X.framework" or "X.bundle" whose "Contents/Info.plist" names its
// executable under the key "CFBundleExecutable"; the executable, a shared
// library, lies in "Contents/MacOS/" and is loaded with dlopen when its
// first function is asked for. The main bundle of a plain executable is the
// executable's directory.
#pragma once

#include <atomic>

#include "kw/zul/StringBase.h"
#include "kw/zul/osdep/CriticalSection.h"

namespace kw::zul::osdep {

// A reference-counted bundle. Create and the lookup return a bundle with one
// reference, or null when there is none; Retain and Release manage it, and
// the last Release frees it.
//
// Once loaded, an executable stays loaded for the life of the process, even
// after the last reference goes: code from it (a provider's objects, say)
// may still be running or referenced.
class BundleDirectory {
public:
    // The bundle at an absolute directory path; null when the path does not
    // name a directory.
    static BundleDirectory* Create(const AnsiString& directory);
    // The bundle named by a resource of the main bundle: the name looked up in
    // the host executable's directory; null when nothing is found there.
    static BundleDirectory* CreateFromMainBundleResource(const AnsiString& name);

    void Retain();
    void Release();

    bool IsExecutableLoaded() const;
    // The address of the executable's function of that name, loading the
    // executable first if need be; null when the bundle names no executable,
    // it cannot be loaded or it has no such function.
    void* GetFunctionPointer(const AnsiString& name);

private:
    explicit BundleDirectory(const AnsiString& path);
    ~BundleDirectory() = default;
    BundleDirectory(const BundleDirectory&) = delete;
    BundleDirectory& operator=(const BundleDirectory&) = delete;

    bool LoadExecutable();

    const AnsiString path_;
    std::atomic<int32_t> references_{1};
    mutable CriticalSection lock_;
    void* executable_ = nullptr;  // (lock_) the dlopen handle once loaded
};

}  // namespace kw::zul::osdep
