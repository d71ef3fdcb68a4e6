#!/usr/bin/env bash
# Checks the export table of a Windows DLL against a header:
#   scripts/check-win32-exports.sh DLL HEADER
# The DLL must export exactly the functions the header declares with
# SAF_API (names and count, nothing else), undecorated.  The table is read
# with the MinGW objdump (`objdump -p`).
set -euo pipefail
case "${1:-}" in -h | --help) sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;; esac
[ $# -eq 2 ] || { echo "usage: $0 DLL HEADER" >&2; exit 2; }
dll="$1" header="$2"
objdump="${OBJDUMP:-i686-w64-mingw32-objdump}"
[ -f "$dll" ] || { echo "no such DLL: $dll" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Declared: the function name of every line that starts with SAF_API.
grep -E '^SAF_API ' "$header" | sed -E 's/.*[^A-Za-z0-9_](SAF_[A-Za-z0-9_]+)\(.*/\1/' | sort >"$work/declared"
# Exported: the name column of the export name table
# ("[Ordinal/Name Pointer] Table" rows: "[   n] +base[   k] NAME" or "[n] NAME").
"$objdump" -p "$dll" | awk '
  /^\[Ordinal\/Name Pointer\] Table/ { inside = 1; next }
  inside && NF == 0 { inside = 0 }
  inside { print $NF }' | sort >"$work/exported"

declared=$(wc -l <"$work/declared")
exported=$(wc -l <"$work/exported")
status=0
if ! diff -u "$work/declared" "$work/exported" >"$work/diff"; then
  echo "export table of $(basename "$dll") differs from $(basename "$header") (- declared only, + exported only):" >&2
  grep -E '^[-+][^-+]' "$work/diff" >&2 || true
  status=1
fi
# Undecorated: no stdcall suffix and no leading underscore.
if grep -E '@[0-9]+$|^_' "$work/exported" >&2; then
  echo "decorated names in the export table" >&2
  status=1
fi
[ "$declared" -gt 0 ] || { echo "no SAF_API declarations in $header" >&2; status=1; }
if [ "$status" -eq 0 ]; then
  echo "== $(basename "$dll"): $exported exports, exactly the $declared functions of $(basename "$header")"
fi
exit "$status"
