#!/usr/bin/env bash
# The release command's dist/ from a finished build (scripts/release.sh
# --no-build): the files, SHA256SUMS that checks, the two META elements of
# the servers page with the installer's md5 and address; every base URL
# that a page or the client could not take as it is refused, with dist/
# left as it was.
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

[ "$failures" -eq 0 ] || exit 1
echo "release: all passed"
