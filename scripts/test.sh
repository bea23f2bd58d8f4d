#!/usr/bin/env bash
# Sets up the machine if needed, builds both builds and runs every test:
# the native build (sanitizers, short fuzz runs) and the Windows build under
# Wine with the local operator site.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)

"$root/scripts/setup.sh"

cmake --preset native -C cmake/local-site.cmake >/dev/null
cmake --build --preset native -j "$jobs"
cmake --preset windows -C cmake/local-site.cmake >/dev/null
cmake --build --preset windows -j "$jobs"

rm -f "$root"/build/{native,windows}/Testing/Temporary/LastTestsFailed.log
native_rc=0
ctest --preset native -j "$jobs" || native_rc=$?

# A Windows test that fails is run once more before the run counts as
# failed: Wine on a busy shared machine now and then loses a window or a
# message. Each such test is named at the end, so that a flaky test stays
# in view; one that fails twice fails the run.
windows_rc=0
windows_log="$root/build/windows/ctest.log"
"$root/scripts/lib/wine-session.sh" ctest --preset windows --repeat until-pass:2 2>&1 |
  tee "$windows_log" || windows_rc=$?

# What a player sees, for a person to look at.
"$root/scripts/lib/screenshots.sh" "$root/build/windows" "$root/build/windows/screenshots" || windows_rc=$?

# ctest prints each failed attempt as "Test #N: NAME ...***Failed" (or
# ***Timeout, ***Exception); those that passed on their second run:
sed -n 's/^ *\(Test\|[0-9]*\/[0-9]* Test\) *#[0-9]*: \([^ ]*\) .*\*\*\*.*/\2/p' "$windows_log" |
  sort -u | while read -r name; do
    if ! grep -qx "[0-9]*:$name" "$root/build/windows/Testing/Temporary/LastTestsFailed.log" 2>/dev/null; then
      echo "test: passed only on its second run in windows: $name"
    fi
  done

if [ "$native_rc" -ne 0 ] || [ "$windows_rc" -ne 0 ]; then
  # The names of what failed, on the last screen of the log.
  for build in native windows; do
    failed="$root/build/$build/Testing/Temporary/LastTestsFailed.log"
    [ -s "$failed" ] && sed "s/^[0-9]*:/test: failed in $build: /" "$failed"
  done
  grep -ah '^\[  TIMEOUT \]' "$windows_log" | sed 's/^/test: /' || true
  echo "test: FAILED (native $native_rc, windows $windows_rc)"
  exit 1
fi
echo "test: all passed"
