#!/usr/bin/env bash
# The installer's journey under Wine (InstallerJourney.* of the Windows
# tests), with the local operator site: version A installed silently updates
# itself to version B and is uninstalled; another /appid= changes nothing.
# Then the same as a signed release: A and B built with the publisher's keys
# inside (the build's throw-away certificates "ours" and "next"), signed
# here; B's installer signed with either key updates A, while B unsigned or
# signed with another key under the publisher's name is refused by A.
#   installer_journey.sh KTS_WIN_TESTS KTS_A KTS_B VERSION_A VERSION_B SOURCE_DIR
#                        SIGNED_A SIGNED_B SIGNERS_DIR
set -euo pipefail
usage="usage: installer_journey.sh KTS_WIN_TESTS KTS_A KTS_B VERSION_A VERSION_B SOURCE_DIR SIGNED_A SIGNED_B SIGNERS_DIR"
tests=${1:?$usage}
exe_a=${2:?$usage}
exe_b=${3:?$usage}
version_a=${4:?$usage}
version_b=${5:?$usage}
src=${6:?$usage}
signed_a=${7:?$usage}
signed_b=${8:?$usage}
signers=${9:?$usage}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# No menu entries of the Linux desktop for the shortcuts that the
# installer makes in the prefix.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=};winemenubuilder.exe=d"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

appid=$(grep -o '{[0-9A-F-]*}' "$src/services/update.h" | head -1)
installer() { # installer KTS_EXE VERSION OUT [CERTIFICATE]
  local sign=()
  [ -n "${4:-}" ] && sign=(-DCERT="$work/$4.pem" -DKEY="$work/$4.key" -DSIGNER="$(command -v osslsigncode)")
  cmake -DMAKENSIS="$(command -v makensis)" -DSCRIPT="$src/installer/kts.nsi" -DEXE="$1" \
    -DVERSION="$2" -DAPPID="$appid" -DOUT="$3" "${sign[@]}" -P "$src/cmake/installer.cmake" >/dev/null
}
certificate() { # certificate NAME SUBJECT
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/$1.key" -out "$work/$1.pem" \
    -subj "/CN=$2" -days 2 -addext "extendedKeyUsage=codeSigning" 2>/dev/null
}
signed_copy() { # signed_copy KTS_EXE CERTIFICATE OUT
  mkdir -p "$(dirname "$3")"
  cp "$1" "$3"
  cmake -DEXE="$3" -DSIGNER="$(command -v osslsigncode)" -DCERT="$work/$2.pem" \
    -DKEY="$work/$2.key" -P "$src/cmake/sign.cmake" >/dev/null
}
verifies() { # verifies FILE CERTIFICATE
  osslsigncode verify -CAfile "$work/$2.pem" -in "$1" >/dev/null 2>&1
}
journey() { # journey NAME FILTER SETUP_A SETUP_B SIGNED [REFUSED...]
  local name=$1 filter=$2 a=$3 b=$4 signed=$5 refused=""
  shift 5
  for r in "$@"; do refused+="${refused:+;}Z:$r"; done
  KTS_SETUP_A="Z:$a" KTS_SETUP_B="Z:$b" KTS_VERSION_A="$version_a.0" KTS_VERSION_B="$version_b.0" \
    KTS_SETUP_SIGNED="$signed" KTS_SETUP_REFUSED="$refused" \
    "$src/scripts/lib/with-site.sh" "$b" "$src/scripts/lib/wine-run.sh" "$tests" \
    --gtest_filter="$filter" || fail "$name"
}

# Unsigned, as every development build: every journey.
installer "$exe_a" "$version_a" "$work/kts-setup-$version_a.exe"
installer "$exe_b" "$version_b" "$work/kts-setup-$version_b.exe"
journey unsigned 'InstallerJourney.*' "$work/kts-setup-$version_a.exe" "$work/kts-setup-$version_b.exe" 0

# Signed: A and B as a signed release builds them, with the keys of "ours"
# and "next" inside, signed with "ours", in installers signed alike; B once
# more in an installer signed with the next key, and B signed with another
# key under our name, and B unsigned, which A must refuse.
cp "$signers/ours.pem" "$signers/ours.key" "$signers/next.pem" "$signers/next.key" "$work/"
certificate samename "kts test signer ours"
signed_copy "$signed_a" ours "$work/a/kts.exe"
signed_copy "$signed_b" ours "$work/b/kts.exe"
signed_copy "$signed_b" next "$work/b-next/kts.exe"
signed_copy "$signed_b" samename "$work/samename/kts.exe"
installer "$work/a/kts.exe" "$version_a" "$work/a/kts-setup-$version_a.exe" ours
installer "$work/b/kts.exe" "$version_b" "$work/b/kts-setup-$version_b.exe" ours
installer "$work/b-next/kts.exe" "$version_b" "$work/b-next/kts-setup-$version_b.exe" next
installer "$work/samename/kts.exe" "$version_b" "$work/samename/kts-setup-$version_b.exe" samename
mkdir -p "$work/unsigned-b"
installer "$signed_b" "$version_b" "$work/unsigned-b/kts-setup-$version_b.exe"
verifies "$work/a/kts-setup-$version_a.exe" ours || fail "oracle: A's installer does not verify"
verifies "$work/b/kts-setup-$version_b.exe" ours || fail "oracle: B's installer does not verify"
verifies "$work/b-next/kts-setup-$version_b.exe" next || fail "oracle: B's next installer does not verify"
verifies "$work/samename/kts-setup-$version_b.exe" samename ||
  fail "oracle: the same-name installer does not verify"
verifies "$work/samename/kts-setup-$version_b.exe" ours && fail "oracle: the same-name installer verifies as ours"
verifies "$work/unsigned-b/kts-setup-$version_b.exe" ours && fail "oracle: the unsigned installer verifies"
journey signed 'InstallerJourney.InstallsUpdates*' "$work/a/kts-setup-$version_a.exe" \
  "$work/b/kts-setup-$version_b.exe" 1 \
  "$work/samename/kts-setup-$version_b.exe" "$work/unsigned-b/kts-setup-$version_b.exe"
journey "signed with the next key" 'InstallerJourney.InstallsUpdates*' \
  "$work/a/kts-setup-$version_a.exe" "$work/b-next/kts-setup-$version_b.exe" 1

[ "$failures" -eq 0 ] || exit 1
echo "installer journey: all passed"
