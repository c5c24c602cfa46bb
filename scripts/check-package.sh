#!/usr/bin/env bash
# Installs a build into a scratch prefix and makes its Debian package, and
# checks both: the files are where they belong, the package holds them and
# names its library dependencies, and the packaged binary runs.
#
#   scripts/check-package.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
work=$(mktemp -d "${TMPDIR:-/tmp}/jbmpattern-package-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "check-package: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/prefix" >/dev/null
[ -x "$work/prefix/bin/jbmpattern" ] || fail "no bin/jbmpattern after cmake --install"
[ -f "$work/prefix/share/man/man1/jbmpattern.1" ] || fail "no share/man/man1/jbmpattern.1"

rm -f "$build"/jbmpattern_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/jbmpattern_*.deb)
contents=$(dpkg-deb -c "$deb")
for file in ./usr/bin/jbmpattern ./usr/share/man/man1/jbmpattern.1; do
  grep -q " $file\$" <<<"$contents" || fail "$deb lacks $file"
done
dpkg-deb -f "$deb" Depends | grep -q libc6 || fail "$deb names no library dependency"

# Run the packaged binary: installed for real where this may (as root on a
# CI machine), else unpacked.
if [ "$(id -u)" = 0 ] && command -v dpkg >/dev/null; then
  dpkg -i "$deb" >/dev/null
  tool=/usr/bin/jbmpattern
  trap 'dpkg -r jbmpattern >/dev/null; rm -rf "$work"' EXIT
else
  dpkg-deb -x "$deb" "$work/root"
  tool=$work/root/usr/bin/jbmpattern
fi
"$tool" -i examples/profile.txt -l 1 -o "$work/pattern.txt" > "$work/report"
grep -q '^selected ' "$work/report" || fail "the packaged binary printed no selection line"
[ "$(wc -c < "$work/pattern.txt")" = 15000 ] || fail "the packaged binary wrote a short pattern"
echo "package ok: $deb"
