#!/usr/bin/env bash
# Builds and runs programs that use vxOrv the way integrators do, each in a
# temporary directory that is removed afterwards.
#
#   run-consumers.sh installed <build-dir> <flags> <source-dir>  installs the
#       built tree into a temporary prefix, checks that it holds the library,
#       the public headers and the package files only, and builds against that
#       prefix alone: a C++ host through find_package, a C host through
#       pkg-config (both checking that vxOrvVersion.h gives the package's
#       version), a C provider-style module with the C++ program that
#       loads it, and examples/ as a project of its own, whose host runs its
#       two provider modules on the installed library.
#   run-consumers.sh subproject <source-dir> <flags> <build-type>  builds a
#       parent project that adds the source tree with add_subdirectory.
#
# flags (possibly empty) go to every compile and link, so that consumers of
# a sanitizer build carry the same runtime. CMAKE, CC and CXX name the tools.
set -euo pipefail
mode=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/vxorv-consumers.XXXXXX")
trap 'rm -rf "$work"' EXIT
cmake=${CMAKE:-cmake}
jobs=${KW_CONSUMER_JOBS:-4}

configure() {  # source dir, build dir, cmake arguments...
    local src=$1 dir=$2
    shift 2
    "$cmake" -S "$src" -B "$dir" -G Ninja --no-warn-unused-cli -DCMAKE_C_COMPILER="${CC:-cc}" \
        -DCMAKE_CXX_COMPILER="${CXX:-c++}" -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
        -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_MODULE_LINKER_FLAGS="$flags" \
        -DCMAKE_SHARED_LINKER_FLAGS="$flags" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF "$@" >/dev/null
    "$cmake" --build "$dir" -j "$jobs"
}

expect_done() {  # program and arguments: its output must end with "done"
    local out
    out=$("$@")
    printf '%s\n' "$out"
    [ "$(printf '%s\n' "$out" | tail -n 1)" = done ]
}

# The program must have loaded libvxOrv.so from the given directory.
expect_library_from() {  # directory, program
    local found
    found=$(ldd "$2" | sed -n 's/^[[:space:]]*libvxOrv\.so => \(.*\) (0x.*$/\1/p')
    [ -n "$found" ] && [ "$(realpath "$found")" = "$(realpath "$1/libvxOrv.so")" ] || {
        echo "UNEXPECTED: $2 does not load libvxOrv.so from $1"
        ldd "$2"
        return 1
    }
}

case $mode in
installed)
    build=$2
    flags=$3
    prefix=$work/prefix
    source=$4
    "$cmake" --install "$build" --prefix "$prefix" >/dev/null
    libdir=$(dirname "$(find "$prefix" -name libvxOrv.so)")

    echo "=== only the library, the public headers and the package files are installed"
    [ "$( (cd "$source/include" && ls; echo vxOrvVersion.h) | LC_ALL=C sort)" = \
      "$(cd "$prefix/include/vxorv" && ls | LC_ALL=C sort)" ] || {
        echo "UNEXPECTED: the installed headers differ from include/ and vxOrvVersion.h"
        exit 1
    }
    extra=$(find "$prefix" -type f ! -path "$prefix/include/vxorv/*" \
        ! -path "$libdir/libvxOrv.so" ! -path "$libdir/cmake/vxOrv/*" \
        ! -path "$libdir/pkgconfig/vxorv.pc")
    [ -z "$extra" ] || {
        echo "UNEXPECTED: more is installed: $extra"
        exit 1
    }

    echo "=== C++ host through find_package(vxOrv)"
    configure "$here/cxx_host" "$work/cxx_host" -DCMAKE_PREFIX_PATH="$prefix"
    expect_library_from "$libdir" "$work/cxx_host/cxx_host"
    expect_done "$work/cxx_host/cxx_host"

    echo "=== C host through pkg-config"
    export PKG_CONFIG_LIBDIR=$libdir/pkgconfig PKG_CONFIG_PATH=
    # shellcheck disable=SC2046,SC2086  # pkg-config gives words; flags may be empty
    "${CC:-cc}" -std=c11 -Wall -Wextra -Wpedantic -Werror $flags "$here/c_host/host.c" \
        -DKW_PACKAGE_VERSION="\"$(pkg-config --modversion vxorv)\"" \
        -o "$work/c_host" $(pkg-config --cflags --libs vxorv) \
        -Wl,-rpath,"$(pkg-config --variable=libdir vxorv)"
    expect_library_from "$libdir" "$work/c_host"
    expect_done "$work/c_host"

    echo "=== provider-style module in C, loaded by a C++ program"
    configure "$here/provider" "$work/provider" -DCMAKE_PREFIX_PATH="$prefix"
    expect_done "$work/provider/provider_loader"

    echo "=== examples/ on their own through find_package(vxOrv)"
    # A copy away from the source tree, so that nothing in it can reach the
    # tree's headers.
    cp -R "$source/examples" "$work/examples-src"
    configure "$work/examples-src" "$work/examples" -DCMAKE_PREFIX_PATH="$prefix" \
        -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
    if grep -q -F -- "$source/" "$work/examples/build.ninja"; then
        echo "UNEXPECTED: the examples' build refers to the source tree"
        exit 1
    fi
    expect_done "$work/examples/host/vxhost" "$libdir/libvxOrv.so"
    ;;
subproject)
    source=$2
    flags=$3
    echo "=== parent project with add_subdirectory"
    configure "$here/subproject" "$work/parent" -DKW_VXORV_SOURCE_DIR="$source" \
        -DCMAKE_BUILD_TYPE="$4"
    expect_library_from "$work/parent/vxorv" "$work/parent/parent_host"
    expect_done "$work/parent/parent_host"
    ;;
*)
    echo "usage: $0 installed <build-dir> <flags> <source-dir>" \
        "| subproject <source-dir> <flags> <build-type>"
    exit 2
    ;;
esac
