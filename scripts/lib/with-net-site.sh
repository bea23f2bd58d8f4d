#!/usr/bin/env bash
# Runs a command while tools/net_site.py serves its network on loopback
# (HTTPS servers with throw-away certificates, a recording proxy, failing
# proxies, a redirecting HTTP server) from a fresh folder, removed
# afterwards. The command learns the folder from KTS_NET_SITE (as a Wine
# path): site/ports.txt, site/ca.der and site/hits.log are there, and the
# files under files/ are served.
#   scripts/lib/with-net-site.sh COMMAND [ARGS...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
folder=$(mktemp -d /tmp/kts-net-XXXXXX)
mkdir "$folder/site" "$folder/files"
python3 "$here/../../tools/net_site.py" --folder "$folder/site" --files "$folder/files" \
  --stall-seconds 20 >"$folder/log" 2>&1 &
site=$!
trap 'kill $site 2>/dev/null || true; wait $site 2>/dev/null || true; rm -rf "$folder"' EXIT
for _ in $(seq 1 300); do
  grep -q '^ready' "$folder/log" && break
  kill -0 "$site" 2>/dev/null || { echo "with-net-site: the site did not start:" >&2; cat "$folder/log" >&2; exit 1; }
  sleep 0.1
done
grep -q '^ready' "$folder/log" || { echo "with-net-site: the site is not ready after 30 s" >&2; exit 1; }
export KTS_NET_SITE="Z:$folder"
rc=0
"$@" || rc=$?
exit "$rc"
