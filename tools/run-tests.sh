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
