// Small helpers shared by the test suite: temporary directories, fixture
// paths and poison values for out-parameters.
#pragma once

#include <cstdint>
#include <string>

namespace kwtest {

// A fresh directory under $TMPDIR (or /tmp), removed with its contents
// (without following symbolic links) when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + name
    std::string File(const std::string& name) const;

private:
    std::string path_;
};

// Full path of a fixture module or program built by tests/fixtures.
std::string FixturePath(const std::string& name);

// Removes a directory tree without following symbolic links; missing is fine.
void RemoveTree(const std::string& path);

// A value to put into out-parameters before a call, so a test sees exactly
// what a failing call wrote.
template <class T>
T* Poison() {
    return reinterpret_cast<T*>(static_cast<uintptr_t>(0xdeadbeefdeadbeefULL));
}

}  // namespace kwtest
