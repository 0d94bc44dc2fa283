#!/usr/bin/env bash
# Fuzzes the module for a bounded time from the committed corpus:
#
#   FUZZ_SECONDS=60 FUZZ_JOBS=1 bash tools/run-fuzz.sh
#
# FUZZ_JOBS fuzzers run side by side for FUZZ_SECONDS each on one working
# corpus (build/fuzz/corpus-work), each picking up what the others find. A
# crash or a guard hit fails the run; the input that caused it is saved under
# build/fuzz/artifacts: add it to tests/fuzz/regressions/ so every later test
# run replays it. The run also fails if libFuzzer's counters cover only the
# target file and not the module. At the end it prints the counters, the
# executions, exec/s and the best cov/ft, from libFuzzer's own output.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-60}
jobs=${FUZZ_JOBS:-1}
# The target file alone gives about a hundred counters, the module four thousand.
min_counters=1000

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

fuzzer=build/fuzz/tests/fuzz/module_fuzzer
work=build/fuzz/corpus-work
artifacts=build/fuzz/artifacts
logs=build/fuzz/logs
rm -rf "$work" "$logs"
mkdir -p "$work" "$artifacts" "$logs"
touch "$logs/start"
cp tests/fuzz/corpus/* tests/fuzz/regressions/* "$work"/ 2>/dev/null || true

# libFuzzer prints the counters it found at start-up.
loaded=$("$fuzzer" -runs=0 2>&1 | grep -m1 "inline 8-bit counters" || true)
echo "${loaded:-libFuzzer printed no counters}"
counters=$(sed -n 's/.*(\([0-9]*\) inline 8-bit counters).*/\1/p' <<<"$loaded")
if [ -z "$counters" ] || [ "$counters" -lt "$min_counters" ]; then
  echo "the module is not instrumented for libFuzzer (${counters:-no} counters, fewer than $min_counters)" >&2
  exit 1
fi

# Inputs that run faster are tried more often: a long run of frames costs a
# hundred times a short one.
pids=()
for ((j = 1; j <= jobs; ++j)); do
  "$fuzzer" -max_total_time="$seconds" -max_len=8192 -timeout=30 -entropic_scale_per_exec_time=1 \
    -artifact_prefix="$artifacts/" -print_final_stats=1 "$work" >"$logs/job-$j.log" 2>&1 &
  pids+=($!)
done
failed=()
for ((j = 1; j <= jobs; ++j)); do
  wait "${pids[j - 1]}" || failed+=("$j")
done

executions=0
rate=0
for log in "$logs"/job-*.log; do
  n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  r=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  executions=$((executions + ${n:-0}))
  rate=$((rate + ${r:-0}))
done
best=$(grep -hoE "cov: [0-9]+ ft: [0-9]+" "$logs"/job-*.log | sort -t' ' -k2,2n -k4,4n | tail -n 1 || true)
echo "$jobs job(s), ${seconds}s each: $executions executions, $rate exec/s, best ${best:-cov: ? ft: ?}"

if [ ${#failed[@]} -gt 0 ]; then
  for j in "${failed[@]}"; do
    echo "--- job $j ($logs/job-$j.log):" >&2
    tail -n 40 "$logs/job-$j.log" >&2
  done
  echo "fuzzing failed; the failing inputs, to add to tests/fuzz/regressions/:" >&2
  find "$artifacts" -type f -newer "$logs/start" >&2
  exit 1
fi
echo "fuzzed the module for ${seconds}s without a failure"
