#!/usr/bin/env bash
# Speed and peak memory of `tressil render` per codec and frame size, on a
# song made by FFmpeg: real time divided by the wall time of the whole render
# (decoding, analysis, drawing, encoding, muxing), with the encoders' defaults.
#
#   bash bench/measure-encoders.sh [TRESSIL] [SECONDS]
#
# CORES (default: all this process may use) runs each render under
# `taskset -c 0-(CORES-1)`; SIZES and CODECS pick the rows, for example
#   CORES=2 SIZES="1280x720 1920x1080" CODECS="h264 hevc" bash bench/measure-encoders.sh
# Each line: codec size cores  wall-s  speed  peak-MB.
set -euo pipefail
cd "$(dirname "$0")/.."

tressil=${1:-build/native/hosts/tressil/tressil}
seconds=${2:-20}
sizes=${SIZES:-"1280x720 1920x1080 3840x2160"}
codecs=${CODECS:-"h264 hevc vp9 av1"}
cores=${CORES:-$(nproc)}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Music-like: a bass line stepping each second, a melody, and bursts of noise.
ffmpeg -v error -y -f lavfi -i \
  "aevalsrc=0.4*sin(2*PI*110*t)*mod(floor(t*2)\,2)+0.3*sin(2*PI*(220+40*mod(floor(t)\,8))*t)+0.2*random(0)*mod(floor(t*8)\,2)|0.4*sin(2*PI*165*t)+0.2*sin(2*PI*880*t)*mod(floor(t*4)\,2):s=44100:d=$seconds" \
  -c:a aac -b:a 192k "$work/song.m4a"

container() { case $1 in vp9 | av1) echo webm ;; *) echo mp4 ;; esac; }

printf '%-5s %-10s %5s %8s %7s %8s\n' codec size cores wall speed peak-MB
for size in $sizes; do
  for codec in $codecs; do
    out="$work/out.$(container "$codec")"
    /usr/bin/time -f '%e %M' -o "$work/time" \
      taskset -c "0-$((cores - 1))" "$tressil" render "$work/song.m4a" --size "$size" --video-codec "$codec" \
      -q -y -o "$out"
    read -r wall kb <"$work/time"
    awk -v c="$codec" -v s="$size" -v n="$cores" -v w="$wall" -v k="$kb" -v d="$seconds" \
      'BEGIN { printf "%-5s %-10s %5d %8.2f %6.2fx %8.0f\n", c, s, n, w, d / w, k / 1024 }'
    rm -f "$out"
  done
done
