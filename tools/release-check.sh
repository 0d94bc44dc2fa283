#!/usr/bin/env bash
# The release as a user gets it: CPack makes the .deb of the Linux command and
# the Windows zip from the native and windows builds (brought up to date, or
# made with their presets if missing) into a temporary folder; the .deb is
# checked by lintian (no error, no warning), unpacked into a temporary root and
# run from there (a render, and tressil web serving the installed page), its
# manual read and its completions loaded; the zip's contents are listed and
# checked.
#   tools/release-check.sh
# TRESSIL_NATIVE_BUILD and TRESSIL_WINDOWS_BUILD name other build folders
# (default build/native and build/windows).
set -euo pipefail
cd "$(dirname "$0")/.."
native=${TRESSIL_NATIVE_BUILD:-build/native}
windows=${TRESSIL_WINDOWS_BUILD:-build/windows}

fail() {
  echo "release check: $*" >&2
  exit 1
}

build() { # FOLDER PRESET
  [ -f "$1/CMakeCache.txt" ] || cmake --preset "$2" -B "$1" >/dev/null
  cmake --build "$1" >/dev/null
}
build "$native" native
build "$windows" windows

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
package() { # FOLDER OUTPUT
  cpack --config "$1/CPackConfig.cmake" -B "$2" >"$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log" >&2
    fail "cpack failed in $1"
  }
}
package "$native" "$work/deb"
package "$windows" "$work/zip"
deb=$(find "$work/deb" -maxdepth 1 -name '*.deb')
zip=$(find "$work/zip" -maxdepth 1 -name '*.zip')
{ [ -f "$deb" ] && [ -f "$zip" ]; } || fail "cpack made no .deb or no zip"

echo "== $(basename "$deb"): $(stat -c %s "$deb") bytes"
dpkg-deb --field "$deb" Package Version Architecture Installed-Size Depends
version=$(dpkg-deb --field "$deb" Version)
depends=$(dpkg-deb --field "$deb" Depends)
# Debian's own checks of a package: errors and warnings fail the release.
status=0
lintian --tag-display-limit 0 --fail-on error,warning "$deb" >"$work/lintian.txt" 2>&1 || status=$?
grep -v '^running with root privileges' "$work/lintian.txt" || true
[ "$status" = 0 ] || fail "lintian finds errors or warnings (status $status)"
echo "lintian: no errors or warnings"
root=$work/root
dpkg -x "$deb" "$root"
tressil=$root/usr/bin/tressil
module=$root/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/tressil/Tressil.so
for f in usr/bin/tressil "${module#"$root"/}" usr/share/man/man1/tressil.1.gz usr/share/doc/tressil/copyright \
  usr/share/doc/tressil/changelog.gz usr/share/bash-completion/completions/tressil \
  usr/share/zsh/vendor-completions/_tressil; do
  [ -f "$root/$f" ] || fail "the package has no /$f"
done
site=$(sed -n 's/^TRESSIL_WEB_SITE:PATH=//p' "$native/CMakeCache.txt")
if [ -n "$site" ] && [ -d "$site" ]; then
  diff <(cd "$site" && find . -type f | sort) <(cd "$root/usr/share/tressil/web" && find . -type f | sort) ||
    fail "share/tressil/web differs from the site in $site"
  echo "the viewer's site: $(find "$root/usr/share/tressil/web" -type f | wc -l) files"
fi

# The installed command runs on the system's libraries alone: no search path
# into a build tree, every library found, and each one's package a dependency.
if readelf -d "$tressil" | grep -qE '\((RUNPATH|RPATH)\)'; then fail "$tressil has a library search path"; fi
if env -u LD_LIBRARY_PATH ldd "$tressil" | grep -q 'not found'; then fail "$tressil needs a library not found"; fi
for soname in $(readelf -d "$tressil" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
  # "libc.so.6 => /lib/.../libc.so.6 (...)", or the loader's "/lib64/ld-linux-x86-64.so.2 (...)".
  path=$(env -u LD_LIBRARY_PATH ldd "$tressil" | awk -v s="$soname" '$1 == s { print $3 } $1 ~ "/" s "$" { print $1 }')
  [ -n "$path" ] || fail "ldd does not find $soname"
  owner=$(dpkg -S "$path" 2>/dev/null || dpkg -S "$(realpath "$path")" 2>/dev/null || true)
  owner=${owner%%:*}
  [ -n "$owner" ] || fail "no package holds $path"
  # Package names alone, versions dropped: "a (>= 1), b" is ", a, b,".
  [[ ", $(sed 's/ ([^)]*)//g' <<<"$depends")," == *", $owner,"* ]] || fail "Depends lacks $owner (for $soname)"
done
[ "$(env -u LD_LIBRARY_PATH "$tressil" --version)" = "tressil $version" ] || fail "--version is not $version"
env -u LD_LIBRARY_PATH "$tressil" render --spectra tests/fixtures/music.spectra --seed 42 --frames 15 \
  --size 320x180 -q -o "$work/clip.mp4"
frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 \
  "$work/clip.mp4")
[ "$frames" = 15 ] || fail "the installed command rendered $frames frames, not 15"
nm -D --defined-only "$module" | grep -qw QueryModule || fail "Tressil.so exports no QueryModule"
if [ -d "$root/usr/share/tressil/web" ]; then
  # The installed command serves the installed page, and stops on Ctrl-C.
  env -u LD_LIBRARY_PATH "$tressil" web --port 0 >"$work/web.out" 2>"$work/web.err" &
  web=$!
  for _ in $(seq 50); do [ -s "$work/web.out" ] && break; sleep 0.1; done
  address=$(head -n 1 "$work/web.out")
  type=$(curl -s -o /dev/null -w '%{content_type}' "${address}tressil.wasm") || true
  kill -INT "$web"
  wait "$web" || fail "tressil web ended with status $? on SIGINT"
  grep -q "serving $root/usr/share/tressil/web at" "$work/web.err" || fail "tressil web serves no installed site"
  [ "$type" = application/wasm ] || fail "tressil web serves tressil.wasm as '$type'"
fi

MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/tressil.1.gz" >"$work/man.txt" 2>"$work/man.err"
[ ! -s "$work/man.err" ] || fail "man reports: $(cat "$work/man.err")"
grep -q '^TRESSIL RENDER' "$work/man.txt" || fail "the manual has no TRESSIL RENDER section"
bash -c 'source "$1" && complete -p tressil' _ "$root/usr/share/bash-completion/completions/tressil" |
  grep -q -- '-F _tressil tressil$' || fail "the bash completion does not register for tressil"
zsh -f -c 'fpath=($1 $fpath); autoload -Uz compinit; compinit -u -D; [[ $_comps[tressil] == _tressil ]]' _ \
  "$root/usr/share/zsh/vendor-completions" || fail "zsh's compinit does not find _tressil"
echo "installed and run: --version, a 15-frame render, Tressil.so's export, tressil web, man -l, bash and zsh completions"

echo "== $(basename "$zip"): $(stat -c %s "$zip") bytes"
unzip -l "$zip"
top=$(basename "$zip" .zip)
[ "$(unzip -Z1 "$zip" | grep -v '/$' | sort | tr '\n' ' ')" = "$top/README.txt $top/Tressil.svp " ] ||
  fail "the zip should hold $top/Tressil.svp and $top/README.txt alone"
cmp -s <(unzip -p "$zip" "$top/Tressil.svp") "$windows/plugin/Tressil.svp" ||
  fail "the zip's Tressil.svp is not the one built and tested"
