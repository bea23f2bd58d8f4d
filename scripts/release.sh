#!/usr/bin/env bash
# Builds a release with the operator's hosts, signs it when a certificate is
# given, and writes dist/: kts.exe, the installer kts-setup-VERSION.exe,
# SHA256SUMS, and servers-meta.html with the two META elements of the
# servers page (the installer's md5 and its address under BASE_URL).
#   scripts/release.sh --base-url http://cdn.example.net/kts/ --hosts HOSTS.cmake
#     [--cert CERT.pem --key KEY.pem [--password-file FILE] [--timestamp-url URL]]
#     [--build-dir DIR] [--dist DIR] [--no-build]
# HOSTS.cmake sets the operator's hosts as cmake/local-site.cmake does.
# --no-build takes kts.exe and the installer from an earlier build of DIR.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/.." && pwd)
usage() {
  sed -n '5,9p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}
die() { echo "release: $*" >&2; exit 1; }

base_url="" hosts="" cert="" key="" password_file="" timestamp_url=""
build="$src/build/release" dist="$src/dist" do_build=1
while [ $# -gt 0 ]; do
  case $1 in
    --base-url) base_url=${2-}; shift 2 || usage ;;
    --hosts) hosts=${2-}; shift 2 || usage ;;
    --cert) cert=${2-}; shift 2 || usage ;;
    --key) key=${2-}; shift 2 || usage ;;
    --password-file) password_file=${2-}; shift 2 || usage ;;
    --timestamp-url) timestamp_url=${2-}; shift 2 || usage ;;
    --build-dir) build=${2-}; shift 2 || usage ;;
    --dist) dist=${2-}; shift 2 || usage ;;
    --no-build) do_build=0; shift ;;
    *) usage ;;
  esac
done

# The address goes into an HTML attribute and into the client's 511-unit
# update address, fetched over plain HTTP: http://HOST/PATH/ with nothing
# that a page or a URL would have to escape.
[ -n "$base_url" ] || usage
[[ $base_url =~ ^http://[A-Za-z0-9.-]+(:[0-9]+)?(/[A-Za-z0-9._~/-]*)?$ ]] ||
  die "the base URL must be http://HOST[:PORT]/PATH/ of letters, digits and . _ ~ - /: $base_url"
[[ $base_url == */ ]] || base_url="$base_url/"
if [ -n "$cert$key" ] && { [ -z "$cert" ] || [ -z "$key" ]; }; then
  die "signing needs both --cert and --key"
fi
for file in "$hosts" "$cert" "$key" "$password_file"; do
  [ -z "$file" ] || [ -f "$file" ] || die "$file does not exist"
done
absolute() { [ -z "$1" ] || echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }

if [ "$do_build" = 1 ]; then
  [ -n "$hosts" ] || die "--hosts names the file with the operator's hosts"
  # Every signing setting is given, also when empty, so that none stays
  # behind in the build's cache from an earlier release.
  cmake --preset windows -B "$build" -C "$(absolute "$hosts")" \
    -DKTS_SIGN_CERT="$(absolute "$cert")" -DKTS_SIGN_KEY="$(absolute "$key")" \
    -DKTS_SIGN_PASSWORD_FILE="$(absolute "$password_file")" \
    -DKTS_SIGN_TIMESTAMP_URL="$timestamp_url" >/dev/null
  cmake --build "$build" --target kts kts_installer -j2
fi

[ -f "$build/kts-version.txt" ] || die "no build in $build"
version=$(cat "$build/kts-version.txt")
setup="kts-setup-$version.exe"
for file in kts.exe "$setup"; do
  [ -f "$build/$file" ] || die "$build/$file is missing"
done
address="$base_url$setup"
[ "${#address}" -lt 512 ] || die "the installer's address is longer than 511 characters"

# Written beside dist/ and moved into place only when whole.
rm -rf "$dist.new"
mkdir -p "$dist.new"
cp "$build/kts.exe" "$build/$setup" "$dist.new/"
(cd "$dist.new" && sha256sum kts.exe "$setup" >SHA256SUMS)
md5=$(md5sum "$dist.new/$setup" | cut -d' ' -f1)
cat >"$dist.new/servers-meta.html" <<EOF
<meta name="vezodev-md5" content="$md5">
<meta name="vezodev-updateurl" content="$address">
EOF
rm -rf "$dist"
mv "$dist.new" "$dist"

signed() {
  local verdict
  verdict=$(osslsigncode verify -in "$1" 2>&1 || true)
  if grep -q "No signature found" <<<"$verdict"; then
    echo "not signed"
  else
    echo signed
  fi
}
echo "release $version in $dist:"
echo "  kts.exe ($(signed "$dist/kts.exe")), $setup ($(signed "$dist/$setup")), SHA256SUMS"
echo "  publish $setup at $address,"
echo "  then paste into the head of the servers page /wd/servers:"
sed 's/^/    /' "$dist/servers-meta.html"
