#!/usr/bin/env bash
# Installs what is needed and builds the module for Windows and Linux.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh

cmake --preset windows -DTRESSIL_BUILD_TESTS=OFF >/dev/null
cmake --build --preset windows
cmake --preset native -DTRESSIL_BUILD_TESTS=OFF >/dev/null
cmake --build --preset native

echo "Windows module: $(pwd)/build/windows/plugin/Tressil.svp"
echo "Linux module:   $(pwd)/build/native/plugin/Tressil.so"
