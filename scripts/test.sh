#!/usr/bin/env bash
# Builds and runs the whole test suite three ways: a normal build, an
# AddressSanitizer+UndefinedBehaviorSanitizer build, and a ThreadSanitizer
# build of the tests labelled "threaded". Exits non-zero if any run fails.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh || exit 1

jobs=$(nproc)
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
status=0

run() {  # name, ctest arguments, cmake arguments...
    local name=$1 ctest_args=$2
    shift 2
    echo "=== $name build"
    cmake -S . -B "build/$name" -G Ninja "$@" >/dev/null &&
        cmake --build "build/$name" -j "$jobs" &&
        ctest --test-dir "build/$name" -j "$jobs" --output-on-failure $ctest_args ||
        status=1
}

run normal "" -DCMAKE_BUILD_TYPE=RelWithDebInfo
run asan "" -DCMAKE_BUILD_TYPE=Debug -DKW_SANITIZE=address,undefined -DKW_BUILD_BENCH=OFF
run tsan "-L threaded" -DCMAKE_BUILD_TYPE=Debug -DKW_SANITIZE=thread -DKW_BUILD_BENCH=OFF

if [ $status -ne 0 ]; then
    echo "test run FAILED"
fi
exit $status
