#!/usr/bin/env bash
# Runs the module host (the DLL under Wine), replays each case's seed with the
# native frame tool, and compares the two frame reports. On a difference, both
# sides capture the first differing frame and the first differing pixel is named.
#
#   compare_frames.sh NATIVE_TOOL WORK_DIR SPECTRA FRAMES MODULE CASE... -- HOST_COMMAND...
set -euo pipefail

if [ $# -lt 7 ]; then
  echo "usage: $0 NATIVE_TOOL WORK_DIR SPECTRA FRAMES MODULE CASE... -- HOST_COMMAND..." >&2
  exit 2
fi
native=$1 work=$2 spectra=$3 frames=$4 module=$5
shift 5
cases=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do cases+=("$1"); shift; done
[ $# -gt 1 ] || { echo "compare_frames: no host command after --" >&2; exit 2; }
shift
host=("$@")

if [ ! -x "$native" ]; then
  echo "compare_frames: native tool $native not found: build the native preset first" \
       "(or set TRESSIL_NATIVE_BUILD_DIR)" >&2
  exit 1
fi

export WINEDEBUG=-all
rm -rf "$work"
mkdir -p "$work"
module_report=$work/module.txt
native_report=$work/native.txt

"${host[@]}" --module "$module" --spectra "$spectra" --frames "$frames" --out "$module_report" "${cases[@]}"

# The seed of every case as the DLL drew it, handed to the native tool.
native_args=()
while read -r word name _ seed; do
  [ "$word" = case ] && native_args+=(--seed "$seed" "$name")
done < "$module_report"
if [ ${#native_args[@]} -ne $((3 * ${#cases[@]})) ]; then
  echo "compare_frames: the module report has $((${#native_args[@]} / 3)) cases, want ${#cases[@]}" >&2
  exit 1
fi
"$native" --spectra "$spectra" --frames "$frames" --out "$native_report" "${native_args[@]}"

if cmp -s "$module_report" "$native_report"; then
  grep '^case ' "$module_report" | sed 's/^/agree: /'
  echo "compare_frames: all ${#cases[@]} cases, $frames frames each, agree"
  exit 0
fi

# Name the first differing frame of the first differing case, then its first pixel.
first=$( (diff "$module_report" "$native_report" || true) | sed -n 's/^\([0-9]*\)[acd,].*/\1/p' | head -n 1)
bad_case=$(head -n "$first" "$module_report" | grep '^case ' | tail -n 1)
bad_line=$(sed -n "${first}p" "$module_report")
echo "compare_frames: MISMATCH in $bad_case at report line $first:" >&2
echo "  module: $bad_line" >&2
echo "  native: $(sed -n "${first}p" "$native_report")" >&2

read -r _ name _ seed <<< "$bad_case"
frame=${bad_line%% *}
if [[ "$frame" =~ ^[0-9]+$ ]]; then
  mkdir -p "$work/module" "$work/native"
  "${host[@]}" --module "$module" --spectra "$spectra" --frames "$((frame + 1))" \
    --out "$work/module-recapture.txt" --capture-frame "$frame" --capture-dir "$work/module" "$name" || true
  # The recapture draws with a new clock seed; replay that one natively.
  read -r _ _ _ reseed < <(grep '^case ' "$work/module-recapture.txt")
  "$native" --spectra "$spectra" --frames "$((frame + 1))" --out /dev/null \
    --capture-frame "$frame" --capture-dir "$work/native" --seed "$reseed" "$name"
  file=$(ls "$work/module")
  width=${name%%x*}
  byte=$( (cmp "$work/module/$file" "$work/native/$file" || true) | sed -n 's/.* byte \([0-9]*\),.*/\1/p')
  if [ -n "$byte" ]; then
    pixel=$(((byte - 1) / 4))
    at() { od -A n -t x4 -j $((pixel * 4)) -N 4 "$1" | tr -d ' '; }
    echo "  first differing pixel of frame $frame (seed $reseed): x=$((pixel % width))" \
         "y=$((pixel / width)): module 0x$(at "$work/module/$file"), native 0x$(at "$work/native/$file")" >&2
  else
    echo "  the recaptured frame $frame (seed $reseed) agrees; the seed $seed may matter" >&2
  fi
fi
exit 1
