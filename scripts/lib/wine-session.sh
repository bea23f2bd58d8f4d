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
build=${KTS_BUILD_DIR:-$here/../../build/windows}
"$here/register-standin.sh" "$build"
# Nothing in the session updates the prefix, so the programs run in it need
# not register the stand-in again (see wine-run.sh).
if [ -d "$build" ]; then
  KTS_STANDIN_REGISTERED=$(cd "$build" && pwd)
  export KTS_STANDIN_REGISTERED
fi
rc=0
"$@" || rc=$?
exit "$rc"
