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

rm -f "$root"/build/native/Testing/Temporary/LastTestsFailed.log
native_rc=0
ctest --preset native -j "$jobs" || native_rc=$?

# Each Windows test runs once; only one that failed an assertion runs a
# second time (scripts/lib/windows-tests.sh). What did not pass at once is
# named at the end.
windows_rc=0
windows_log="$root/build/windows/ctest.log"
verdicts="$root/build/windows/test-verdicts.txt"
"$root/scripts/lib/wine-session.sh" "$root/scripts/lib/windows-tests.sh" "$verdicts" 2>&1 |
  tee "$windows_log" || windows_rc=$?

# What a player sees, for a person to look at.
"$root/scripts/lib/screenshots.sh" "$root/build/windows" "$root/build/windows/screenshots" || windows_rc=$?

cat "$verdicts" 2>/dev/null || true
if [ "$native_rc" -ne 0 ] || [ "$windows_rc" -ne 0 ]; then
  # The names of what failed, on the last screen of the log.
  failed="$root/build/native/Testing/Temporary/LastTestsFailed.log"
  [ -s "$failed" ] && sed "s/^[0-9]*:/test: failed in native: /" "$failed"
  grep -ah '^\[  \(TIMEOUT\|CRASH  \) \]' "$windows_log" | sed 's/^/test: /' || true
  echo "test: FAILED (native $native_rc, windows $windows_rc)"
  exit 1
fi
echo "test: all passed"
