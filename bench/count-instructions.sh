#!/usr/bin/env bash
# Instructions per frame of the module (each shading kernel the processor has)
# and of the straightforward reference renderer, counted by callgrind over the
# same seeded frames at each size: steady where wall time is not, as on a
# machine others load. Then the fitted cost of a frame, fixed + per pixel, for
# each, from the five sizes.
#
#   bench/count-instructions.sh [FRAMES]
#
# Environment: NATIVE_BUILD (default build/bench) holds bench/frame_timer; JOBS
# (default 4) callgrind runs at once.
set -euo pipefail
cd "$(dirname "$0")/.."

frames=${1:-120}
native_build=${NATIVE_BUILD:-build/bench}
timer=$native_build/bench/frame_timer
spectra=tests/fixtures/music.spectra
sizes=(320x240 640x480 1280x720 1920x1080 3840x2160)
[ -x "$timer" ] || { echo "count-instructions: no $timer: build the bench preset first" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "count-instructions: valgrind is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One run: a renderer (reference, or lanes:N) at one size; its callgrind file
# counts only what the frames' render entry runs.
kinds=(reference)
for lanes in 2 4 8; do
  "$timer" --spectra "$spectra" --frames 1 --lanes "$lanes" 1x1 >/dev/null 2>&1 && kinds+=("lanes:$lanes")
done
jobs=()
for kind in "${kinds[@]}"; do
  for size in "${sizes[@]}"; do jobs+=("$kind $size"); done
done
run() {
  local kind=$1 size=$2 flags=() entry='tressil::RenderFrame('
  if [ "$kind" = reference ]; then
    flags=(--reference)
    entry='tressil::reference::RenderFrame('
  else
    flags=(--lanes "${kind#lanes:}")
  fi
  valgrind --tool=callgrind --collect-atstart=no "--toggle-collect=$entry*" \
    "--callgrind-out-file=$work/$kind-$size.out" \
    "$timer" --spectra "$spectra" --frames "$frames" "${flags[@]}" "$size" >/dev/null 2>&1
  # Valgrind runs no AVX-512 code: a kernel it cannot run counts nothing.
  awk -v k="$kind" -v s="$size" -v f="$frames" \
    '/^summary:/ && $2 > 0 { printf "%s %s %.0f\n", k, s, $2 / f }' "$work/$kind-$size.out"
}
export -f run
export work timer spectra frames
printf '%s\n' "${jobs[@]}" | xargs -P "${JOBS:-4}" -L 1 bash -c 'run "$@"' _ >"$work/counts"

printf '%-12s %-10s %16s %10s\n' renderer size "instr/frame" "vs ref"
sort -k1,1 -k2,2V "$work/counts" | awk '
  { count[$1 " " $2] = $3; kinds[$1] = 1; sizes[$2] = 1; order[++n] = $1 " " $2 }
  END {
    for (i = 1; i <= n; ++i) {
      split(order[i], p, " ")
      ref = count["reference " p[2]]
      printf "%-12s %-10s %16.0f %10.2f\n", p[1], p[2], count[order[i]], ref / count[order[i]]
    }
    # Least squares of instructions on pixels, per renderer.
    print ""
    printf "%-12s %16s %14s %8s\n", "renderer", "fixed/frame", "per pixel", "R^2"
    for (k in kinds) {
      sx = sy = sxx = sxy = m = 0
      for (s in sizes) {
        split(s, wh, "x"); x = wh[1] * wh[2]; y = count[k " " s]
        if (y == "") continue
        xs[++m] = x; ys[m] = y; sx += x; sy += y; sxx += x * x; sxy += x * y
      }
      if (m < 2) continue
      b = (m * sxy - sx * sy) / (m * sxx - sx * sx); a = (sy - b * sx) / m
      ss = st = 0
      for (j = 1; j <= m; ++j) { e = ys[j] - a - b * xs[j]; ss += e * e; d = ys[j] - sy / m; st += d * d }
      printf "%-12s %16.0f %14.2f %8.4f\n", k, a, b, 1 - ss / st
    }
  }'
