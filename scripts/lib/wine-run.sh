#!/usr/bin/env bash
# Runs a Windows program under the project's Wine prefix. CTest uses this as
# the cross-compiling emulator. The test script starts one display and one
# persistent wineserver for the whole run; run alone, this makes its own.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine-env.sh"
"$here/wine-prefix.sh" init
# Wine's helper processes (explorer, services) outlive the program and keep
# every file descriptor it had: the output goes through a file, so that they
# never hold the caller's pipe open.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
rc=0
# The stand-in browser control beside the program is registered first, under
# the same display, unless the Wine session around this run already has.
register="$here/register-standin.sh"
if [ "${KTS_STANDIN_REGISTERED:-}" = "$(cd "$(dirname "$1")" && pwd)" ]; then
  register=true
fi
"$here/with-display.sh" bash -c '"$1" "$2" && shift 2 && exec wine "$@"' _ \
  "$register" "$(dirname "$1")" "$@" >"$log" 2>&1 || rc=$?
cat "$log"
exit "$rc"
