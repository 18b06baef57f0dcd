// The shell-style pattern search, on the system's glob.
#include "kw/zul/osdep/FindFiles.h"

#include <glob.h>

#include "kw/zul/Exception.h"
#include "kw/zul/osdep/OSException.h"

namespace kw::zul::osdep {

namespace {

// Releases the matcher's result on every way out.
class GlobResult {
public:
    GlobResult() = default;
    ~GlobResult() { globfree(&result_); }
    GlobResult(const GlobResult&) = delete;
    GlobResult& operator=(const GlobResult&) = delete;
    glob_t* get() { return &result_; }

private:
    // Zeroed so that the count and path list are defined before glob fills them.
    glob_t result_{};
};

}  // namespace

std::vector<String> FindFiles(const String& pattern, const FindFilesAllocator&) {
    AnsiString narrow(pattern);
    GlobResult matches;
    const int rc = glob(narrow.c_str(), 0, nullptr, matches.get());
    std::vector<String> paths;
    // Tested before rc because glob reports "no match" as a non-zero code too, and that must give
    // an empty vector instead of an exception.
    if (matches.get()->gl_pathc == 0) return paths;
    if (rc != 0) exception::Throw<PosixError>("kw/zul/osdep/FindFiles", 278);

    paths.reserve(matches.get()->gl_pathc);
    for (size_t i = 0; i < matches.get()->gl_pathc; ++i) {
        // Each path is converted into a String of its own, since matches frees glob's strings on
        // return.
        paths.emplace_back(matches.get()->gl_pathv[i]);
    }
    return paths;
}

String EscapeFindFilesPattern(const String& text) {
    String escaped;
    for (uint32_t i = 0; i < text.length(); ++i) {
        const wchar_t c = text[i];
        // The backslash is itself the escape character, so it needs escaping too. "a[1]" becomes
        // "a\[1]"; the "]" is ordinary without an open bracket.
        if (c == L'*' || c == L'?' || c == L'[' || c == L'\\') escaped.push_back(L'\\');
        escaped.push_back(c);
    }
    return escaped;
}

}  // namespace kw::zul::osdep
