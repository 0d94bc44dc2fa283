#!/usr/bin/env bash
# The manual's check finds what a page leaves out, so that its passing on the
# real page means something: each case takes the real page, drops the lines
# that match a pattern, and expects the check to fail with the given lines.
#   manual_check_test.sh TOOL PAGE
set -uo pipefail
tool=$1 page=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cases=(
  '\\-\\-fps|--fps is not in TRESSIL RENDER|--fps is not in TRESSIL PLAY'
  '^\.BR \\-V|-V is not in OPTIONS'
  '^\.SH "TRESSIL PLAY"|there is no section TRESSIL PLAY'
  '\\-\\-quiet|-q is not in TRESSIL RENDER|--quiet is not in TRESSIL RENDER'
  '^\.SH OPTIONS|there is no OPTIONS section'
)

failures=0
for case in "${cases[@]}"; do
  IFS='|' read -ra fields <<<"$case"
  grep -Ev "${fields[0]}" "$page" >"$work/page.1"
  if "$tool" --check-manual "$work/page.1" 2>"$work/report"; then
    echo "FAIL: without /${fields[0]}/ the check passes" >&2
    failures=$((failures + 1))
    continue
  fi
  for expected in "${fields[@]:1}"; do
    if ! grep -qF ": $expected" "$work/report"; then
      echo "FAIL: without /${fields[0]}/ the check does not say '$expected'; it says:" >&2
      cat "$work/report" >&2
      failures=$((failures + 1))
    fi
  done
done
exit $((failures > 0))
