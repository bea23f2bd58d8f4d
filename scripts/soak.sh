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
#   scripts/soak.sh tests [N]    the whole Windows test suite N times in one
#                                Wine prefix (default 10), with each test's
#                                failures and time-outs
#   scripts/soak.sh close [N]    N closes from outside (default 20), a WM_CLOSE
#                                as the task list's "End task" sends it, half
#                                to the launcher and half to the game window:
#                                both processes end with 0, no box on the way
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
kind=crash
case "${1:-}" in
  update | tests | close)
    kind=$1
    shift
    ;;
esac
case "$kind" in
  update) trials=${1:-50} ;;
  tests) trials=${1:-10} ;;
  *) trials=${1:-20} ;;
esac
[[ "$trials" =~ ^[1-9][0-9]*$ ]] || { echo "usage: scripts/soak.sh [update|tests|close] [N]" >&2; exit 2; }

build="$root/build/windows"
if [ -z "${KTS_SOAK_SESSION:-}" ]; then
  "$root/scripts/setup.sh" >/dev/null
  cmake --preset windows -C cmake/local-site.cmake >/dev/null
  cmake --build --preset windows -j "$(nproc)" >/dev/null
  # Again inside one Wine session (one display, one wineserver), with the
  # local operator site for the update table.
  session=("$root/scripts/lib/wine-session.sh")
  [ "$kind" = update ] && session+=("$root/scripts/lib/with-site.sh" "$build/kts_test_installer.exe")
  again=("$0")
  [ "$kind" = crash ] || again+=("$kind")
  exec env KTS_SOAK_SESSION=1 "${session[@]}" "${again[@]}" "$trials"
fi
export KTS_EXE="Z:$build/kts.exe"

if [ "$kind" = tests ]; then
  declare -A failures timeouts
  rm -f "$build"/soak-tests-run-*.log
  log=$(mktemp)
  trap 'rm -f "$log"' EXIT
  for i in $(seq 1 "$trials"); do
    start=$SECONDS
    ctest --preset windows >"$log" 2>&1 || true
    # CTest's list of what failed: "  12 - Suite.Name (Failed)"; a test the
    # watchdog ended says "[  TIMEOUT ] Suite.Name ..." in its output.
    while read -r name; do
      timeouts[$name]=$((${timeouts[$name]:-0} + 1))
    done < <(tr -d '\r' <"$log" | sed -n 's/^\[  TIMEOUT \] \([^ ]*\) .*/\1/p')
    while read -r name how; do
      if [ "$how" = "(Timeout)" ]; then
        timeouts[$name]=$((${timeouts[$name]:-0} + 1))
      elif ! grep -aqF "[  TIMEOUT ] $name " "$log"; then
        failures[$name]=$((${failures[$name]:-0} + 1))
      fi
    done < <(sed -n '/^The following tests FAILED:/,$ s/^[[:space:]]*[0-9]* - \([^ ]*\) \(.*\)$/\1 \2/p' "$log")
    summary="soak: run $i of $trials: $(grep -a 'tests passed' "$log" || echo 'no summary') in $((SECONDS - start)) s"
    if grep -aq '^The following tests FAILED:' "$log"; then
      # The output of what failed, for reading afterwards.
      cp "$log" "$build/soak-tests-run-$i.log"
      summary+="; its log: build/windows/soak-tests-run-$i.log"
    fi
    echo "$summary"
  done
  total_failures=0 total_timeouts=0
  for name in $(printf '%s\n' "${!failures[@]}" "${!timeouts[@]}" | sort -u); do
    echo "  $name: ${failures[$name]:-0} failures, ${timeouts[$name]:-0} time-outs"
    total_failures=$((total_failures + ${failures[$name]:-0}))
    total_timeouts=$((total_timeouts + ${timeouts[$name]:-0}))
  done
  echo "tests: $trials runs of the Windows suite: $total_failures failures, $total_timeouts time-outs"
  exit 0
fi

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
