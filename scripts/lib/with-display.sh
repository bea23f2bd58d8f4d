#!/usr/bin/env bash
# Runs a command with an X display: the user's own when DISPLAY is set,
# otherwise a private Xvfb with a 24-bit screen (its default is 8-bit).
set -euo pipefail
if [ -n "${DISPLAY:-}" ]; then
  exec "$@"
fi
exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" "$@"
