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
# kts.exe, and the stand-in browser control that draws its pages under Wine.
cmake --build --preset windows --target kts browser_standin -j "$(nproc)"
. "$root/scripts/lib/wine-env.sh"

python3 "$root/tools/operator_site.py" --port 18080 &
site=$!
trap 'kill $site 2>/dev/null || true' EXIT

build="$root/build/windows"
exe="$build/kts.exe"
if [ -n "${DISPLAY:-}" ]; then
  "$root/scripts/lib/register-standin.sh" "$build"
  echo "demo: starting kts.exe on $DISPLAY; close the launcher to end the demo"
  wine "$exe"
  exit 0
fi

mkdir -p "$(dirname "$shot")"
# The picture is taken once the start page shows: the middle of the screen,
# where the launcher shows the page, turns the page's white (20 s at most).
"$root/scripts/lib/with-display.sh" bash -c '
  set -e
  wineserver -k 2>/dev/null || true
  "$3/register-standin.sh" "$4"
  wine "$1" >/dev/null 2>&1 &
  for _ in $(seq 1 100); do
    pixel=$(xwd -root -silent | /usr/bin/convert xwd:- -format "%[pixel:p{800,500}]" info:)
    case "$pixel" in white | "srgb(255,255,255)") break ;; esac
    sleep 0.2
  done
  xwd -root -silent | /usr/bin/convert xwd:- "$2"
  wineserver -k 2>/dev/null || true
' _ "$exe" "$shot" "$root/scripts/lib" "$build"
echo "demo: screenshot written to $shot"
