#!/usr/bin/env zsh
# The generated zsh completion, as an interactive zsh runs it: the file parses,
# compinit registers it for tressil from a folder on $fpath (as it does a
# system's vendor-completions folder), and a tab after each line of the table
# below offers what the table says. A pseudo-terminal (zsh/zpty) holds the
# interactive shell; a wrapped compadd prints every match offered. Each case
# is "KIND WORDS... | LINE", KIND as in bash_completion_test.sh.
#   zsh -f zsh_completion_test.zsh _tressil
emulate -L zsh
script=${1:A}
zsh -n $script || { print -u2 "$script does not parse"; exit 1 }
work=$(mktemp -d) || exit 1
trap 'rm -rf $work' EXIT
mkdir $work/functions && cp $script $work/functions/_tressil
mkdir $work/here && cd $work/here && touch song.wav song2.flac && mkdir clips

(
  fpath=($work/functions $fpath)
  autoload -Uz compinit && compinit -u -D
  [[ $_comps[tressil] == _tressil ]]
) || { print -u2 "compinit does not register _tressil for tressil"; exit 1 }

zmodload zsh/zpty || exit 1

# The matches a tab offers at the end of $1, one a line.
offered() {
  local line out=""
  zpty z zsh -f -i
  zpty -w z "PROMPT='' RPROMPT=''; fpath=($work/functions \$fpath); autoload -Uz compinit; compinit -u -D"
  zpty -w z "zstyle ':completion:*' list-grouped false; bindkey '^I' complete-word"
  zpty -w z 'compadd () {
    local -a hits
    builtin compadd -O hits "$@"
    (( $#hits )) && print -r -l -- "<hit>"${^hits}
    builtin compadd "$@"
  }'
  zpty -w z 'comppostfuncs=(_report_done); _report_done () { print -r -- "<done>" }'
  zpty -w z 'print -r -- "<ready>"'
  # The command echoed, then its output.
  zpty -r z line '*<ready>*' && zpty -r z line '*<ready>*'
  zpty -w -n z "$1"$'\t'
  while zpty -r z line; do
    out+=$line
    [[ $line == *'<done>'* ]] && break
  done
  zpty -d z
  print -r -- ${out//$'\r'/} | grep -o '<hit>[^<]*' | sed 's/<hit>//' | sort -u
}

cases=(
  "has render play           | tressil "
  "is render                 | tressil re"
  "has --help --version      | tressil -"
  "has --format --output     | tressil render --"
  "has mp4 png raw           | tressil render --format "
  "lacks song.wav            | tressil render --format "
  "is keep                   | tressil render --between k"
  "is song.wav song2.flac    | tressil render -o so"
  "is song.wav song2.flac    | tressil render so"
  "empty                     | tressil render --fps "
  "lacks --duration --end    | tressil render --frames 3 --"
  "lacks --quiet -q          | tressil render -q -"
  "lacks song.wav            | tressil render --spectra x.spectra "
)

failures=0
for case in $cases; do
  expect=(${=case%%|*})
  line=${case#*| }
  got=(${(f)"$(offered $line)"})
  kind=$expect[1] words=(${expect[2,-1]})
  ok=1
  case $kind in
    is) [[ ${(j: :)${(o)got}} == ${(j: :)${(o)words}} ]] || ok=0 ;;
    has) for w in $words; do (( ${got[(Ie)$w]} )) || ok=0; done ;;
    lacks) for w in $words; do (( ! ${got[(Ie)$w]} )) || ok=0; done ;;
    empty) (( $#got == 0 )) || ok=0 ;;
  esac
  if (( ! ok )); then
    print -u2 "FAIL: $line: expected $kind $words, got: $got"
    (( failures++ ))
  fi
done
exit $(( failures > 0 ))
