// A framework or loadable bundle and the functions of its executable.
#include "kw/zul/osdep/Bundle.h"

#include "kw/zul/Exception.h"
#include "kw/zul/osdep/BundleDirectory.h"
#include "kw/zul/osdep/OSException.h"
#include "kw/zul/osdep/path.h"

namespace kw::zul::osdep {

namespace {

constexpr const char* kSource = "kw/zul/osdep/Bundle";

// The text in the narrow form the bundle layer takes; false when it cannot
// be converted, which fails the step that needed it.
bool ToPlatformText(const String& path, AnsiString& narrow) {
    try {
        narrow = AnsiString(path);
        return true;
    } catch (const exception::Exception&) {
        return false;
    }
}

}  // namespace

Bundle::Bundle(const String& name) {
    const String decorated = name.empty() ? name : DecorateName(name);
    AnsiString narrow;
    if (!ToPlatformText(decorated, narrow)) return;
    // The main bundle's resource of an absolute name is that same path
    // (CombinePaths keeps it), so an absolute name is looked at once.
    if (IsAbsolutePath(decorated)) {
        bundle_ = BundleDirectory::Create(narrow);
    } else {
        bundle_ = BundleDirectory::CreateFromMainBundleResource(narrow);
    }
}

Bundle::Bundle(const Bundle& other) : bundle_(other.bundle_) {
    if (bundle_ != nullptr) bundle_->Retain();
}

Bundle::~Bundle() {
    if (bundle_ != nullptr) bundle_->Release();
}

bool Bundle::IsValid() const { return bundle_ != nullptr; }

bool Bundle::IsExecutableLoaded() const { return IsValid() && bundle_->IsExecutableLoaded(); }

void* Bundle::GetFunctionPointer(const String& name, bool noThrow) {
    if (!IsValid()) {
        if (noThrow) return nullptr;
        exception::Throw<exception::InvalidOperation>(kSource, kInvalidBundleLine);
    }
    void* function = nullptr;
    AnsiString narrow;
    if (ToPlatformText(name, narrow)) function = bundle_->GetFunctionPointer(narrow);
    if (function == nullptr && !noThrow)
        exception::Throw<CarbonError>(kSource, kBundleFunctionNotFoundLine, -1);
    return function;
}

String Bundle::DecorateName(const String& name) {
    if (name.empty()) exception::Throw<exception::InvalidArgument>(kSource, kEmptyBundleNameLine);
    if (GetFileName(name).find(L'.', 0) != npos) return name;
    return name + String(L".bundle");
}

}  // namespace kw::zul::osdep
