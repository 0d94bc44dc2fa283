#!/usr/bin/env bash
# Checks what a player's loader sees of the DLL before running any of it: the
# export table names the module Tressil.svp and exports QueryModule alone, at
# ordinal 1; the imports are Windows' own DLLs only (a MinGW runtime DLL would
# not be there on a player's machine).
#
#   check_module_tables.sh OBJDUMP MODULE
set -euo pipefail

objdump=${1:-i686-w64-mingw32-objdump}
module=${2:?usage: $0 OBJDUMP MODULE}
tables=$(mktemp)
trap 'rm -f "$tables"' EXIT
"$objdump" -p "$module" > "$tables"

failures=0
fail() { echo "check_module_tables: FAIL: $*" >&2; failures=$((failures + 1)); }

# ---- Exports ----
exports=$(sed -n '/^The Export Tables/,/^PE File Base Relocations\|^The Function Table\|^Sections:/p' "$tables")
[ -n "$exports" ] || fail "no export table"

name=$(sed -n 's/^Name[[:space:]]*[0-9a-fA-F]* \(.*\)$/\1/p' <<< "$exports")
[ "$name" = "Tressil.svp" ] || fail "export table names the module '$name', want 'Tressil.svp'"

base=$(sed -n 's/^Ordinal Base[[:space:]]*\([0-9]*\)$/\1/p' <<< "$exports")
address_count=$(sed -n 's/^[[:space:]]*Export Address Table[[:space:]]*\([0-9a-fA-F]*\)$/\1/p' <<< "$exports" | head -n 1)
[ "$((16#${address_count:-0}))" -eq 1 ] || fail "export address table has $((16#${address_count:-0})) entries, want 1"

# The name table lists "[index] name" (newer objdumps add "+base[ordinal]"); the
# ordinal is the ordinal base plus the index.
named=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<< "$exports" | tail -n +2 |
  grep '^[[:space:]]*\[' || true)
[ "$(grep -c . <<< "$named")" -eq 1 ] || fail "want exactly one named export, found: $(tr '\n' ';' <<< "$named")"
while read -r line; do
  [ -n "$line" ] || continue
  export_name=${line##* }
  if [[ "$line" =~ \+base\[[[:space:]]*([0-9]+)\] ]]; then
    ordinal=${BASH_REMATCH[1]}
  else
    index=$(sed 's/^\[[[:space:]]*\([0-9]*\)\].*/\1/' <<< "$line")
    ordinal=$((base + index))
  fi
  [ "$export_name" = QueryModule ] || fail "unexpected export '$export_name'"
  [ "$ordinal" -eq 1 ] || fail "$export_name is exported at ordinal $ordinal, want 1"
done <<< "$named"

# ---- Imports ----
imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' "$tables")
[ -n "$imports" ] || fail "no import table"
while read -r dll; do
  [ -n "$dll" ] || continue
  case "$(tr '[:upper:]' '[:lower:]' <<< "$dll")" in
    kernel32.dll | msvcrt.dll | user32.dll | advapi32.dll | ntdll.dll | api-ms-win-*.dll) ;;
    *) fail "imports $dll, which is not a Windows system DLL" ;;
  esac
done <<< "$imports"

if [ "$failures" -ne 0 ]; then
  echo "check_module_tables: $failures check(s) failed for $module" >&2
  exit 1
fi
echo "check_module_tables: $module exports QueryModule @1 as Tressil.svp; imports:" $imports
