#!/usr/bin/env bash
# Signed updates under Wine, with throw-away certificates made here. A copy
# of the Windows tests signed by one certificate plays the signed client,
# the tests as built the unsigned one. The packages are the stand-in
# installer signed by the build's own signing step (cmake/sign.cmake) with
# that certificate, with another, signed and then changed by one byte, and
# not signed. osslsigncode's verdict on each is checked first, as the oracle
# for what WinVerifyTrust must answer.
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

certificate() { # certificate NAME
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/$1.key" -out "$work/$1.pem" \
    -subj "/CN=kts test signer $1" -days 2 -addext "extendedKeyUsage=codeSigning" 2>/dev/null
}
sign() { # sign FILE CERTIFICATE
  cmake -DEXE="$1" -DSIGNER="$(command -v osslsigncode)" -DCERT="$work/$2.pem" \
    -DKEY="$work/$2.key" -P "$src/cmake/sign.cmake" >/dev/null
}
verifies() { # verifies FILE CERTIFICATE
  osslsigncode verify -CAfile "$work/$2.pem" -in "$1" >/dev/null 2>&1
}

certificate ours
certificate other
packages="$work/packages"
mkdir "$packages"
cp "$installer" "$packages/unsigned.exe"
cp "$installer" "$packages/same.exe"
sign "$packages/same.exe" ours
cp "$installer" "$packages/other.exe"
sign "$packages/other.exe" other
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
verifies "$packages/other.exe" other || fail "oracle: the other signer's package does not verify"
verifies "$packages/same.exe" other && fail "oracle: our package verifies as the other signer's"
verifies "$packages/changed.exe" ours && fail "oracle: the changed package verifies"
verifies "$packages/unsigned.exe" ours && fail "oracle: the unsigned package verifies"

program="$work/kts_win_tests_signed.exe"
cp "$tests" "$program"
sign "$program" ours
verifies "$program" ours || fail "the signed program does not verify"
# A signed copy whose time stamp in the file header (covered by the image
# digest, read by nothing) changed after signing.
broken="$work/kts_win_tests_broken.exe"
cp "$program" "$broken"
header=$(od -An -tu4 -j 60 -N 4 "$broken" | tr -d ' ')
flip "$broken" $((header + 8))
verifies "$broken" ours && fail "oracle: the changed program verifies"

export KTS_SIGNED_PACKAGES="Z:$packages"
KTS_SIGNED_PROGRAM=1 "$src/scripts/lib/wine-run.sh" "$program" --gtest_filter='SignedUpdate*' ||
  fail "the signed program"
KTS_SIGNED_PROGRAM=broken "$src/scripts/lib/wine-run.sh" "$broken" --gtest_filter='SignedUpdate*' ||
  fail "the program changed after signing"
KTS_SIGNED_PROGRAM=0 "$src/scripts/lib/wine-run.sh" "$tests" --gtest_filter='SignedUpdate*' ||
  fail "the unsigned program"

[ "$failures" -eq 0 ] || exit 1
echo "signed update: all passed"
