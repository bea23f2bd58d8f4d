#!/usr/bin/env bash
# Repeats the two crash-isolation trials against kts.exe under Wine and says
# how many held: "child killed" (the launcher's crash notice within 1.1 s,
# then the end of the program) and "launcher gone" (the child ends with 0
# within 2 s). Not part of the test command.
#   scripts/soak.sh [N]   (N trials of each, default 20)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
trials=${1:-20}
[[ "$trials" =~ ^[1-9][0-9]*$ ]] || { echo "usage: scripts/soak.sh [N]" >&2; exit 2; }

build="$root/build/windows"
if [ -z "${KTS_SOAK_SESSION:-}" ]; then
  "$root/scripts/setup.sh" >/dev/null
  cmake --preset windows -C cmake/local-site.cmake >/dev/null
  cmake --build --preset windows -j "$(nproc)" >/dev/null
  # Again inside one Wine session: one display, one wineserver.
  exec env KTS_SOAK_SESSION=1 "$root/scripts/wine-session.sh" "$0" "$trials"
fi

run_trials() {
  local mode=$1 name=$2 held=0 worst=0 line ms
  for _ in $(seq 1 "$trials"); do
    line=$(KTS_EXE="Z:$build/kts.exe" wine "$build/kts_win_tests.exe" --child="$mode" 2>/dev/null |
      tr -d '\r' | grep -E '^(held|failed) ' | tail -n 1 || true)
    ms=$(echo "$line" | awk '{ print $2 }')
    [ -n "$ms" ] && [ "$ms" -gt "$worst" ] && worst=$ms
    case "$line" in
      held*) held=$((held + 1)) ;;
      *) echo "soak: $name: ${line:-no answer}" >&2 ;;
    esac
  done
  echo "$name: $held of $trials held, worst latency $worst ms"
}

run_trials SoakChildKilled "child killed"
run_trials SoakLauncherGone "launcher gone"
