#!/usr/bin/env bash
# Shows kts.exe under Wine with the local operator site and writes what a
# player sees as PNG files: the launcher with its start page, the launcher
# with its close button hot and pushed, and the game window with a game
# page. Wine does not blend a layered window with what lies behind it, so
# the launcher's transparent margin shows black.
#   scripts/lib/screenshots.sh BUILD_DIR OUT_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: screenshots.sh BUILD_DIR OUT_DIR}
out=${2:?usage: screenshots.sh BUILD_DIR OUT_DIR}
. "$here/wine-env.sh"
"$here/wine-prefix.sh" init
mkdir -p "$out"

if [ -z "${DISPLAY:-}" ]; then
  exec "$here/with-display.sh" "$0" "$@"
fi

python3 "$here/../../tools/operator_site.py" --port 18080 >/dev/null &
site=$!
trap 'kill $site 2>/dev/null || true; wineserver -k 2>/dev/null || true' EXIT

shot() { sleep 0.7; xwd -root -silent | /usr/bin/convert xwd:- "$out/$1.png"; }
# The launcher's window rectangle, from the X window Wine made for it.
geometry() {
  xwininfo -root -tree | awk '/"Zorvo-Kantis"/ && /1280x800/ { print $NF, $(NF-1); exit }'
}

wineserver -k 2>/dev/null || true
"$here/register-standin.sh" "$build"
wine "$build/kts.exe" >/dev/null 2>&1 &
wine "$build/kts_win_tests.exe" --child=WaitForStartPage >/dev/null 2>&1 ||
  { echo "screenshots: the start page did not appear" >&2; exit 1; }
read -r pos size <<<"$(geometry)"
[ -n "${pos:-}" ] || { echo "screenshots: the launcher did not appear" >&2; exit 1; }
x=$(echo "$pos" | cut -d+ -f2)
y=$(echo "$pos" | cut -d+ -f3)

xdotool mousemove $((x + 600)) $((y + 40))
shot launcher
# "closebtn" at (1124, 90)-(1169, 131) of the launcher.
xdotool mousemove $((x + 1146)) $((y + 110))
shot launcher-close-hot
xdotool mousedown 1
shot launcher-close-pushed
xdotool mousemove $((x + 600)) $((y + 40))
xdotool mouseup 1
wineserver -k 2>/dev/null || true

"$here/register-standin.sh" "$build"
wine "$build/kts_win_tests.exe" --child=ShowGameWithPage >/dev/null 2>&1 &
for _ in $(seq 1 100); do
  xwininfo -root -tree | grep -q '"Zorvo-Kantis"' && break
  sleep 0.2
done
sleep 2
shot game
echo "screenshots: written to $out (launcher, launcher-close-hot, launcher-close-pushed, game)"
