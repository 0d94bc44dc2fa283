#!/usr/bin/env bash
# Frame times of the Windows module under Wine beside the native build's, at
# the benchmark sizes, over the same seeded run of music-like spectra: the DLL
# draws with a clock seed, which the native side then replays. The reference
# renderer is timed with the same seed on both sides as well.
#
#   bench/compare-wine.sh [FRAMES]
#
# Environment: WINDOWS_BUILD (default build/windows) holds plugin/Tressil.svp;
# NATIVE_BUILD (default build/bench) is a build with TRESSIL_BUILD_BENCH=ON.
set -euo pipefail
cd "$(dirname "$0")/.."

frames=${1:-600}
windows_build=${WINDOWS_BUILD:-build/windows}
native_build=${NATIVE_BUILD:-build/bench}
timer=$windows_build/bench/wine/frame_timer.exe
spectra=tests/fixtures/music.spectra
sizes=(640x480 1280x720 1920x1080 3840x2160)

module=$windows_build/plugin/Tressil.svp
[ -f "$module" ] || { echo "compare-wine: no $module: build the windows preset first" >&2; exit 1; }
[ -x "$native_build/bench/frame_timer" ] || {
  echo "compare-wine: no $native_build/bench/frame_timer: build the bench preset first" >&2; exit 1; }

cmake --build "$windows_build" --target frame_timer >/dev/null

export WINEDEBUG=-all
wine_report=$(wine "$timer" --module "$module" --spectra "$spectra" \
  --frames "$frames" "${sizes[@]}" | tr -d '\r')

median() { awk '{print $8}'; }
printf '%-10s %14s %14s %12s %14s %10s\n' size "reference ms" "ref/Wine ms" "module ms" "DLL/Wine ms" "DLL/native"
while read -r _ size _ seed _ _ _ wine_ms _ _; do
  native=("$native_build/bench/frame_timer" --spectra "$spectra" --frames "$frames" --seed "$seed")
  native_ms=$("${native[@]}" "$size" | median)
  native_ref=$("${native[@]}" --reference "$size" | median)
  wine_ref=$(wine "$timer" --spectra "$spectra" --frames "$frames" --seed "$seed" \
    --reference "$size" | tr -d '\r' | median)
  awk -v s="$size" -v nr="$native_ref" -v wr="$wine_ref" -v n="$native_ms" -v w="$wine_ms" \
    'BEGIN { printf "%-10s %14.3f %14.3f %12.3f %14.3f %10.2f\n", s, nr, wr, n, w, w / n }'
done <<< "$wine_report"
