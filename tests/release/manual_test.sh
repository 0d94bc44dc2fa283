#!/usr/bin/env bash
# The manual page formats without a warning from groff or man, and has the
# sections a reader looks for.
#   manual_test.sh MAN PAGE
set -euo pipefail
man=$1 page=$2
warnings=$(mktemp)
trap 'rm -f "$warnings"' EXIT

text=$(MANWIDTH=80 LC_ALL=C.UTF-8 "$man" --warnings -E UTF-8 -l "$page" 2>"$warnings")
if [ -s "$warnings" ]; then
  echo "man reports:" >&2
  cat "$warnings" >&2
  exit 1
fi
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" EXAMPLES FILES; do
  if ! grep -qx "$section" <<<"$text"; then
    echo "no section $section in $page" >&2
    exit 1
  fi
done
