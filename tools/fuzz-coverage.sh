#!/usr/bin/env bash
# Reports what the fuzz corpus reaches of the module: clang's source-based
# coverage of plugin/, math/, render/ and scene/ when the replay executable
# runs over tests/fuzz/corpus and tests/fuzz/regressions.
#
#   bash tools/fuzz-coverage.sh                   # the committed corpus
#   FUZZ_SECONDS=300 bash tools/fuzz-coverage.sh  # after fuzzing that long (tools/run-fuzz.sh,
#                                                 # FUZZ_JOBS applies), over the grown corpus too
#   bash tools/fuzz-coverage.sh FOLDER...         # over these corpus folders too
#
# The build is the fuzz-coverage preset (build/fuzz-coverage); the report is
# llvm-cov's, file by file and then folder by folder.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

if ! command -v llvm-cov-14 >/dev/null || ! command -v llvm-profdata-14 >/dev/null; then
  bash tools/install-deps.sh
fi

inputs=(tests/fuzz/corpus tests/fuzz/regressions "$@")
if [ "${FUZZ_SECONDS:-0}" -gt 0 ]; then
  bash tools/run-fuzz.sh
  inputs+=(build/fuzz/corpus-work)
fi

cmake --preset fuzz-coverage >/dev/null
cmake --build --preset fuzz-coverage

build=build/fuzz-coverage
replay=$build/tests/fuzz/module_fuzz_replay
rm -f "$build"/replay-*.profraw
LLVM_PROFILE_FILE="$root/$build/replay-%p.profraw" "$replay" "${inputs[@]}"
llvm-profdata-14 merge -sparse -o "$build/replay.profdata" "$build"/replay-*.profraw

# The module's files as the coverage mapping names them: sources under their
# folders, headers under the include roots that the layers give them.
mapfile -t files < <(llvm-cov-14 export -summary-only "$replay" -instr-profile="$build/replay.profdata" |
  python3 -c '
import json, re, sys
root, build = sys.argv[1], sys.argv[2]
folders = "plugin|math|render|scene"
pattern = re.compile(rf"^{re.escape(root)}/(?:{re.escape(build)}/layers/tressil_(?:{folders})/)?(?:{folders})/[^/]+$")
for entry in json.load(sys.stdin)["data"][0]["files"]:
    if pattern.match(entry["filename"]):
        print(entry["filename"])
' "$root" "$build")

llvm-cov-14 report "$replay" -instr-profile="$build/replay.profdata" "${files[@]}"

echo
llvm-cov-14 export -summary-only "$replay" -instr-profile="$build/replay.profdata" "${files[@]}" |
  python3 -c '
import json, re, sys
totals = {}
for entry in json.load(sys.stdin)["data"][0]["files"]:
    folder = re.search(r"(plugin|math|render|scene)/[^/]+$", entry["filename"]).group(1)
    t = totals.setdefault(folder, {k: [0, 0] for k in ("lines", "regions", "functions", "branches")})
    for k in t:
        t[k][0] += entry["summary"][k]["covered"]
        t[k][1] += entry["summary"][k]["count"]
print("%-8s %18s %18s %18s %18s" % ("folder", "lines", "regions", "functions", "branches"))
for folder in ("plugin", "math", "render", "scene"):
    t = totals.get(folder)
    if t is None:
        continue
    cells = ["%d/%d %5.1f%%" % (c, n, 100.0 * c / n if n else 100.0) for c, n in t.values()]
    print("%-8s %18s %18s %18s %18s" % (folder, *cells))
'
