#!/usr/bin/env bash
# Starts a Windows program under Wine (inside a Wine session: the prefix and
# display of the caller), lets it run SECONDS, and prints where its resident
# memory lies then, by kind, from the Linux process's /proc/PID/smaps: one
# line "kind=KB" a kind, and "hwm=KB" for its peak. Ends the program after
# (a child browser process of kts.exe ends with its launcher).
#   scripts/lib/working-set.sh SECONDS PROGRAM [ARGS...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine-env.sh"
seconds=${1:?usage: working-set.sh SECONDS PROGRAM [ARGS...]}
program=${2:?usage: working-set.sh SECONDS PROGRAM [ARGS...]}
shift 2
name=$(basename "$program")

wine "$program" "$@" >/dev/null 2>&1 &
started=$!
sleep "$seconds"
# The program's Linux process: Wine names it after the program (up to 15
# characters), it runs in this prefix, and it is no child browser process.
pid=""
for candidate in $(pgrep -x "${name:0:15}" || true); do
  { tr '\0' '\n' <"/proc/$candidate/environ"; } 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX" ||
    continue
  { tr '\0' ' ' <"/proc/$candidate/cmdline"; } 2>/dev/null | grep -q -- "-ZRGameBox" && continue
  pid=$candidate
  break
done
if [ -z "$pid" ]; then
  echo "working-set: $name is not running" >&2
  kill "$started" 2>/dev/null || true
  exit 1
fi
smaps=$(mktemp)
trap 'rm -f "$smaps"' EXIT
cp "/proc/$pid/smaps" "$smaps"
sed -n 's/^VmHWM:[^0-9]*\([0-9]*\).*/hwm=\1/p' "/proc/$pid/status"
kill "$pid" "$started" 2>/dev/null || true
wait "$started" 2>/dev/null || true

python3 - "$smaps" <<'EOF'
"""Adds up the resident kB of each mapping by what it holds."""
import collections
import re
import sys

# The system DLLs and Unix libraries of a purpose, by their file names.
KINDS = {
    "com": ("ole32.dll", "combase.dll", "rpcrt4.dll", "oleaut32.dll", "actxprxy.dll"),
    "shell": ("shell32.dll", "shlwapi.dll", "shcore.dll", "propsys.dll", "windowscodecs.dll"),
    "network": ("ws2_32.dll", "dnsapi.dll", "iphlpapi.dll", "nsi.dll", "netapi32.dll",
                "ws2_32.so", "dnsapi.so", "iphlpapi.so", "nsiproxy.sys", "netapi32.so",
                "libresolv.so"),
    "security": ("secur32.dll", "secur32.so", "kerberos.dll", "kerberos.so", "msv1_0.dll",
                 "bcrypt.dll", "bcrypt.so", "crypt32.dll", "crypt32.so", "libgnutls", "libp11-kit",
                 "libkrb5", "libk5crypto", "libgssapi", "libcom_err", "libkeyutils", "libgmp",
                 "libnettle", "libhogweed", "libtasn1", "libidn2", "libunistring", "libffi",
                 "libkrb5support"),
}
kinds = collections.Counter()
current = "other"
for line in open(sys.argv[1]):
    mapping = re.match(r"^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$", line)
    if mapping:
        path = mapping.group(1)
        file = path.rsplit("/", 1)[-1].lower()
        # Wine copies a program's sections into anonymous memory.
        if path == "" or path.startswith("[heap") or path.startswith("[stack"):
            current = "anonymous"
        elif path.startswith("/SYSV"):
            current = "shared"
        else:
            current = next((kind for kind, names in KINDS.items()
                            if any(file.startswith(n) for n in names)), "other")
        continue
    rss = re.match(r"^Rss:\s+(\d+) kB", line)
    if rss:
        kinds[current] += int(rss.group(1))
for kind in ("anonymous", "shared", "com", "shell", "network", "security", "other"):
    print(f"{kind}={kinds[kind]}")
EOF
