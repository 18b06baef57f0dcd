#!/usr/bin/env bash
# Checks the format of the sources, then builds and runs the whole test
# suite: a normal build (with the tests that build against an installed tree
# and as a subproject), an AddressSanitizer+UndefinedBehaviorSanitizer build,
# and a ThreadSanitizer build of the test programs labelled "threaded"; then
# builds the library and the benchmarks in Release (build only: the
# benchmarks are run by hand) and the fuzz configuration with clang (build
# only).
# Exits non-zero if any step fails. KW_JOBS sets the parallelism (default:
# the number of processors).
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh || exit 1

jobs=${KW_JOBS:-$(nproc)}
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
status=0
all_on=(-DKW_BUILD_TESTS=ON -DKW_BUILD_BENCH=ON -DKW_BUILD_EXAMPLES=ON -DKW_BUILD_FUZZ=ON
        -DKW_WERROR=ON)

targets=()  # what build() builds; empty for everything
build() {  # name, cmake arguments...
    local name=$1
    shift
    echo "=== $name build"
    cmake -S . -B "build/$name" -G Ninja "${all_on[@]}" "$@" >/dev/null &&
        cmake --build "build/$name" -j "$jobs" ${targets[@]+--target "${targets[@]}"}
}

run() {  # name, ctest arguments, cmake arguments...
    local name=$1 ctest_args=$2
    shift 2
    build "$name" "$@" &&
        ctest --test-dir "build/$name" -j "$jobs" --output-on-failure $ctest_args ||
        status=1
}

# The sources as clang-format (the project's .clang-format) writes them.
echo "=== format check"
git ls-files '*.c' '*.cpp' '*.h' | xargs clang-format --dry-run --Werror || status=1

# The consumer tests (install.*) run in the normal build only.
no_consumers=(-DKW_BUILD_CONSUMER_TESTS=OFF)
run normal "" -DCMAKE_BUILD_TYPE=RelWithDebInfo
run asan "" -DCMAKE_BUILD_TYPE=Debug -DKW_SANITIZE=address,undefined -DKW_BUILD_BENCH=OFF \
    "${no_consumers[@]}"
run tsan "-L threaded" -DCMAKE_BUILD_TYPE=Debug -DKW_SANITIZE=thread -DKW_TEST_LABEL=threaded \
    -DKW_BUILD_BENCH=OFF -DKW_BUILD_EXAMPLES=OFF -DKW_BUILD_FUZZ=OFF "${no_consumers[@]}"
targets=(vxOrv kw_benchmarks)
build release -DCMAKE_BUILD_TYPE=Release || status=1
targets=()
build clang -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=Debug \
    -DKW_FUZZ=ON -DKW_SANITIZE=address,undefined -DKW_BUILD_BENCH=OFF -DKW_BUILD_EXAMPLES=OFF ||
    status=1

if [ $status -ne 0 ]; then
    echo "test run FAILED"
fi
exit $status
