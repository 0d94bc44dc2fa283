#!/usr/bin/env bash
# Fuzzes the module for a bounded time (FUZZ_SECONDS, default 60) from the
# committed corpus. A crash or a guard hit fails the run; the input that caused
# it is saved under build/fuzz/artifacts: add it to tests/fuzz/regressions/ so
# every later test run replays it.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-60}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

work=build/fuzz/corpus-work
artifacts=build/fuzz/artifacts
rm -rf "$work"
mkdir -p "$work" "$artifacts"
cp tests/fuzz/corpus/* tests/fuzz/regressions/* "$work"/ 2>/dev/null || true

if ! build/fuzz/tests/fuzz/module_fuzzer -max_total_time="$seconds" -max_len=8192 -timeout=30 \
    -artifact_prefix="$artifacts/" -print_final_stats=1 "$work" 2>build/fuzz/fuzz.log; then
  tail -n 40 build/fuzz/fuzz.log >&2
  echo "fuzzing failed; the failing input is in $artifacts/: add it to tests/fuzz/regressions/" >&2
  exit 1
fi
grep -E "stat::number_of_executed_units|stat::peak_rss_mb" build/fuzz/fuzz.log || true
echo "fuzzed the module for ${seconds}s without a failure"
