#!/usr/bin/env bash
# Prints the size of the stripped kts.exe of a Windows build against the
# 1.0 MB goal, its sections, and what is largest inside it: by library and by
# object file, from the linker map that the build writes beside kts.exe.
# Usage: size.sh BUILD_DIR [COUNT]  (COUNT object files, 25 by default)
set -euo pipefail

build=${1:?usage: size.sh BUILD_DIR [COUNT]}
count=${2:-25}
exe="$build/kts.exe"
map="$build/kts.map"
[ -f "$exe" ] || { echo "size: no $exe: build the windows preset first" >&2; exit 1; }
[ -f "$map" ] || { echo "size: no $map: configure and build again with this tree" >&2; exit 1; }
[[ "$count" =~ ^[0-9]+$ ]] || { echo "size: COUNT must be a number, not '$count'" >&2; exit 1; }

goal=1048576
bytes=$(stat -c %s "$exe")
awk -v b="$bytes" -v g="$goal" 'BEGIN {
  printf "kts.exe: %d bytes (%.2f MB); goal %d bytes (1.00 MB): ", b, b / 1048576, g
  if (b <= g) printf "met, %d bytes to spare\n", g - b
  else printf "missed by %d bytes\n", b - g
}'

echo
echo "sections (bytes):"
i686-w64-mingw32-objdump -h "$exe" | while read -r index name size _; do
  if [[ "$index" =~ ^[0-9]+$ ]]; then printf "  %10d  %s\n" "$((16#$size))" "$name"; fi
done

python3 - "$map" "$count" <<'EOF'
"""Adds up the input sections that the map places in kts.exe (a section
at address 0 was dropped), by library and by object file."""
import collections
import re
import sys

ONE_LINE = re.compile(r"^ (\.\S+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$")
NAME_ONLY = re.compile(r"^ (\.\S+)$")
PLACEMENT = re.compile(r"^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$")

by_object = collections.Counter()
pending = None
with open(sys.argv[1], errors="replace") as lines:
    for line in lines:
        line = line.rstrip("\n")
        placed = None
        match = ONE_LINE.match(line)
        if match:
            placed = match.group(1), match.group(2), match.group(3), match.group(4)
        elif pending:
            match = PLACEMENT.match(line)
            if match:
                placed = pending, match.group(1), match.group(2), match.group(3)
        pending = None
        if not placed:
            match = NAME_ONLY.match(line)
            pending = match.group(1) if match else None
            continue
        section, address, size, source = placed
        if int(address, 16) and int(size, 16) and not section.startswith(".debug"):
            by_object[re.sub(r"^[^(]*/", "", source)] += int(size, 16)

by_library = collections.Counter()
for source, size in by_object.items():
    by_library[re.sub(r"\(.*\)$", "", source)] += size

def show(title, counter, count):
    print(f"\n{title}:")
    for name, size in counter.most_common(count):
        print(f"  {size:10d}  {name}")

show("largest libraries (bytes placed in the image)", by_library, 15)
show("largest object files", by_object, int(sys.argv[2]))
EOF
