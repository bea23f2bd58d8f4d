#!/usr/bin/env bash
# The installer's journey under Wine (InstallerJourney.* of the Windows
# tests), with the local operator site: version A installed silently updates
# itself to version B and is uninstalled; another /appid= changes nothing.
# Then the same as a signed release: A and B built with the publisher's keys
# inside (the build's throw-away certificates "ours" and "next"), signed
# here; B's installer signed with either key updates A, while B unsigned or
# signed with another key under the publisher's name is refused by A. A
# player's run through the pages in Chinese and in English, and the language
# the pages choose in other locales (Wine takes the user's language from
# LC_ALL).
#   installer_journey.sh KTS_WIN_TESTS KTS_A KTS_B VERSION_A VERSION_B SOURCE_DIR
#                        SIGNED_A SIGNED_B SIGNERS_DIR ICON ART_DIR
# With KTS_INSTALLER_SHOTS=FOLDER, the player's runs leave a picture of each
# page there (installer-en-welcome.png, ...).
set -euo pipefail
usage="usage: installer_journey.sh KTS_WIN_TESTS KTS_A KTS_B VERSION_A VERSION_B SOURCE_DIR SIGNED_A SIGNED_B SIGNERS_DIR ICON ART_DIR"
tests=${1:?$usage}
exe_a=${2:?$usage}
exe_b=${3:?$usage}
version_a=${4:?$usage}
version_b=${5:?$usage}
src=${6:?$usage}
signed_a=${7:?$usage}
signed_b=${8:?$usage}
signers=${9:?$usage}
icon=${10:?$usage}
art=${11:?$usage}
work=$(mktemp -d)
photographer=""
trap '[ -z "$photographer" ] || kill "$photographer" 2>/dev/null; rm -rf "$work"' EXIT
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
    -DVERSION="$2" -DAPPID="$appid" -DOUT="$3" -DICON="$icon" -DART="$art" "${sign[@]}" \
    -P "$src/cmake/installer.cmake" >/dev/null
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
journey() { # journey NAME FILTER LOCALE LANGUAGE SETUP_A SETUP_B SIGNED [REFUSED...]
  local name=$1 filter=$2 locale=$3 language=$4 a=$5 b=$6 signed=$7 refused=""
  shift 7
  for r in "$@"; do refused+="${refused:+;}Z:$r"; done
  LC_ALL="$locale" KTS_PLAYER_LANGUAGE="$language" \
    KTS_SETUP_A="Z:$a" KTS_SETUP_B="Z:$b" KTS_VERSION_A="$version_a.0" KTS_VERSION_B="$version_b.0" \
    KTS_SETUP_SIGNED="$signed" KTS_SETUP_REFUSED="$refused" \
    "$src/scripts/lib/with-site.sh" "$b" "$src/scripts/lib/wine-run.sh" "$tests" \
    --gtest_filter="$filter" 2> >(grep -v "setlocale: LC_ALL: cannot change locale" >&2) || fail "$name"
}

# Pictures of the pages: the test names a page and its rectangle on the
# screen in NAME.want; the answer is NAME.png, taken from the display.
if [ -n "${KTS_INSTALLER_SHOTS:-}" ]; then
  mkdir -p "$KTS_INSTALLER_SHOTS"
  shots=$(cd "$KTS_INSTALLER_SHOTS" && pwd)
  (
    while :; do
      for want in "$shots"/*.want; do
        read -r x y w h _ <"$want" 2>/dev/null || continue
        [[ "$x $y $w $h" =~ ^[0-9]+\ [0-9]+\ [0-9]+\ [0-9]+$ ]] || continue
        sleep 0.5 # the page paints
        xwd -root -silent | /usr/bin/convert xwd:- -crop "${w}x${h}+$x+$y" +repage \
          +dither -colors 64 "PNG8:${want%.want}.part.png"
        mv "${want%.want}.part.png" "${want%.want}.png"
        rm -f "$want"
      done
      sleep 0.1
    done
  ) &
  photographer=$!
  export KTS_INSTALLER_SHOTS="Z:$shots"
fi

# Unsigned, as every development build: every journey.
installer "$exe_a" "$version_a" "$work/kts-setup-$version_a.exe"
installer "$exe_b" "$version_b" "$work/kts-setup-$version_b.exe"
setups=("$work/kts-setup-$version_a.exe" "$work/kts-setup-$version_b.exe")
journey unsigned 'InstallerJourney.*' en_US.UTF-8 English "${setups[@]}" 0
# The player's run in Chinese; the language every Chinese locale gives, and
# another's.
journey "player, Chinese" 'InstallerJourney.APlayer*' zh_CN.UTF-8 Chinese "${setups[@]}" 0
for case in zh_TW.UTF-8:Chinese zh_HK.UTF-8:Chinese ja_JP.UTF-8:English de_DE.UTF-8:English; do
  journey "pages in ${case%%:*}" 'InstallerJourney.ThePagesSpeak*' "${case%%:*}" "${case##*:}" \
    "${setups[@]}" 0
done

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
journey signed 'InstallerJourney.InstallsUpdates*' en_US.UTF-8 English "$work/a/kts-setup-$version_a.exe" \
  "$work/b/kts-setup-$version_b.exe" 1 \
  "$work/samename/kts-setup-$version_b.exe" "$work/unsigned-b/kts-setup-$version_b.exe"
journey "signed with the next key" 'InstallerJourney.InstallsUpdates*' en_US.UTF-8 English \
  "$work/a/kts-setup-$version_a.exe" "$work/b-next/kts-setup-$version_b.exe" 1

[ "$failures" -eq 0 ] || exit 1
echo "installer journey: all passed"
