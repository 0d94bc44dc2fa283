#!/usr/bin/env bash
# Frame times of the Windows module under Wine beside the native build's, at
# the benchmark sizes, over the same seeded run of music-like spectra: the DLL
# draws with a clock seed, which the native side then replays. The reference
# renderer and each shading kernel (the module's core linked into the Windows
# timer, forced to 2, 4 or 8 lanes, against the native core forced alike) are
# timed with one seed on both sides. Each figure is the median over ROUNDS
# rounds, the two sides alternating within a round, and each ratio the median
# of the rounds' ratios: on a machine others load, one run says little.
#
#   bench/compare-wine.sh [FRAMES]
#
# Environment: WINDOWS_BUILD (default build/windows) holds plugin/Tressil.svp;
# NATIVE_BUILD (default build/bench) is a build with TRESSIL_BUILD_BENCH=ON;
# ROUNDS (default 3).
set -euo pipefail
cd "$(dirname "$0")/.."

frames=${1:-600}
rounds=${ROUNDS:-3}
windows_build=${WINDOWS_BUILD:-build/windows}
native_build=${NATIVE_BUILD:-build/bench}
timer=$windows_build/bench/wine/frame_timer.exe
native_timer=$native_build/bench/frame_timer
spectra=tests/fixtures/music.spectra
sizes=(640x480 1280x720 1920x1080 3840x2160)
seed=20261222

module=$windows_build/plugin/Tressil.svp
[ -f "$module" ] || { echo "compare-wine: no $module: build the windows preset first" >&2; exit 1; }
[ -x "$native_timer" ] || {
  echo "compare-wine: no $native_timer: build the bench preset first" >&2; exit 1; }

cmake --build "$windows_build" --target frame_timer >/dev/null

export WINEDEBUG=-all
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The kernels both sides have here.
kernels=()
for lanes in 2 4 8; do
  "$native_timer" --spectra "$spectra" --frames 1 --lanes "$lanes" 1x1 >/dev/null 2>&1 &&
    wine "$timer" --spectra "$spectra" --frames 1 --lanes "$lanes" 1x1 >/dev/null 2>&1 && kernels+=("$lanes")
done

# "size median_ms" for each size of one timer's report.
medians() { tr -d '\r' | awk '{print $2, $8}'; }

# One line a figure in $work/figures: round, figure, size, Wine ms, native ms.
for round in $(seq "$rounds"); do
  dll_report=$(wine "$timer" --module "$module" --spectra "$spectra" --frames "$frames" "${sizes[@]}" | tr -d '\r')
  while read -r _ size _ dll_seed _ _ _ wine_ms _ _; do
    native_ms=$("$native_timer" --spectra "$spectra" --frames "$frames" --seed "$dll_seed" "$size" | medians)
    echo "$round module $size $wine_ms ${native_ms#* }"
  done <<<"$dll_report"
  for kind in reference "${kernels[@]}"; do
    flags=(--reference)
    [ "$kind" = reference ] || flags=(--lanes "$kind")
    common=(--spectra "$spectra" --frames "$frames" --seed "$seed" "${flags[@]}" "${sizes[@]}")
    join <(wine "$timer" "${common[@]}" | medians | sort) <("$native_timer" "${common[@]}" | medians | sort) |
      awk -v r="$round" -v k="$kind" '{print r, k, $1, $2, $3}'
  done
done >"$work/figures"

# Medians over the rounds: of each side's time, and of the rounds' ratios.
printf '%-10s %-9s %10s %10s %10s\n' size figure "native ms" "Wine ms" "Wine/nat"
for size in "${sizes[@]}"; do
  for kind in module reference "${kernels[@]}"; do
    name=$kind
    [ "$kind" = module ] && name=DLL
    [[ "$kind" =~ ^[0-9]+$ ]] && name="$kind lanes"
    awk -v k="$kind" -v s="$size" '$2 == k && $3 == s {print $4, $5, $4 / $5}' "$work/figures" |
      awk -v s="$size" -v n="$name" '
        function median(a, m,   i, j, t) {
          for (i = 1; i <= m; ++i) for (j = i + 1; j <= m; ++j) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
          return m % 2 ? a[(m + 1) / 2] : (a[m / 2] + a[m / 2 + 1]) / 2
        }
        { ++m; w[m] = $1; nat[m] = $2; q[m] = $3 }
        END { if (m) printf "%-10s %-9s %10.3f %10.3f %10.2f\n", s, n, median(nat, m), median(w, m), median(q, m) }'
  done
done
