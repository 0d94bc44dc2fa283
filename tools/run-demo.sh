#!/usr/bin/env bash
# Installs what is needed, builds the module for Windows and Linux and the
# tressil host, and renders the built-in demo track to tressil-demo.mp4.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh

cmake --preset windows -DTRESSIL_BUILD_TESTS=OFF >/dev/null
cmake --build --preset windows
cmake --preset native -DTRESSIL_BUILD_TESTS=OFF >/dev/null
cmake --build --preset native

build/native/hosts/tressil/tressil render -y -o tressil-demo.mp4

echo "Windows module: $(pwd)/build/windows/plugin/Tressil.svp"
echo "Linux module:   $(pwd)/build/native/plugin/Tressil.so"
echo "Linux host:     $(pwd)/build/native/hosts/tressil/tressil"
echo "Demo video:     $(pwd)/tressil-demo.mp4"
