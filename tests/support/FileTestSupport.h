// Helpers for tests of files and paths: the library's wide paths from and to
// plain text, and small raw file operations that do not go through the code
// under test.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>

#include "TestSupport.h"
#include "kw/zul/StringBase.h"

namespace kwtest {

// Text as the library's wide string (the locale's encoding, UTF-8 in tests).
kw::zul::String Wide(const std::string& text);
// A wide string as text in the locale's encoding.
std::string Text(const kw::zul::String& text);

// stem followed by n in decimal, as names of numbered files. Built by
// appending: g++ 12 at -O3 misreads "x" + std::to_string(n) as an
// overlapping copy (-Wrestrict).
inline std::string Numbered(const std::string& stem, long long n) {
    std::string name = stem;
    name += std::to_string(n);
    return name;
}

// Writes content to path, replacing the file; throws std::runtime_error.
void WriteFile(const std::string& path, const std::string& content);
// The content of path; throws std::runtime_error when it cannot be read.
std::string ReadFile(const std::string& path);
// Whether something (a link counts, dangling or not) exists at path.
bool Exists(const std::string& path);
// The permission bits (07777) of what path names, links followed; -1 when
// it cannot be examined.
int Mode(const std::string& path);

// Sets the process's file-creation mask for one scope.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask);
    ~ScopedUmask();
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t previous_;
};

// A test with a fresh directory: P (name) is a path in it, W (name) the same
// path as the library's wide string.
class TempDirTest : public ::testing::Test {
protected:
    std::string P(const std::string& name) const { return dir_.File(name); }
    kw::zul::String W(const std::string& name) const { return Wide(P(name)); }

    TempDir dir_;
};

}  // namespace kwtest
