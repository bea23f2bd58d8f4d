#!/usr/bin/env bash
# Runs a command inside one Wine session: one display (Xvfb when DISPLAY is
# unset) and one persistent wineserver, ended afterwards. Programs started
# inside then start in tens of milliseconds instead of half a second.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine-env.sh"
"$here/wine-prefix.sh" init

if [ -z "${DISPLAY:-}" ]; then
  exec "$here/with-display.sh" "$0" "$@"
fi

wineserver -k 2>/dev/null || true
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT
# The stand-in browser control of the Windows build (KTS_BUILD_DIR, by
# default build/windows), when it is built.
"$here/register-standin.sh" "${KTS_BUILD_DIR:-$here/../build/windows}"
rc=0
"$@" || rc=$?
exit "$rc"
