#!/usr/bin/env bash
# The release build's signing step (cmake/sign.cmake) on a copy of kts.exe,
# with a throw-away code-signing certificate: a signature that verifies,
# a key with a password, and every refusal leaving the executable as it was.
#   signing_test.sh KTS_EXE SOURCE_DIR
set -euo pipefail
exe=${1:?usage: signing_test.sh KTS_EXE SOURCE_DIR}
src=${2:?usage: signing_test.sh KTS_EXE SOURCE_DIR}
signer=$(command -v osslsigncode)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" \
  -subj "/CN=kts test signer" -days 2 -addext "extendedKeyUsage=codeSigning" 2>/dev/null
echo "secret words" >"$work/pass.txt"
openssl pkey -in "$work/key.pem" -aes256 -passout "file:$work/pass.txt" -out "$work/key-locked.pem"
echo "other words" >"$work/wrong.txt"

sign() { # sign COPY [cmake -D options...]
  local copy=$1
  shift
  cmake -DEXE="$copy" -DSIGNER="$signer" "$@" -P "$src/cmake/sign.cmake" 2>&1
}
verifies() { osslsigncode verify -CAfile "$work/cert.pem" -in "$1" >/dev/null 2>&1; }
fresh() { cp "$exe" "$work/$1"; echo "$work/$1"; }

# Not asked to sign: said so, the size stated, nothing changed.
copy=$(fresh plain.exe)
out=$(sign "$copy") || fail "an unsigned build failed: $out"
grep -q "not signed: set KTS_SIGN_CERT and KTS_SIGN_KEY" <<<"$out" || fail "no clear message: $out"
grep -q "kts.exe: $(stat -c %s "$exe") bytes" <<<"$out" || fail "no size stated: $out"
cmp -s "$exe" "$copy" || fail "an unsigned build changed the executable"
verifies "$copy" && fail "an unsigned executable verified"

# Signed, and the signature verifies against the certificate.
copy=$(fresh signed.exe)
out=$(sign "$copy" -DCERT="$work/cert.pem" -DKEY="$work/key.pem") || fail "signing failed: $out"
grep -q "bytes ([0-9]* KiB), signed" <<<"$out" || fail "no size of the signed file: $out"
verifies "$copy" || fail "the signature does not verify"
grep -q "kts.exe: $(stat -c %s "$copy") bytes" <<<"$out" || fail "the size stated is not the signed file's: $out"

# A key with a password, read from a file.
copy=$(fresh locked.exe)
out=$(sign "$copy" -DCERT="$work/cert.pem" -DKEY="$work/key-locked.pem" -DPASS_FILE="$work/pass.txt") ||
  fail "signing with a password failed: $out"
verifies "$copy" || fail "the signature made with a locked key does not verify"

# Refusals: each fails the build and leaves the executable whole.
refused() { # refused NAME EXPECTED-TEXT [cmake -D options...]
  local name=$1 expected=$2 copy
  shift 2
  copy=$(fresh "$name.exe")
  if out=$(sign "$copy" "$@"); then
    fail "$name: signing succeeded"
  fi
  grep -q "$expected" <<<"$out" || fail "$name: unclear error: $out"
  cmp -s "$exe" "$copy" || fail "$name: the executable changed"
  [ ! -e "$copy.signed" ] || fail "$name: a partial signed file was left"
}
refused wrong-password "osslsigncode failed" -DCERT="$work/cert.pem" -DKEY="$work/key-locked.pem" \
  -DPASS_FILE="$work/wrong.txt"
refused missing-key "does not exist" -DCERT="$work/cert.pem" -DKEY="$work/nokey.pem"
refused missing-cert "does not exist" -DCERT="$work/nocert.pem" -DKEY="$work/key.pem"
head -c 300 "$work/cert.pem" >"$work/cut.pem"
refused cut-certificate "osslsigncode failed" -DCERT="$work/cut.pem" -DKEY="$work/key.pem"
refused other-key "osslsigncode failed" -DCERT="$work/cert.pem" -DKEY="$work/key-locked.pem"
refused no-signer "no osslsigncode found" -DCERT="$work/cert.pem" -DKEY="$work/key.pem" \
  -DSIGNER=KTS_OSSLSIGNCODE-NOTFOUND

if [ "$failures" -ne 0 ]; then
  echo "signing_test: $failures failures"
  exit 1
fi
echo "signing_test: all passed"
