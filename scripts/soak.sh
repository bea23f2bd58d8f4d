#!/usr/bin/env bash
# Repeats trials against kts.exe under Wine and says how many held. Not part
# of the test command.
#   scripts/soak.sh [N]          crash isolation, N trials of each case
#                                (default 20): "child killed" (the crash
#                                notice within 1.1 s, then the end of the
#                                program) and "launcher gone" (the child ends
#                                with 0 within 2 s)
#   scripts/soak.sh update [N]   the update under every fault of the local
#                                operator site, the whole table N times
#                                (default 50)
#   scripts/soak.sh close [N]    N closes from outside (default 20), a WM_CLOSE
#                                as the task list's "End task" sends it, half
#                                to the launcher and half to the game window:
#                                both processes end with 0, no box on the way
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
kind=crash
if [ "${1:-}" = update ] || [ "${1:-}" = close ]; then
  kind=$1
  shift
fi
trials=${1:-$([ "$kind" = update ] && echo 50 || echo 20)}
[[ "$trials" =~ ^[1-9][0-9]*$ ]] || { echo "usage: scripts/soak.sh [update|close] [N]" >&2; exit 2; }

build="$root/build/windows"
if [ -z "${KTS_SOAK_SESSION:-}" ]; then
  "$root/scripts/setup.sh" >/dev/null
  cmake --preset windows -C cmake/local-site.cmake >/dev/null
  cmake --build --preset windows -j "$(nproc)" >/dev/null
  # Again inside one Wine session (one display, one wineserver), with the
  # local operator site for the update table.
  session=("$root/scripts/wine-session.sh")
  [ "$kind" = update ] && session+=("$root/scripts/with-site.sh" "$build/kts_test_installer.exe")
  again=("$0")
  [ "$kind" != crash ] && again+=("$kind")
  exec env KTS_SOAK_SESSION=1 "${session[@]}" "${again[@]}" "$trials"
fi
export KTS_EXE="Z:$build/kts.exe"

if [ "$kind" = update ]; then
  held=0
  for i in $(seq 1 "$trials"); do
    if wine "$build/kts_win_tests.exe" --gtest_filter='UpdateFaults.*' >"/tmp/kts-soak-update.log" 2>&1; then
      held=$((held + 1))
    else
      echo "soak: update trial $i failed:" >&2
      tr -d '\r' <"/tmp/kts-soak-update.log" | grep -a -A4 'Failure' >&2 || true
    fi
  done
  rm -f /tmp/kts-soak-update.log
  echo "update under faults: $held of $trials trials held"
  exit 0
fi

# One trial of a mode: its "held MS" or "failed MS WHY" line, or nothing.
trial() {
  wine "$build/kts_win_tests.exe" --child="$1" 2>/dev/null |
    tr -d '\r' | grep -E '^(held|failed) ' | tail -n 1 || true
}

# N trials under a name, taking the modes in turn.
run_trials() {
  local name=$1 held=0 worst=0 line ms mode i
  shift
  local modes=("$@")
  for i in $(seq 1 "$trials"); do
    mode=${modes[$(((i - 1) % ${#modes[@]}))]}
    line=$(trial "$mode")
    ms=$(echo "$line" | awk '{ print $2 }')
    [ -n "$ms" ] && [ "$ms" -gt "$worst" ] && worst=$ms
    case "$line" in
      held*) held=$((held + 1)) ;;
      *) echo "soak: $name ($mode): ${line:-no answer}" >&2 ;;
    esac
  done
  echo "$name: $held of $trials held, worst latency $worst ms"
}

if [ "$kind" = close ]; then
  # In turn at the launcher and in the game window.
  run_trials "closed from outside" SoakLauncherClosed SoakGameClosed
  exit 0
fi

run_trials "child killed" SoakChildKilled
run_trials "launcher gone" SoakLauncherGone
