#!/usr/bin/env bash
# Installs what is needed, then builds and runs every test: the Linux build and
# the Windows build under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh

# The tree follows .clang-format.
bash tools/check-format.sh

cmake --preset native -DTRESSIL_BUILD_TESTS=ON
cmake --build --preset native
ctest --preset native

# The same tests again with every memory error and undefined behaviour fatal.
cmake --preset sanitize -DTRESSIL_BUILD_TESTS=ON
cmake --build --preset sanitize
ctest --preset sanitize

# A minute of coverage-guided fuzzing of the module.
bash tools/run-fuzz.sh

cmake --preset windows -DTRESSIL_BUILD_TESTS=ON
cmake --build --preset windows
ctest --preset windows

# The browser page: the core in WebAssembly under Node (the pinned frames and
# tables), then the page in Chromium against the native build's tressil render.
export NODE_PATH=/usr/share/nodejs
cmake --preset web
cmake --build --preset web
ctest --preset web

# The release: the .deb and the Windows zip from the native and windows builds,
# the .deb unpacked into a temporary root and run from there.
bash tools/release-check.sh
