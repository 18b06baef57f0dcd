// Helpers shared by the test suite.
#include "TestSupport.h"

#include <ftw.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace kwtest {

// Creates uniquely named temporary directories, removes them as whole trees, and builds fixture
// paths.
TempDir::TempDir() {
    const char* base = getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/kwtest.XXXXXX";
    // mkdtemp fills in the X characters in place, so templ then holds the real name.
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed for " + templ);
    path_ = templ;
}

TempDir::~TempDir() { RemoveTree(path_); }

std::string TempDir::File(const std::string& name) const { return path_ + "/" + name; }

std::string FixturePath(const std::string& name) {
    return std::string(KW_FIXTURE_DIR) + "/" + name;
}

void RemoveTree(const std::string& path) {
    // FTW_DEPTH visits contents before their directory, because remove deletes only empty
    // directories.
    nftw(
        path.c_str(),
        [](const char* p, const struct stat*, int, struct FTW*) {
            ::remove(p);  // best effort: keep walking past what cannot go
            return 0;
        },
        16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace kwtest
