#!/usr/bin/env bash
# Runs the Windows tests of build/windows once, inside the Wine session that
# scripts/test.sh starts, and runs a test that failed an assertion once
# more: Wine on a busy shared machine now and then loses a window or a
# message. A test that crashed (an exception code, or an end without
# GoogleTest's verdict) or ran out of time is never run again, since a
# second run could only hide it.
#   windows-tests.sh VERDICTS [CTEST_ARGUMENTS...]
# writes one "test: ..." line per test that did not pass at once to the
# file VERDICTS, and exits 1 when any of them fails the run. Arguments after
# VERDICTS (such as -R NAME) go to the first run's ctest.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
verdicts=$1
shift
build="$root/build/windows"
junit="$build/ctest-junit.xml"
log="$build/ctest-first.log"
: >"$verdicts"
rm -f "$junit"

ctest --preset windows "$@" --output-junit "$junit" </dev/null 2>&1 | tee "$log"
ctest_rc=${PIPESTATUS[0]}
if [ ! -s "$junit" ]; then
  echo "test: the Windows tests did not run (ctest $ctest_rc)" >>"$verdicts"
  exit 1
fi

mapfile -t failures < <(python3 "$root/scripts/lib/failed-tests.py" "$junit" "$log")
rc=0
for failure in "${failures[@]}"; do
  kind=${failure%% *}
  name=${failure#* }
  case "$kind" in
    timeout)
      echo "test: timed out in windows: $name" >>"$verdicts"
      rc=1
      ;;
    crash)
      echo "test: crashed in windows: $name" >>"$verdicts"
      rc=1
      ;;
    *)
      # Names hold letters, digits, "_" and "."; the dot is a regex's.
      if ctest --preset windows -R "^${name//./[.]}\$" </dev/null; then
        echo "test: passed only on its second run in windows: $name" >>"$verdicts"
      else
        echo "test: failed in windows: $name (on both runs)" >>"$verdicts"
        rc=1
      fi
      ;;
  esac
done

if [ "$ctest_rc" -ne 0 ] && [ "${#failures[@]}" -eq 0 ]; then
  echo "test: ctest failed in windows (rc $ctest_rc) without naming a test" >>"$verdicts"
  rc=1
fi
exit "$rc"
