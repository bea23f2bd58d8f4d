#!/usr/bin/env bash
# Runs the client: the local operator site and kts.exe under Wine. With a
# display (DISPLAY set) the launcher opens there and the demo ends when it
# does; without one it runs on Xvfb and writes a screenshot.
#   scripts/demo.sh [SCREENSHOT.png]   (default: out/demo.png)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
shot=${1:-$root/out/demo.png}

"$root/scripts/setup.sh"
cmake --preset windows -C cmake/local-site.cmake >/dev/null
cmake --build --preset windows --target kts -j "$(nproc)"
. "$root/scripts/wine-env.sh"

python3 "$root/tools/operator_site.py" --port 18080 &
site=$!
trap 'kill $site 2>/dev/null || true' EXIT

exe="$root/build/windows/kts.exe"
if [ -n "${DISPLAY:-}" ]; then
  echo "demo: starting kts.exe on $DISPLAY; close the launcher to end the demo"
  wine "$exe"
  exit 0
fi

mkdir -p "$(dirname "$shot")"
"$root/scripts/with-display.sh" bash -c '
  set -e
  wineserver -k 2>/dev/null || true
  wine "$1" &
  sleep "${KTS_DEMO_WAIT:-6}"
  xwd -root -silent | /usr/bin/convert xwd:- "$2"
  wineserver -k 2>/dev/null || true
' _ "$exe" "$shot"
echo "demo: screenshot written to $shot"
