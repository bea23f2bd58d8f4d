#!/usr/bin/env bash
# Registers the stand-in browser control of a Windows build folder in the
# project's Wine prefix under the real control's CLSID. Wine writes its own
# entry back whenever it updates the prefix, so this runs before each use;
# nothing happens when the build folder has no stand-in. Run it under the
# same display as the programs that follow (see with-display.sh).
#   register-standin.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine-env.sh"
dll="${1:?usage: register-standin.sh BUILD_DIR}/browser_standin.dll"
[ -f "$dll" ] || exit 0
dll=$(cd "$(dirname "$dll")" && pwd)/browser_standin.dll
clsid='{8856F961-340A-11D0-A96B-00C04FD705A2}'
# The registry file names the DLL by its Windows path (drive Z: is /).
path="Z:${dll//\//\\\\}"
reg=$(mktemp --suffix=.reg)
trap 'rm -f "$reg"' EXIT
cat >"$reg" <<REG
REGEDIT4

[HKEY_CLASSES_ROOT\\CLSID\\$clsid\\InprocServer32]
@="$path"
"ThreadingModel"="Apartment"

[HKEY_CLASSES_ROOT\\Shell.Explorer.2\\CLSID]
@="$clsid"
REG
wine regedit /S "Z:${reg//\//\\}" >/dev/null 2>&1
