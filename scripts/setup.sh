#!/usr/bin/env bash
# Installs everything the project needs on a fresh Debian machine, builds
# libcurl for MinGW into a cache outside the work tree, and prepares the
# private Wine prefix. A second run only checks.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
cache=${KTS_CACHE:-/var/cache/kts}
sudo_=""
[ "$(id -u)" -eq 0 ] || sudo_="sudo"

packages=(
  cmake ninja-build python3 git dpkg-dev curl
  g++-mingw-w64-i686-posix mingw-w64-tools libz-mingw-w64-dev
  wine wine32:i386 libwine-dev:i386
  xvfb xauth x11-apps x11-utils imagemagick xdotool fonts-wqy-microhei
  zlib1g-dev libstb-dev libcurl4-openssl-dev
  googletest libgtest-dev libbenchmark-dev libpugixml-dev
  clang libclang-rt-14-dev
  osslsigncode openssl nsis
)

missing_packages() {
  local p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || echo "$p"
  done
}

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo_ dpkg --add-architecture i386
  touch /tmp/kts-apt-stale
fi
if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
  # Debian's curl source package is the source of the Windows libcurl.
  sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
    $sudo_ tee /etc/apt/sources.list.d/kts-src.sources >/dev/null
  touch /tmp/kts-apt-stale
fi

need=$(missing_packages)
if [ -n "$need" ]; then
  echo "setup: installing: $need"
  if [ -e /tmp/kts-apt-stale ] || [ ! -d /var/lib/apt/lists ] || [ -z "$(ls /var/lib/apt/lists 2>/dev/null | grep -i i386 || true)" ]; then
    $sudo_ apt-get update -qq
    rm -f /tmp/kts-apt-stale
  fi
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $sudo_ apt-get install -y -qq --no-install-recommends $need >/dev/null
fi

"$here/scripts/lib/build-curl-mingw.sh" "$cache"
"$here/scripts/lib/wine-prefix.sh" init
echo "setup: ok"
