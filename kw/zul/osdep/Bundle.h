// A framework or loadable bundle, opened by path or found beside the host
// executable, and the functions of its executable.
#pragma once

#include <cstdint>

#include "kw/zul/StringBase.h"

namespace kw::zul::osdep {

class BundleDirectory;

// The lines that Bundle's failures report with the source
// "kw/zul/osdep/Bundle".
inline constexpr int32_t kBundleFunctionNotFoundLine = 90;
inline constexpr int32_t kInvalidBundleLine = 93;
inline constexpr int32_t kEmptyBundleNameLine = 172;

// Holds a reference to a bundle, or none when the bundle could not be found
// (IsValid tells). Used by one thread at a time; copies share the bundle.
class Bundle {
public:
    // A name whose file name has no '.' gets ".bundle" appended. An absolute
    // name is opened as a directory; a relative one, or an absolute one that
    // cannot be opened, is looked up in the host executable's directory.
    // Failing both, the object holds no bundle; nothing is thrown for that.
    explicit Bundle(const String& name);
    // Shares the other's bundle.
    Bundle(const Bundle& other);
    Bundle& operator=(const Bundle&) = delete;
    // Releases the bundle when one is held.
    virtual ~Bundle();

    bool IsValid() const;
    // Valid and its executable loaded.
    bool IsExecutableLoaded() const;
    // The address of the executable's function of that name (the executable
    // is loaded on first use). When there is none: null with noThrow, else
    // CarbonError -1 "Unknown error code" (source "kw/zul/osdep/Bundle",
    // line 90). On an invalid bundle: null with noThrow, else
    // InvalidOperation (line 93).
    void* GetFunctionPointer(const String& name, bool noThrow);

    // name + ".bundle" when the file name of name contains no '.'; otherwise
    // name. An empty name throws InvalidArgument (line 172).
    static String DecorateName(const String& name);

private:
    BundleDirectory* bundle_ = nullptr;  // one reference, or null
};

}  // namespace kw::zul::osdep
