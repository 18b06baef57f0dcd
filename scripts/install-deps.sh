#!/usr/bin/env bash
# Installs what the build, the tests and the benchmarks need on a fresh
# Debian machine (with sudo when not root). Quiet when all is there.
set -euo pipefail
packages=(g++ cmake ninja-build pkg-config libboost-dev libgtest-dev libgmock-dev
          libbenchmark-dev uuid-dev binutils python3 clang-14 libclang-rt-14-dev
          clang-format git)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${missing[@]}"
fi
