#!/usr/bin/env bash
# Builds a static libcurl for 32-bit Windows from Debian's curl source
# package, with what the client reaches only: HTTP and HTTPS (Schannel TLS)
# and proxies.
# The folder is CACHE/curl-mingw-VERSION-RECIPE, RECIPE being the start of
# this script's SHA-256, so that a changed recipe builds anew
# (cmake/third_party.cmake picks the folder of the same script). Does nothing
# when that folder is already complete.
set -euo pipefail

cache=${1:?usage: build-curl-mingw.sh CACHE}
here=$(cd "$(dirname "$0")/../.." && pwd)
version=$(apt-cache showsrc curl | sed -n 's/^Version: //p' | sort -V | tail -n 1)
[ -n "$version" ] || { echo "build-curl-mingw: no curl source package (deb-src missing?)" >&2; exit 1; }
recipe=$(sha256sum "$here/scripts/lib/build-curl-mingw.sh" | cut -c1-12)
prefix="$cache/curl-mingw-$version-$recipe"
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
# Everything else is off: the other protocols (FILE stays: an update address
# may name a file, and the test browser stand-in reads files), and what only
# an option that kts.exe never sets turns on (cookies, netrc, alt-svc, HSTS,
# DoH, MIME posts, Digest, NTLM and Negotiate authentication, the progress
# meter, date parsing, shuffled addresses, Unix sockets, the option list API,
# and the verbose texts: kts.exe never asks for verbose output or error texts).
# No HTTP authentication and no client certificate either: the client has no
# credentials to give (the user's proxy settings carry none), and a proxy or
# server that asks for them fails like one that refuses.
# Sized for space, each function and datum in its own section so that the
# program's linker drops what it does not call. No unwind tables, which would
# keep every function they name: an exception from a client callback (at most
# std::bad_alloc) ends the program with or without them, since nothing between
# libcurl and the start of the download thread catches it.
cmake -S "$src" -B "$work/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-i686.cmake" \
  -DCMAKE_BUILD_TYPE=MinSizeRel \
  -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
  -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_ZLIB=OFF \
  -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF -DUSE_LIBIDN2=OFF \
  -DUSE_NGHTTP2=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DENABLE_MANUAL=OFF \
  -DCURL_DISABLE_DICT=ON -DCURL_DISABLE_FTP=ON -DCURL_DISABLE_GOPHER=ON \
  -DCURL_DISABLE_IMAP=ON -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON \
  -DCURL_DISABLE_MQTT=ON -DCURL_DISABLE_POP3=ON -DCURL_DISABLE_RTSP=ON \
  -DCURL_DISABLE_SMB=ON -DCURL_DISABLE_SMTP=ON -DCURL_DISABLE_TELNET=ON \
  -DCURL_DISABLE_TFTP=ON \
  -DCURL_DISABLE_COOKIES=ON -DCURL_DISABLE_NETRC=ON -DCURL_DISABLE_ALTSVC=ON \
  -DCURL_DISABLE_HSTS=ON -DCURL_DISABLE_DOH=ON -DCURL_DISABLE_MIME=ON \
  -DCURL_DISABLE_CRYPTO_AUTH=ON -DCURL_DISABLE_NTLM=ON -DCURL_DISABLE_HTTP_AUTH=ON \
  -DCURL_DISABLE_PROGRESS_METER=ON -DCURL_DISABLE_PARSEDATE=ON \
  -DCURL_DISABLE_GETOPTIONS=ON -DCURL_DISABLE_SHUFFLE_DNS=ON \
  -DENABLE_UNIX_SOCKETS=OFF -DCURL_DISABLE_VERBOSE_STRINGS=ON \
  -DCMAKE_C_FLAGS="-DDISABLE_SCHANNEL_CLIENT_CERT -ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables -fno-unwind-tables" >"$work/configure.log" 2>&1 || { tail -n 40 "$work/configure.log" >&2; exit 1; }
cmake --build "$work/build" >"$work/build.log" 2>&1 || { tail -n 40 "$work/build.log" >&2; exit 1; }
cmake --install "$work/build" >/dev/null
touch "$prefix/.complete"
echo "build-curl-mingw: installed into $prefix"
