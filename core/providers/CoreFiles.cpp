// The core's file and path helpers, on the foundation's path, file and
// module functions.
#include "core/providers/CoreFiles.h"

#include <sys/stat.h>

#include <cwchar>

#include "kw/zul/Exception.h"
#include "kw/zul/Guid.h"
#include "kw/zul/osdep/AbsTimeToString.h"
#include "kw/zul/osdep/FindFiles.h"
#include "kw/zul/osdep/GetCurrentAbsTime.h"
#include "kw/zul/osdep/GetFileSize.h"
#include "kw/zul/osdep/_GetExeFullPath.h"
#include "kw/zul/osdep/path.h"
#include "runtime/com/TaskMemory.h"

namespace osdep = kw::zul::osdep;
using kw::zul::String;

void vxCombinePaths(String& path, const String& name) { path = osdep::CombinePaths(path, name); }

bool vxPathExists(const String& path) {
    // The foundation refuses relative paths with an exception; here they
    // simply name nothing (a cache directory under an unset HOME, say).
    if (!osdep::IsAbsolutePath(path)) {
        return false;
    }
    return osdep::IsDirectory(path) || osdep::FileExists(path);
}

void vxGetModuleDirectory(String& out, int32_t which) {
    out = osdep::GetModuleDirectory(which != 0);
}

void vxGetModulePath(String& out, int32_t which) { out = osdep::GetModuleFullPath(which != 0); }

HRESULT vxChmod(const String& path, mode_t mode) {
    try {
        const kw::zul::AnsiString narrow(path);
        return chmod(narrow.c_str(), mode) == 0 ? S_OK : E_FAIL;
    } catch (const kw::zul::exception::Exception&) {
        return E_FAIL;  // a path the locale's encoding cannot carry
    }
}

wchar_t* vxDuplicateString(const wchar_t* text) {
    if (text == nullptr) {
        return nullptr;
    }
    const size_t n = std::wcslen(text) + 1;
    if (n > UINT32_MAX / sizeof(wchar_t)) {
        return nullptr;
    }
    auto* copy = static_cast<wchar_t*>(kwTaskMemAlloc(static_cast<uint32_t>(n * sizeof(wchar_t))));
    if (copy != nullptr) {
        std::wmemcpy(copy, text, n);
    }
    return copy;
}

HRESULT vxDuplicateStringOut(const wchar_t* text, wchar_t** out) {
    if (text == nullptr || out == nullptr) {
        return E_POINTER;
    }
    *out = vxDuplicateString(text);
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

kw::zul::AbsTime vxGetFileModificationTime(const String& path) {
    return osdep::GetFileModificationTime(path);
}

void vxGetFileTime(const String& path, uint32_t, uint32_t, kw::zul::AbsTime* out) {
    if (out != nullptr) {
        *out = vxGetFileModificationTime(path);
    }
}

String vxGUIDToString(GUID id) {
    String text;
    kw::zul::Guid(id).ToString(text);
    return text;
}

GUID vxStringToGUIDBraced(const String& text) {
    const String braced = text.find(L'{') == String::npos ? String(L"{") + text + L"}" : text;
    try {
        return kw::zul::Guid(braced);
    } catch (const kw::zul::exception::Exception&) {
        return GUID_NULL;
    }
}

String vxGetDateSuffix() {
    return osdep::AbsTimeToString(osdep::GetCurrentAbsTime(), L"_%m%d%Y", L"", 0, 1, false, L"");
}

bool vxFindFilesWithExtension(const String& directory, const String& extension,
                              std::vector<String>* out) {
    std::vector<String> found = osdep::FindFiles(directory + L"*." + extension);
    const bool none = found.empty();
    if (out != nullptr) {
        *out = std::move(found);
    }
    return none;
}

vxScopedDirectory::vxScopedDirectory(const String& path)
    : previous_(osdep::SetCurrentDirectory(path)) {}

vxScopedDirectory::~vxScopedDirectory() {
    try {
        osdep::SetCurrentDirectory(previous_);
    } catch (const kw::zul::exception::Exception&) {
        // The previous directory is gone; staying where we are is all we can do.
    }
}

void vxGetParentDirectory(String& path) {
    String trimmed = path;
    if (trimmed.length() > 1 && trimmed[trimmed.length() - 1] == L'/') {
        trimmed = trimmed.substr(0, trimmed.length() - 1);
    }
    path = osdep::GetParentPath(trimmed);
    if (!path.empty()) {
        osdep::AddTrailingSlash(path);
    }
}

int64_t vxGetFileSize(const String& path) { return osdep::GetFileSize(path); }

String vxGetExtension(const String& path) {
    const String::size_type dot = path.rfind(L'.');
    return dot == String::npos ? String() : path.substr(dot + 1);
}

String vxGetArgumentAfter(const wchar_t* line, const wchar_t* marker) {
    if (line == nullptr) {
        return String();
    }
    const wchar_t* start = line;
    if (marker != nullptr) {
        start = std::wcsstr(line, marker);
        if (start == nullptr) {
            return String();
        }
        start += std::wcslen(marker);
    }
    if (*start == L'"') {
        ++start;
        const wchar_t* end = std::wcschr(start, L'"');
        return end == nullptr ? String(start) : String(start, end);
    }
    const wchar_t* end = std::wcschr(start, L' ');
    return end == nullptr ? String(start) : String(start, end);
}
