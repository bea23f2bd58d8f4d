#!/usr/bin/env bash
# The release command's dist/ from a finished build (scripts/release.sh
# --no-build): the files, SHA256SUMS that checks, the two META elements of
# the servers page with the installer's md5 and address; every base URL
# that a page or the client could not take as it is refused, with dist/
# left as it was. --dist written in every way replaces the old release and
# nothing else; an address longer than the client takes is refused; a
# release is said to be signed only when its signature holds and is the
# given certificate's; --next-cert reaches the build, and is refused where
# it cannot be used.
#   release_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=${1:?usage: release_test.sh BUILD_DIR SOURCE_DIR}
src=${2:?usage: release_test.sh BUILD_DIR SOURCE_DIR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
release() { bash "$src/scripts/release.sh" --no-build --build-dir "$build" --dist "$work/dist" "$@"; }

version=$(cat "$build/kts-version.txt")
setup="kts-setup-$version.exe"
# The META elements as a page reader sees them: name=content, one a line.
metas() {
  python3 -c '
import html.parser, sys
class P(html.parser.HTMLParser):
    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "meta":
            print(a.get("name"), a.get("content"), sep="=")
P().feed(open(sys.argv[1], encoding="utf-8").read())' "$1"
}

# A base URL with and without its last "/", and with a port.
for base in http://cdn.example.net/kts/ http://cdn.example.net/kts http://cdn.example.net:8080/a/b/; do
  out=$(release --base-url "$base") || { fail "$base: refused"; continue; }
  address="${base%/}/$setup"
  [ "$(cd "$work/dist" && ls | sort | tr '\n' ' ')" = "SHA256SUMS $setup kts.exe servers-meta.html " ] ||
    fail "$base: the files of dist: $(ls "$work/dist")"
  cmp -s "$work/dist/kts.exe" "$build/kts.exe" || fail "$base: kts.exe is not the build's"
  cmp -s "$work/dist/$setup" "$build/$setup" || fail "$base: the installer is not the build's"
  (cd "$work/dist" && sha256sum --quiet -c SHA256SUMS) || fail "$base: SHA256SUMS does not check"
  [ "$(wc -l <"$work/dist/SHA256SUMS")" -eq 2 ] || fail "$base: SHA256SUMS names other files"
  md5=$(md5sum "$build/$setup" | cut -d' ' -f1)
  expected="vezodev-md5=$md5
vezodev-updateurl=$address"
  [ "$(metas "$work/dist/servers-meta.html")" = "$expected" ] ||
    fail "$base: the META elements: $(cat "$work/dist/servers-meta.html")"
  grep -qF "$address" <<<"$out" || fail "$base: the address is not said"
  grep -qF "not signed" <<<"$out" || fail "$base: an unsigned build said to be signed"
done

# Refused: nothing in dist changes.
before=$(cd "$work/dist" && sha256sum ./*)
long="http://cdn.example.net/$(printf 'a%.0s' $(seq 1 490))/"
for base in "" "https://cdn.example.net/kts/" "ftp://cdn.example.net/" "cdn.example.net/kts/" \
  'http://cdn.example.net/"><script>x</script>' "http://cdn.example.net/a b/" \
  "http://cdn.example.net/a'b/" "http://cdn.example.net/a&b=1" "http://cdn.example.net/?x=1" \
  "http://cdn.example.net/a%20b/" $'http://cdn.example.net/a\n/' "http://user@cdn.example.net/" \
  "http:///kts/" "$long"; do
  if release --base-url "$base" >/dev/null 2>&1; then
    fail "accepted the base URL [$base]"
  fi
done
release --base-url http://cdn.example.net/ --cert "$work/none.pem" >/dev/null 2>&1 &&
  fail "accepted a certificate without a key"
release --base-url http://cdn.example.net/ --cert "$work/none.pem" --key "$work/none.key" >/dev/null 2>&1 &&
  fail "accepted a certificate that does not exist"
bash "$src/scripts/release.sh" --no-build --build-dir "$work/empty" --dist "$work/dist" \
  --base-url http://cdn.example.net/ >/dev/null 2>&1 && fail "accepted a folder without a build"
release --base-url http://cdn.example.net/ --unknown >/dev/null 2>&1 && fail "accepted an unknown option"
[ "$(cd "$work/dist" && sha256sum ./*)" = "$before" ] || fail "a refused release changed dist"

# --dist as a person may write it: the old release is replaced, nothing
# else beside it is touched (a folder of the player's named like the new
# one included) and nothing is left over.
mkdir -p "$work/dist.new" && echo mine >"$work/dist.new/mine.txt"
entries=$(ls -A "$work" | sort)
for form in "$work/dist/" "$work/dist//" "$work/./dist" dist dist/; do
  (cd "$work" && release --base-url http://cdn.example.net/ --dist "$form") >/dev/null ||
    fail "--dist $form: refused"
  [ "$(cd "$work/dist" && ls -A | sort | tr '\n' ' ')" = "SHA256SUMS $setup kts.exe servers-meta.html " ] ||
    fail "--dist $form: the files of dist: $(ls -A "$work/dist")"
  (cd "$work/dist" && sha256sum --quiet -c SHA256SUMS) || fail "--dist $form: SHA256SUMS does not check"
  [ "$(ls -A "$work" | sort)" = "$entries" ] || fail "--dist $form: beside dist: $(ls -A "$work")"
done
[ "$(cat "$work/dist.new/mine.txt")" = mine ] || fail "the player's folder dist.new changed"

# Folders that are no release, or that hold the build: refused, unchanged.
mkdir -p "$work/notes" "$work/tree/build"
echo "my notes" >"$work/notes/notes.txt"
cp "$build"/kts.exe "$build/$setup" "$build/kts-version.txt" "$work/tree/build/"
echo "a file" >"$work/plain-file"
kept() { (cd "$work" && find notes tree plain-file -type f 2>/dev/null | sort | xargs -r sha256sum) || true; }
for target in "$work/notes" "$work/notes/" "$work/plain-file" "$work/tree"; do
  before_target=$(kept)
  if bash "$src/scripts/release.sh" --no-build --build-dir "$work/tree/build" --dist "$target" \
    --base-url http://cdn.example.net/ >/dev/null 2>&1; then
    fail "accepted --dist $target"
  fi
  [ "$(kept)" = "$before_target" ] || fail "a refused --dist $target changed what was there"
done

# The client takes an update address of kMaxUpdateUrlBytes at most.
max=$(sed -n 's/.*kMaxUpdateUrlBytes = \([0-9]*\);.*/\1/p' "$src/services/update.h")
[ -n "$max" ] || fail "no kMaxUpdateUrlBytes in services/update.h"
prefix=http://cdn.example.net/
padded() { # a base URL whose installer address has $1 characters
  local pad=$(($1 - ${#setup} - ${#prefix} - 1))
  echo "$prefix$(head -c "$pad" /dev/zero | tr '\0' a)/"
}
for length in $((max - 1)) "$max"; do
  release --base-url "$(padded "$length")" >/dev/null || fail "refused an address of $length characters"
  address=$(sed -n 's/.*vezodev-updateurl" content="\([^"]*\)".*/\1/p' "$work/dist/servers-meta.html")
  [ "${#address}" -eq "$length" ] || fail "the address is not $length characters long: $address"
done
before=$(cd "$work/dist" && sha256sum ./*)
for length in $((max + 1)) 300 511; do
  release --base-url "$(padded "$length")" >/dev/null 2>&1 && fail "accepted an address of $length characters"
done
[ "$(cd "$work/dist" && sha256sum ./*)" = "$before" ] || fail "a refused address changed dist"

# Signatures: builds signed in each way by the build's own signing step.
certificate() { # certificate NAME SUBJECT
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/$1.key" -out "$work/$1.pem" \
    -subj "/CN=$2" -days 2 -addext "extendedKeyUsage=codeSigning" 2>/dev/null
}
certificate ours "kts test signer"
certificate same "kts test signer" # the same name, another key
fake_build() { # fake_build NAME [CERTIFICATE]: the build's files, signed with CERTIFICATE
  mkdir -p "$work/$1"
  cp "$build"/kts.exe "$build/$setup" "$build/kts-version.txt" "$work/$1/"
  if [ -n "${2:-}" ]; then
    for file in kts.exe "$setup"; do
      cmake -DEXE="$work/$1/$file" -DSIGNER="$(command -v osslsigncode)" -DCERT="$work/$2.pem" \
        -DKEY="$work/$2.key" -P "$src/cmake/sign.cmake" >/dev/null
    done
  fi
}
fake_build b-unsigned
fake_build b-ours ours
fake_build b-same same
fake_build b-changed ours
printf 'X' | dd of="$work/b-changed/kts.exe" bs=1 seek=5000 conv=notrunc 2>/dev/null
# A PATH with every command but osslsigncode.
mkdir -p "$work/bin"
for tool in /usr/bin/* /usr/sbin/*; do
  [ "${tool##*/}" = osslsigncode ] || ln -sf "$tool" "$work/bin/"
done
signed_case() { # signed_case BUILD CERTIFICATE|- PATH EXPECTED: "ok TEXT" or "refused TEXT"
  local name=$1 cert=$2 path=$3 expected=$4 out rc=0 signing=()
  [ "$cert" = - ] || signing=(--cert "$work/$cert.pem" --key "$work/$cert.key")
  before=$(cd "$work/dist" && sha256sum ./*)
  out=$(PATH=$path bash "$src/scripts/release.sh" --no-build --build-dir "$work/$name" \
    --dist "$work/dist" --base-url http://cdn.example.net/ "${signing[@]}" 2>&1) || rc=$?
  case $expected in
    ok\ *)
      [ "$rc" -eq 0 ] || fail "$name with $cert: refused: $out"
      grep -qF "${expected#ok }" <<<"$out" || fail "$name with $cert: not [${expected#ok }]: $out"
      ;;
    refused\ *)
      [ "$rc" -ne 0 ] || fail "$name with $cert: accepted: $out"
      grep -qF "${expected#refused }" <<<"$out" || fail "$name with $cert: not [${expected#refused }]: $out"
      [ "$(cd "$work/dist" && sha256sum ./*)" = "$before" ] || fail "$name with $cert: dist changed"
      ;;
  esac
  if [ "$expected" != "ok kts.exe (signed), $setup (signed)" ] && grep -q "(signed)" <<<"$out"; then
    fail "$name with $cert: said to be signed: $out"
  fi
}
signed_case b-unsigned - "$PATH" "ok kts.exe (not signed), $setup (not signed)"
signed_case b-unsigned ours "$PATH" "refused kts.exe is not signed by $work/ours.pem: not signed"
signed_case b-ours ours "$PATH" "ok kts.exe (signed), $setup (signed)"
signed_case b-ours - "$PATH" "ok kts.exe (carries a signature, not checked: no --cert given)"
signed_case b-ours same "$PATH" "refused signed by another certificate"
signed_case b-same ours "$PATH" "refused signed by another certificate"
signed_case b-changed ours "$PATH" "refused changed after signing"
signed_case b-ours ours "$work/bin" "refused not checked: osslsigncode is missing"
signed_case b-unsigned - "$work/bin" "ok kts.exe (not checked: osslsigncode is missing)"

# --next-cert: into the build as an absolute path, empty when not given;
# refused without --cert, without a build, and for anything but a
# certificate alone. The build is a stand-in that records how it was asked
# and hands over the signed files of b-ours.
mkdir -p "$work/fake-cmake" "$work/b-next"
printf '%s\n' '#!/usr/bin/env bash' \
  "echo \"\$*\" >>\"$work/cmake-calls\"" \
  "if [ \"\$1\" = --build ]; then cp \"$work/b-ours\"/* \"\$2/\"; fi" >"$work/fake-cmake/cmake"
chmod +x "$work/fake-cmake/cmake"
echo 'set(KTS_MAIN_HOST "www.games.example.net" CACHE STRING "")' >"$work/hosts.cmake"
certificate next "kts test signer next"
openssl x509 -in "$work/next.pem" -out "$work/next-alone.pem"
cat "$work/next.key" "$work/next-alone.pem" >"$work/next-with-key.pem"
echo "no certificate" >"$work/not-a-cert.pem"
with_build() { # with_build ARGS...: the release command with the stand-in build
  (cd "$work" && PATH="$work/fake-cmake:$PATH" bash "$src/scripts/release.sh" --hosts hosts.cmake \
    --build-dir "$work/b-next" --dist "$work/dist" --base-url http://cdn.example.net/ "$@")
}
rm -f "$work/cmake-calls"
with_build --cert ours.pem --key ours.key --next-cert next-alone.pem >/dev/null ||
  fail "--next-cert: refused"
grep -q -- "-DKTS_SIGN_NEXT_CERT=$work/next-alone.pem\( \|$\)" "$work/cmake-calls" ||
  fail "--next-cert: not passed as an absolute path: $(cat "$work/cmake-calls")"
rm -f "$work/cmake-calls"
with_build --cert ours.pem --key ours.key >/dev/null || fail "a build without --next-cert: refused"
grep -q -- "-DKTS_SIGN_NEXT_CERT=\( \|$\)" "$work/cmake-calls" ||
  fail "without --next-cert: not passed empty: $(cat "$work/cmake-calls")"
before=$(cd "$work/dist" && sha256sum ./*)
rm -f "$work/cmake-calls"
refusals=(
  "without --cert|give --cert and --key too|--next-cert next-alone.pem"
  "without a build|cannot go with --no-build|--no-build --cert ours.pem --key ours.key --next-cert next-alone.pem"
  "that does not exist|does not exist|--cert ours.pem --key ours.key --next-cert none.pem"
  "that is no certificate|is not a PEM certificate|--cert ours.pem --key ours.key --next-cert not-a-cert.pem"
  "with its private key|holds a private key|--cert ours.pem --key ours.key --next-cert next-with-key.pem"
)
for refusal in "${refusals[@]}"; do
  IFS='|' read -r what expected args <<<"$refusal"
  # shellcheck disable=SC2086
  if out=$(with_build $args 2>&1); then
    fail "--next-cert $what: accepted"
  fi
  grep -qF "$expected" <<<"$out" || fail "--next-cert $what: not [$expected]: $out"
done
[ ! -e "$work/cmake-calls" ] || fail "a refused --next-cert started a build: $(cat "$work/cmake-calls")"
[ "$(cd "$work/dist" && sha256sum ./*)" = "$before" ] || fail "a refused --next-cert changed dist"

[ "$failures" -eq 0 ] || exit 1
echo "release: all passed"
