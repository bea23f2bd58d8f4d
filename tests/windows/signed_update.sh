#!/usr/bin/env bash
# Signed updates under Wine, with throw-away certificates made here. The
# packages are the stand-in installer signed by the build's own signing step
# (cmake/sign.cmake): with the publisher's key ("same.exe"), with its next
# key ("next.exe"), with another key under the same subject name
# ("samename.exe"), with the publisher's key in a certificate whose dates
# are past ("expired.exe"), signed and then changed by one byte
# ("changed.exe"), and not signed ("unsigned.exe"). The publisher's key list
# is made by the build's own step (cmake/publisher_keys.cmake) from the
# publisher's certificate and the next one. osslsigncode's verdict on each
# package is checked first, as the oracle for what WinVerifyTrust must answer.
#   signed_update.sh KTS_WIN_TESTS TEST_INSTALLER SOURCE_DIR
set -euo pipefail
usage="usage: signed_update.sh KTS_WIN_TESTS TEST_INSTALLER SOURCE_DIR"
tests=${1:?$usage}
installer=${2:?$usage}
src=${3:?$usage}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

certificate() { # certificate NAME SUBJECT
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/$1.key" -out "$work/$1.pem" \
    -subj "/CN=$2" -days 2 -addext "extendedKeyUsage=codeSigning" 2>/dev/null
}
# expired NAME KEY: a certificate of the key KEY whose dates are past.
expired() {
  local ca="$work/ca-$1"
  mkdir -p "$ca"
  touch "$ca/index.txt"
  echo 01 >"$ca/serial"
  cat >"$ca/ca.cnf" <<CNF
[ca]
default_ca = signer
[signer]
database = $ca/index.txt
new_certs_dir = $ca
default_md = sha256
policy = any
serial = $ca/serial
copy_extensions = copy
[any]
commonName = supplied
CNF
  openssl req -new -key "$work/$2.key" -subj "/CN=kts test signer $2" \
    -addext "extendedKeyUsage=codeSigning" -out "$ca/request.csr" 2>/dev/null
  openssl ca -batch -config "$ca/ca.cnf" -selfsign -keyfile "$work/$2.key" -in "$ca/request.csr" \
    -startdate 20200101000000Z -enddate 20200201000000Z -out "$work/$1.pem" >/dev/null 2>&1
  cp "$work/$2.key" "$work/$1.key"
}
sign() { # sign FILE CERTIFICATE
  cmake -DEXE="$1" -DSIGNER="$(command -v osslsigncode)" -DCERT="$work/$2.pem" \
    -DKEY="$work/$2.key" -P "$src/cmake/sign.cmake" >/dev/null
}
verifies() { # verifies FILE CERTIFICATE
  osslsigncode verify -CAfile "$work/$2.pem" -in "$1" >/dev/null 2>&1
}

certificate ours "kts test signer ours"
certificate next "kts test signer next"
certificate samename "kts test signer ours"
expired expired ours
openssl x509 -in "$work/expired.pem" -noout -checkend 0 >/dev/null 2>&1 &&
  fail "oracle: the expired certificate has not expired"
packages="$work/packages"
mkdir "$packages"
cp "$installer" "$packages/unsigned.exe"
for name in same:ours next:next samename:samename expired:expired; do
  cp "$installer" "$packages/${name%%:*}.exe"
  sign "$packages/${name%%:*}.exe" "${name#*:}"
done
cp "$packages/same.exe" "$packages/changed.exe"
flip() { # flip FILE OFFSET: changes the lowest bit of one byte
  local byte
  byte=$(od -An -tu1 -j "$2" -N 1 "$1" | tr -d ' ')
  printf "$(printf '\\%03o' $((byte ^ 1)))" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
# One byte of the program's code, which the image digest covers.
flip "$packages/changed.exe" 1100
cmp -s "$packages/same.exe" "$packages/changed.exe" && fail "the changed package is the same"

verifies "$packages/same.exe" ours || fail "oracle: our package does not verify"
verifies "$packages/next.exe" next || fail "oracle: the next key's package does not verify"
verifies "$packages/samename.exe" samename || fail "oracle: the same-name package does not verify"
verifies "$packages/samename.exe" ours && fail "oracle: the same-name package verifies as ours"
verifies "$packages/same.exe" next && fail "oracle: our package verifies as the next key's"
verifies "$packages/changed.exe" ours && fail "oracle: the changed package verifies"
verifies "$packages/unsigned.exe" ours && fail "oracle: the unsigned package verifies"

# The publisher's list, as a signed release carries it, and one cut short.
cmake -DOPENSSL="$(command -v openssl)" "-DCERTS=$work/ours.pem;$work/next.pem" \
  -DOUT="$work/keys.der" -P "$src/cmake/publisher_keys.cmake" >/dev/null
head -c 100 "$work/keys.der" >"$work/cut.der"

KTS_SIGNED_PACKAGES="Z:$packages" KTS_PUBLISHER_KEYS="Z:$work/keys.der" \
  KTS_CUT_KEYS="Z:$work/cut.der" "$src/scripts/lib/wine-run.sh" "$tests" \
  --gtest_filter='SignedUpdate*' || fail "the signed update tests"

[ "$failures" -eq 0 ] || exit 1
echo "signed update: all passed"
