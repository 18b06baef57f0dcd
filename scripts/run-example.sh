#!/usr/bin/env bash
# Builds the library and the example host, then runs the host against the
# freshly built libvxOrv.so.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/normal -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/normal -j "$(nproc)" --target vxOrv vxhost
build/normal/examples/host/vxhost build/normal/libvxOrv.so
