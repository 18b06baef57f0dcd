// Moves the files of the process's cross-process objects (named mutexes'
// lock files, semaphore keys, shared memory) into a temporary directory of
// the test process, so that tests which create them by the way never touch
// the machine-wide directories. Tests that meet a peer process must instead
// agree on a root with it.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "TestSupport.h"
#include "kw/zul/osdep/SharedRoot.h"

namespace kwtest {

class PrivateSharedRoot : public ::testing::Environment {
public:
    void SetUp() override {
        root_ = std::make_unique<TempDir>();
        kw::zul::osdep::RelocateSharedDirectoriesForTesting(root_->path().c_str());
    }

private:
    std::unique_ptr<TempDir> root_;
};

// Registers the environment; call once per test program, at namespace scope:
//   const auto* const kRoot = kwtest::UsePrivateSharedRoot();
inline ::testing::Environment* UsePrivateSharedRoot() {
    return ::testing::AddGlobalTestEnvironment(new PrivateSharedRoot);
}

}  // namespace kwtest
