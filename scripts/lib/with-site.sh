#!/usr/bin/env bash
# Runs a command while the local operator site serves on the operator's port
# (18080), with a fresh folder of update packages: kts_update.exe, a copy of
# the given installer. The command learns the folder from KTS_SITE_FILES
# (as a Wine path) and the site's port from KTS_SITE_PORT. KTS_SITE_OPTIONS
# adds options of the site (for example --stats-delay 3).
#   scripts/lib/with-site.sh INSTALLER COMMAND [ARGS...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
installer=${1:?usage: with-site.sh INSTALLER COMMAND [ARGS...]}
shift
files=$(mktemp -d /tmp/kts-site-XXXXXX)
cp "$installer" "$files/kts_update.exe"
log="$files.log"
python3 "$here/../../tools/operator_site.py" --port 18080 --files "$files" --stall-seconds 3 \
  ${KTS_SITE_OPTIONS:-} >"$log" 2>&1 &
site=$!
trap 'kill $site 2>/dev/null || true; wait $site 2>/dev/null || true; rm -rf "$files" "$log"' EXIT
for _ in $(seq 1 100); do
  grep -q '^port ' "$log" && break
  kill -0 "$site" 2>/dev/null || { echo "with-site: the site did not start:" >&2; cat "$log" >&2; exit 1; }
  sleep 0.1
done
export KTS_SITE_FILES="Z:$files" KTS_SITE_PORT=18080
rc=0
"$@" || rc=$?
exit "$rc"
