#!/usr/bin/env bash
# Checks that kts.exe imports at load time only the DLLs its first paint
# needs; every other system function is bound at its first call
# (base/system_imports_win.cpp).
#   check_imports.sh OBJDUMP KTS_EXE
set -euo pipefail
objdump=$1 exe=$2
expected=$'GDI32.dll\nKERNEL32.dll\nmsvcrt.dll\nUSER32.dll'
imported=$("$objdump" -p "$exe" | sed -n 's/^\tDLL Name: //p' | sort -f)
if [ "$imported" != "$expected" ]; then
  echo "check_imports: $(basename "$exe") imports (>) other DLLs than the first paint's (<):" >&2
  diff <(echo "$expected") <(echo "$imported") >&2 || true
  echo "check_imports: bind the new functions in base/system_imports_win.cpp" >&2
  exit 1
fi
echo "check_imports: $(basename "$exe") imports $(echo "$imported" | paste -sd ' ')"
