// The test suite's main: every test process runs under a known locale and
// with its own HOME, so nothing depends on the machine's state.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <clocale>
#include <memory>

#include "TestSupport.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    setenv("LC_ALL", "C.UTF-8", 1);
    setlocale(LC_ALL, "C.UTF-8");
    auto home = std::make_unique<kwtest::TempDir>();
    setenv("HOME", home->path().c_str(), 1);
    int rc = RUN_ALL_TESTS();
    return rc;
}
