#!/usr/bin/env bash
# Installs a build into a scratch prefix and makes its Debian package, and
# checks both: the files are where they belong, the package holds them and
# names its library dependencies, lintian finds no error and no warning, and
# the packaged binaries run; a build that lacks a program makes no package.
# A jbmpattern installed before is left as it was.
#
#   scripts/check-package.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
work=$(mktemp -d "${TMPDIR:-/tmp}/jbmpattern-package-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "check-package: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/prefix" >/dev/null
programs="jbmpattern jbmpattern-stats jbmpattern-convert jbmpattern-synth jbmpattern-capture
  jbmpattern-impair"
for program in $programs; do
  for file in bin/$program share/man/man1/$program.1 share/bash-completion/completions/$program; do
    [ -e "$work/prefix/$file" ] || fail "no $file after cmake --install"
  done
done
[ -e "$work/prefix/share/doc/jbmpattern/copyright" ] || fail "no copyright after cmake --install"

rm -f "$build"/jbmpattern_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/jbmpattern_*.deb)
contents=$(dpkg-deb -c "$deb")
packaged="./usr/share/doc/jbmpattern/copyright ./usr/share/doc/jbmpattern/changelog.gz"
for program in $programs; do
  packaged="$packaged ./usr/bin/$program ./usr/share/man/man1/$program.1.gz"
  packaged="$packaged ./usr/share/bash-completion/completions/$program"
done
for file in $packaged; do
  grep -q " $file\$" <<<"$contents" || fail "$deb lacks $file"
done
dpkg-deb -f "$deb" Depends | grep -q libc6 || fail "$deb names no library dependency"
# Errors and warnings fail; lintian's informational tags do not.
if ! lintian --fail-on error,warning "$deb" >"$work/lintian" 2>&1; then
  cat "$work/lintian"
  fail "lintian reports errors or warnings"
fi

dpkg-deb -f "$deb" Recommends | grep -q bash-completion ||
  fail "the package does not recommend bash-completion, which its completions need"

# Run the packaged binary: installed for real where this may (as root, with
# no jbmpattern installed already, which is left as it is), else unpacked.
if [ "$(id -u)" = 0 ] && command -v dpkg >/dev/null &&
    ! dpkg-query -W -f '${Status}' jbmpattern 2>/dev/null | grep -q 'ok installed'; then
  dpkg -i "$deb" >/dev/null
  bin=/usr/bin
  trap 'dpkg -r jbmpattern >/dev/null; rm -rf "$work"' EXIT
else
  dpkg-deb -x "$deb" "$work/root"
  bin=$work/root/usr/bin
fi
"$bin/jbmpattern" -i examples/profile.txt -l 1 -o "$work/pattern.txt" > "$work/report"
grep -q '^selected ' "$work/report" || fail "the packaged jbmpattern printed no selection line"
[ "$(wc -c < "$work/pattern.txt")" = 15000 ] || fail "the packaged jbmpattern wrote a short pattern"
"$bin/jbmpattern-stats" -i examples/profile.txt -p "$work/picture.svg" > "$work/table.csv"
[ "$(head -1 "$work/table.csv")" = delay_ms,packets,late_packets,late_loss_percent ] ||
  fail "the packaged jbmpattern-stats printed no table"
grep -q '</svg>' "$work/picture.svg" || fail "the packaged jbmpattern-stats drew no picture"
"$bin/jbmpattern-convert" -O bit "$work/pattern.txt" "$work/pattern.bit" ||
  fail "the packaged jbmpattern-convert failed"
[ "$(wc -c < "$work/pattern.bit")" = 938 ] || fail "the packaged jbmpattern-convert wrote a short pattern"
"$bin/jbmpattern-synth" --burst 3,4 -o "$work/synth.txt" 2>/dev/null ||
  fail "the packaged jbmpattern-synth failed"
[ "$(wc -l < "$work/synth.txt")" = 7500 ] || fail "the packaged jbmpattern-synth wrote a short profile"
"$bin/jbmpattern-capture" --version | grep -q '^jbmpattern-capture ' ||
  fail "the packaged jbmpattern-capture does not run"
"$bin/jbmpattern-impair" --version | grep -q '^jbmpattern-impair ' ||
  fail "the packaged jbmpattern-impair does not run"
dpkg-deb -f "$deb" Depends | grep -q libpcap || fail "the package does not depend on libpcap"

# A build without one of the programs makes no package.
cmake -S . -B "$work/no-pcap" -DPCAP_INCLUDE_DIR=PCAP_INCLUDE_DIR-NOTFOUND \
  -DPCAP_LIBRARY=PCAP_LIBRARY-NOTFOUND >/dev/null
cmake --build "$work/no-pcap" -j "$(nproc)" >/dev/null
if (cd "$work/no-pcap" && cpack -G DEB) >"$work/no-pcap.log" 2>&1; then
  fail "a build without jbmpattern-capture made a package"
fi
grep -q "the package must hold jbmpattern-capture, which this build lacks" "$work/no-pcap.log" ||
  fail "no clear message for a package without jbmpattern-capture: $(cat "$work/no-pcap.log")"
ls "$work"/no-pcap/*.deb >/dev/null 2>&1 && fail "a build without jbmpattern-capture left a package"
echo "package ok: $deb"
