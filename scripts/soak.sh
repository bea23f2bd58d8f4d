#!/usr/bin/env bash
# Repeats trials against kts.exe under Wine and says how many held. Not part
# of the test command.
#   scripts/soak.sh [N]          crash isolation, N trials of each case
#                                (default 20): "child killed" (the crash
#                                notice within 1.1 s, then the end of the
#                                program) and "launcher gone" (the child ends
#                                with 0 within 2 s)
#   scripts/soak.sh update [N]   the update under every fault of the local
#                                operator site, and the servers page visited
#                                again while the update notice is open, the
#                                whole table N times (default 50)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
kind=crash
if [ "${1:-}" = update ]; then
  kind=update
  shift
fi
trials=${1:-$([ "$kind" = update ] && echo 50 || echo 20)}
[[ "$trials" =~ ^[1-9][0-9]*$ ]] || { echo "usage: scripts/soak.sh [update] [N]" >&2; exit 2; }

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
  [ "$kind" = update ] && again+=(update)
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

run_trials() {
  local mode=$1 name=$2 held=0 worst=0 line ms
  for _ in $(seq 1 "$trials"); do
    line=$(wine "$build/kts_win_tests.exe" --child="$mode" 2>/dev/null |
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
