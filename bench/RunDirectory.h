// A fresh directory under /tmp for one benchmark run, removed at exit.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace kwbench {

// Made on first use from a function-local static, so it is removed after the
// exit handlers of objects registered later (which run earlier) have cleaned
// up inside it.
class RunDirectory {
public:
    RunDirectory() {
        char templ[] = "/tmp/kwbench.XXXXXX";
        if (!mkdtemp(templ)) abort();
        path_ = templ;
    }
    ~RunDirectory() { std::filesystem::remove_all(path_); }
    RunDirectory(const RunDirectory&) = delete;
    RunDirectory& operator=(const RunDirectory&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace kwbench
