# Sourced by the Wine scripts: the project's private prefix and quiet output.
export KTS_CACHE=${KTS_CACHE:-/var/cache/kts}
export WINEPREFIX=${KTS_WINEPREFIX:-$KTS_CACHE/wine}
export WINEARCH=win32
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
