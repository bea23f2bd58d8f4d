#!/usr/bin/env bash
# Manages the project's private Wine prefix.
#   init   create it once (idempotent): wineboot, unmanaged X11 windows
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine-env.sh"

# Raised whenever the prefix needs new settings; an older prefix is updated.
version=4

case "${1:-}" in
  init)
    if [ "$(cat "$WINEPREFIX/.kts-ready" 2>/dev/null)" = "$version" ]; then
      exit 0
    fi
    mkdir -p "$(dirname "$WINEPREFIX")"
    # wineboot and every later run must share one display: a wineserver that
    # was started without one makes every CreateWindow fail afterwards.
    "$here/with-display.sh" bash -c '
      set -e
      wineserver -k 2>/dev/null || true
      wineboot -i >/dev/null 2>&1
      # Without a window manager, Wine waits about 2 s whenever an activated
      # window is destroyed or re-parented unless windows are unmanaged.
      wine reg add "HKCU\\Software\\Wine\\X11 Driver" /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
      # The skins name no font: the client asks for the Chinese UI font of
      # Windows, which Wine lacks; an installed CJK font stands in for it.
      wine reg add "HKCU\\Software\\Wine\\Fonts\\Replacements" /v "Microsoft YaHei" /t REG_SZ \
        /d "WenQuanYi Micro Hei" /f >/dev/null 2>&1
      # A crash ends the crashing program instead of starting winedbg, which
      # would wait for ever and hold a test run until its time-out: the
      # debugger named here does not exist, so none starts.
      wine reg add "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug" /v Debugger \
        /t REG_SZ /d "no-debugger.exe %ld %ld" /f >/dev/null 2>&1
      wineserver -w'
    echo "$version" >"$WINEPREFIX/.kts-ready"
    echo "wine-prefix: created $WINEPREFIX"
    ;;
  *)
    echo "usage: wine-prefix.sh init" >&2
    exit 2
    ;;
esac
