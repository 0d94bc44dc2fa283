#!/usr/bin/env bash
# Installs every Debian package the build, the hosts and the tests need.
# Safe to run again: it only installs what is missing and never prompts.
set -euo pipefail

packages=(
  cmake ninja-build pkg-config g++ clang libclang-rt-14-dev clang-format
  googletest libgtest-dev libgmock-dev libbenchmark-dev valgrind
  g++-mingw-w64-i686 binutils-mingw-w64-i686
  wine wine32:i386
  libsndfile1-dev
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev
  libcli11-dev libpng-dev ffmpeg
  llvm-14
  emscripten nodejs chromium pulseaudio
  libsdl2-dev xvfb pulseaudio-utils imagemagick xdotool openbox libpulse-dev libx11-dev
  dpkg-dev file man-db unzip zsh lintian
  slurm-wlm munge
)
# Some Node builds bring npm with them; Debian's Node needs its npm package.
command -v npm >/dev/null 2>&1 || packages+=(npm)

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
  need_update=1
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ] || [ -n "${need_update:-}" ]; then
  $sudo apt-get update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The page's tests: playwright-core as web/package-lock.json pins it (it drives
# Debian's Chromium and downloads no browser).
PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --prefix "$(dirname "$0")/../web" --no-audit --no-fund --loglevel=error
