#!/usr/bin/env python3
"""Fails when a folder of the program includes a header of a folder above
it. The layers, from the bottom up, and what each may include:

  base/      the C++ library and Win32 only
  ui/        base/
  ipc/       base/
  services/  base/
  browser/   ipc/, services/, ui/ (the window class it builds on), base/
  child/     browser/, ipc/, base/
  app/       every folder below

Usage: check_layers.py ROOT [STAMP]; with STAMP, the file is touched on
success so that a build runs the check again only when a source changes.
"""
import pathlib
import re
import sys

ALLOWED = {
    "base": set(),
    "ui": {"base"},
    "ipc": {"base"},
    "services": {"base"},
    "browser": {"ipc", "services", "ui", "base"},
    "child": {"browser", "ipc", "base"},
    "app": {"child", "browser", "ipc", "services", "ui", "base"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/[^"]+"', re.MULTILINE)


def main():
    root = pathlib.Path(sys.argv[1])
    wrong = []
    for layer, allowed in ALLOWED.items():
        for path in sorted((root / layer).glob("*")):
            if path.suffix not in (".h", ".cpp"):
                continue
            text = path.read_text(encoding="utf-8", errors="replace")
            for line_no, line in enumerate(text.splitlines(), 1):
                match = INCLUDE.match(line)
                if match and match.group(1) in ALLOWED and match.group(1) != layer \
                        and match.group(1) not in allowed:
                    wrong.append(f"{path.relative_to(root)}:{line_no}: {layer}/ may not include "
                                 f"{match.group(1)}/ ({line.strip()})")
    if wrong:
        print("check_layers: includes against the direction of the layers:", file=sys.stderr)
        print("\n".join(wrong), file=sys.stderr)
        return 1
    if len(sys.argv) > 2:
        pathlib.Path(sys.argv[2]).touch()
    return 0


if __name__ == "__main__":
    sys.exit(main())
