#!/usr/bin/env bash
# Builds a release with the operator's hosts, signs it when a certificate is
# given, and writes dist/: kts.exe, the installer kts-setup-VERSION.exe,
# SHA256SUMS, and servers-meta.html with the two META elements of the
# servers page (the installer's md5 and its address under BASE_URL).
#   scripts/release.sh --base-url http://cdn.example.net/kts/ --hosts HOSTS.cmake
#     [--cert CERT.pem --key KEY.pem [--password-file FILE] [--timestamp-url URL]
#      [--next-cert NEXT.pem]] [--build-dir DIR] [--dist DIR] [--no-build]
# HOSTS.cmake sets the operator's hosts as cmake/local-site.cmake does.
# --next-cert names the certificate (no key) of the publisher's next key,
# which the client trusts as well, for a move to a new key.
# --no-build takes kts.exe and the installer from an earlier build of DIR.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/.." && pwd)
usage() {
  sed -n '5,12p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}
die() { echo "release: $*" >&2; exit 1; }

base_url="" hosts="" cert="" key="" password_file="" timestamp_url="" next_cert=""
build="$src/build/release" dist="$src/dist" do_build=1
while [ $# -gt 0 ]; do
  case $1 in
    --base-url) base_url=${2-}; shift 2 || usage ;;
    --hosts) hosts=${2-}; shift 2 || usage ;;
    --cert) cert=${2-}; shift 2 || usage ;;
    --key) key=${2-}; shift 2 || usage ;;
    --password-file) password_file=${2-}; shift 2 || usage ;;
    --timestamp-url) timestamp_url=${2-}; shift 2 || usage ;;
    --next-cert) next_cert=${2-}; shift 2 || usage ;;
    --build-dir) build=${2-}; shift 2 || usage ;;
    --dist) dist=${2-}; shift 2 || usage ;;
    --no-build) do_build=0; shift ;;
    *) usage ;;
  esac
done

# The address goes into an HTML attribute and into the client's update
# address, fetched over plain HTTP: http://HOST/PATH/ with nothing that a
# page or a URL would have to escape.
[ -n "$base_url" ] || usage
[[ $base_url =~ ^http://[A-Za-z0-9.-]+(:[0-9]+)?(/[A-Za-z0-9._~/-]*)?$ ]] ||
  die "the base URL must be http://HOST[:PORT]/PATH/ of letters, digits and . _ ~ - /: $base_url"
[[ $base_url == */ ]] || base_url="$base_url/"
if [ -n "$cert$key" ] && { [ -z "$cert" ] || [ -z "$key" ]; }; then
  die "signing needs both --cert and --key"
fi
if [ -n "$next_cert" ]; then
  [ -n "$cert" ] || die "--next-cert is trusted beside the key of --cert: give --cert and --key too"
  [ "$do_build" = 1 ] || die "--next-cert goes into the client as it is built: it cannot go with --no-build"
fi
for file in "$hosts" "$cert" "$key" "$password_file" "$next_cert"; do
  [ -z "$file" ] || [ -f "$file" ] || die "$file does not exist"
done
if [ -n "$next_cert" ]; then
  openssl x509 -in "$next_cert" -noout 2>/dev/null || die "$next_cert is not a PEM certificate"
  ! grep -q "PRIVATE KEY" "$next_cert" ||
    die "$next_cert holds a private key: give the next certificate alone"
fi
absolute() { [ -z "$1" ] || echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }

# dist/ is replaced whole, so it must be a folder that holds a release or
# nothing, and neither the sources nor the build may lie inside it.
dist=$(realpath -m -- "$dist")
[ "$dist" != / ] || die "--dist cannot be /"
for inside in "$src" "$(realpath -m -- "$build")"; do
  case "$inside/" in "$dist"/*) die "--dist $dist holds $inside, which a release would replace" ;; esac
done
if [ -e "$dist" ]; then
  [ -d "$dist" ] || die "--dist $dist is not a folder"
  for file in "$dist"/* "$dist"/.[!.]* "$dist"/..?*; do
    [ -e "$file" ] || [ -L "$file" ] || continue
    case $(basename "$file") in
      kts.exe | kts-setup-*.exe | SHA256SUMS | servers-meta.html) ;;
      *) die "--dist $dist holds $(basename "$file"), which is no part of a release: give an earlier release or an empty folder" ;;
    esac
  done
fi

# The client takes an update address of kMaxUpdateUrlBytes at most and
# ignores a longer one: a longer address is refused before anything is built.
max_url=$(sed -n 's/.*kMaxUpdateUrlBytes = \([0-9][0-9]*\);.*/\1/p' "$src/services/update.h")
[ -n "$max_url" ] || die "no kMaxUpdateUrlBytes in services/update.h"
if [ "$do_build" = 1 ]; then
  version=$(sed -n 's/^project(kts VERSION \([0-9.]*\) .*/\1/p' "$src/CMakeLists.txt")
else
  [ -f "$build/kts-version.txt" ] || die "no build in $build"
  version=$(cat "$build/kts-version.txt")
fi
setup="kts-setup-$version.exe"
address="$base_url$setup"
[ "${#address}" -le "$max_url" ] ||
  die "the installer's address $address has ${#address} characters; the client takes $max_url at most"

if [ "$do_build" = 1 ]; then
  [ -n "$hosts" ] || die "--hosts names the file with the operator's hosts"
  # Every signing setting is given, also when empty, so that none stays
  # behind in the build's cache from an earlier release.
  cmake --preset windows -B "$build" -C "$(absolute "$hosts")" \
    -DKTS_SIGN_CERT="$(absolute "$cert")" -DKTS_SIGN_KEY="$(absolute "$key")" \
    -DKTS_SIGN_PASSWORD_FILE="$(absolute "$password_file")" \
    -DKTS_SIGN_TIMESTAMP_URL="$timestamp_url" \
    -DKTS_SIGN_NEXT_CERT="$(absolute "$next_cert")" >/dev/null
  cmake --build "$build" --target kts kts_installer -j2
  [ -f "$build/kts-version.txt" ] || die "no build in $build"
  [ "$(cat "$build/kts-version.txt")" = "$version" ] || die "the build's version is not $version"
fi
for file in kts.exe "$setup"; do
  [ -f "$build/$file" ] || die "$build/$file is missing"
done

# Written beside dist/ and moved into place only when whole and, when a
# certificate is given, signed with it.
parent=$(dirname "$dist")
mkdir -p "$parent"
new=$(mktemp -d "$parent/.$(basename "$dist").new.XXXXXX")
old=""
scratch=$(mktemp -d)
trap 'rm -rf "$new" "$scratch" ${old:+"$old"}' EXIT
chmod 755 "$new"
cp "$build/kts.exe" "$build/$setup" "$new/"
(cd "$new" && sha256sum kts.exe "$setup" >SHA256SUMS)
md5=$(md5sum "$new/$setup" | cut -d' ' -f1)
cat >"$new/servers-meta.html" <<EOF
<meta name="vezodev-md5" content="$md5">
<meta name="vezodev-updateurl" content="$address">
EOF

# "signed" only for a signature that holds (the file's digest, and a chain
# to the certificate or to a root the system trusts) and is that
# certificate's own; otherwise what was found.
signature() { # signature FILE [CERT]
  local file=$1 signer=${2:-} verdict current calculated serial fingerprint found=""
  command -v osslsigncode >/dev/null || { echo "not checked: osslsigncode is missing"; return 1; }
  if [ -n "$signer" ]; then
    cat "$signer" >"$scratch/trusted.pem"
    [ ! -f /etc/ssl/certs/ca-certificates.crt ] || cat /etc/ssl/certs/ca-certificates.crt >>"$scratch/trusted.pem"
    verdict=$(osslsigncode verify -in "$file" -CAfile "$scratch/trusted.pem" 2>&1) || true
  else
    verdict=$(osslsigncode verify -in "$file" 2>&1) || true
  fi
  current=$(sed -n 's/^Current message digest *: *\([0-9A-Fa-f]*\).*/\1/p' <<<"$verdict" | head -1)
  calculated=$(sed -n 's/^Calculated message digest *: *\([0-9A-Fa-f]*\).*/\1/p' <<<"$verdict" | head -1)
  if grep -q "^No signature found" <<<"$verdict"; then
    echo "not signed"
    return 1
  elif [ -z "$current" ] || [ -z "$calculated" ]; then
    echo "not checked: osslsigncode cannot read it"
    return 1
  elif [ "$current" != "$calculated" ]; then
    echo "changed after signing: its digest is not the signed one"
    return 1
  fi
  if [ -z "$signer" ]; then
    echo "carries a signature, not checked: no --cert given"
    return 1
  fi
  # The signer is the certificate in the signature with the signer's serial.
  serial=$(sed -n "/^Signer's certificate:/,/Serial/ s/^[[:space:]]*Serial : *\([0-9A-Fa-f]*\).*/\1/p" <<<"$verdict" |
    head -1 | tr a-f A-F | sed 's/^0*//')
  fingerprint=$(openssl x509 -in "$signer" -noout -fingerprint -sha256 2>/dev/null)
  osslsigncode extract-signature -pem -in "$file" -out "$scratch/signature.pem" >/dev/null 2>&1 || true
  if [ -n "$serial" ] && [ -s "$scratch/signature.pem" ]; then
    found=$(openssl pkcs7 -in "$scratch/signature.pem" -print_certs 2>/dev/null |
      awk -v dir="$scratch" '/-BEGIN CERTIFICATE-/ { n++ } n { print > (dir "/cert" n ".pem") }
        END { for (i = 1; i <= n; i++) print dir "/cert" i ".pem" }' |
      while read -r one; do
        if [ "$(openssl x509 -in "$one" -noout -serial | sed 's/^serial=0*//' | tr a-f A-F)" = "$serial" ]; then
          openssl x509 -in "$one" -noout -fingerprint -sha256
        fi
        rm -f "$one"
      done)
  fi
  rm -f "$scratch/signature.pem"
  if [ -z "$fingerprint" ] || [ "$found" != "$fingerprint" ]; then
    echo "signed by another certificate"
    return 1
  fi
  if ! grep -q "^Signature verification: ok" <<<"$verdict"; then
    echo "its signature does not verify against the certificate"
    return 1
  fi
  echo signed
}
states=()
for file in kts.exe "$setup"; do
  if state=$(signature "$new/$file" "$cert"); then
    states+=("$state")
  elif [ -n "$cert" ]; then
    die "$file is not signed by $cert: $state; $dist is left as it was"
  else
    states+=("$state")
  fi
done

if [ -e "$dist" ]; then
  old=$(mktemp -d "$parent/.$(basename "$dist").old.XXXXXX")
  mv "$dist" "$old/release"
fi
mv "$new" "$dist"

echo "release $version in $dist:"
echo "  kts.exe (${states[0]}), $setup (${states[1]}), SHA256SUMS"
echo "  publish $setup at $address,"
echo "  then paste into the head of the servers page /wd/servers:"
sed 's/^/    /' "$dist/servers-meta.html"
