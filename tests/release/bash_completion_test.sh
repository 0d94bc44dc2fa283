#!/usr/bin/env bash
# The generated bash completion, driven as bash drives it: COMP_WORDS and
# COMP_CWORD set, the function called, COMPREPLY read. Each case is
# "KIND WORDS... | LINE": the completions at the end of LINE (with _ for the
# empty word at the cursor) are exactly WORDS (is), hold each of them (has),
# hold none of them (lacks), or are none at all (empty).
#   bash_completion_test.sh COMPLETION-SCRIPT
set -uo pipefail
# shellcheck source=/dev/null
source "$1"
registered=$(complete -p tressil) || { echo "no completion is registered for tressil" >&2; exit 1; }
# The function's name, as `complete -p` shows it: "complete -F NAME tressil".
function=${registered#*-F }
function=${function%% *}

cases=(
  "has render                | tressil _"
  "lacks song.wav --help     | tressil _"
  "is render                 | tressil re"
  "has --help --version      | tressil -"
  "lacks --format --output   | tressil --"
  "has --format              | tressil render --fo"
  "has --spectra --output -o | tressil render -q -"
  "lacks --version           | tressil render --"
  "has mp4 png raw           | tressil render --format _"
  "lacks song.wav            | tressil render --format _"
  "has png                   | tressil render --format p"
  "lacks mp4                 | tressil render --format p"
  "has png                   | tressil render --format = p"
  "has mp4 raw               | tressil render --format ="
  "is keep                   | tressil render --between k"
  "has veryfast realtime 10  | tressil render --preset _"
  "lacks song.wav            | tressil render --preset _"
  "is encode                 | tressil render --audio-codec e"
  "is song.wav song2.flac    | tressil render -o so"
  "is clips                  | tressil render --output cl"
  "is song.wav song2.flac    | tressil render so"
  "is song.wav song2.flac    | tressil render --seed 4 so"
  "is song.wav song2.flac    | tressil render --spectra so"
  "empty                     | tressil render --fps _"
  "empty                     | tressil render --seed 7 --size _"
  "has --format              | tressil render --seed 7 --size 64x36 --fo"
)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" && touch song.wav song2.flac && mkdir clips

sorted() { printf '%s\n' "$@" | sed '/^$/d' | sort | tr '\n' ' '; }

failures=0
for case in "${cases[@]}"; do
  read -ra expect <<<"${case%%|*}"
  line=${case#*| }
  read -ra COMP_WORDS <<<"$line"
  for i in "${!COMP_WORDS[@]}"; do [ "${COMP_WORDS[i]}" = _ ] && COMP_WORDS[i]=""; done
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  "$function" 2>/dev/null || true
  got=$(sorted "${COMPREPLY[@]}")
  kind=${expect[0]} words=("${expect[@]:1}")
  ok=1
  case $kind in
    is) [ "$got" = "$(sorted "${words[@]}")" ] || ok=0 ;;
    has) for w in "${words[@]}"; do [[ " $got" == *" $w "* ]] || ok=0; done ;;
    lacks) for w in "${words[@]}"; do [[ " $got" != *" $w "* ]] || ok=0; done ;;
    empty) [ -z "$got" ] || ok=0 ;;
  esac
  if [ $ok -eq 0 ]; then
    echo "FAIL: $line: expected $kind ${words[*]:-}, got: $got" >&2
    failures=$((failures + 1))
  fi
done
exit $((failures > 0))
