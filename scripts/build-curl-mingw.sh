#!/usr/bin/env bash
# Builds a static libcurl for 32-bit Windows (Schannel TLS, no other optional
# dependency) from Debian's curl source package, into CACHE/curl-mingw-VERSION.
# Does nothing when that folder is already complete.
set -euo pipefail

cache=${1:?usage: build-curl-mingw.sh CACHE}
here=$(cd "$(dirname "$0")/.." && pwd)
version=$(apt-cache showsrc curl | sed -n 's/^Version: //p' | sort -V | tail -n 1)
[ -n "$version" ] || { echo "build-curl-mingw: no curl source package (deb-src missing?)" >&2; exit 1; }
prefix="$cache/curl-mingw-$version"
if [ -f "$prefix/.complete" ]; then
  exit 0
fi

work=$(mktemp -d)
chmod 755 "$work" # apt-get source downloads as the _apt user
trap 'rm -rf "$work"' EXIT
mkdir -p "$cache"
(cd "$work" && apt-get source -qq --download-only "curl=$version" >/dev/null)
tarball=$(ls "$work"/curl_*.orig.tar.* | head -n 1)
tar -xf "$tarball" -C "$work"
src=$(find "$work" -maxdepth 1 -type d -name 'curl-*' | head -n 1)

echo "build-curl-mingw: building libcurl $version for i686-w64-mingw32"
cmake -S "$src" -B "$work/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-i686.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
  -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_ZLIB=OFF \
  -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF -DUSE_LIBIDN2=OFF \
  -DUSE_NGHTTP2=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF \
  -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DENABLE_MANUAL=OFF \
  -DCMAKE_C_FLAGS="-O2" >"$work/configure.log" 2>&1 || { tail -n 40 "$work/configure.log" >&2; exit 1; }
cmake --build "$work/build" >"$work/build.log" 2>&1 || { tail -n 40 "$work/build.log" >&2; exit 1; }
cmake --install "$work/build" >/dev/null
touch "$prefix/.complete"
echo "build-curl-mingw: installed into $prefix"
