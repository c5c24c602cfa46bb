#!/usr/bin/env bash
# Installs, from Debian's packages, what this machine lacks of:
#   --build  what the programs need to build and run: CMake, g++ and make,
#            libpcap (jbmpattern-capture and jbmpattern-impair) and man-db
#            (their manual pages)
#   (none)   that and what the tests need: GoogleTest, groff (the manual
#            pages' checks), rsvg-convert (the pictures), cmark (the
#            README), script (a terminal) and file (the package's tools)
#   --ci     that and what CI alone uses: clang's fuzzer runtime, dpkg-dev
#            and lintian for the package, and iproute2, tcpdump, vde-switch
#            and vde-wirefilter for the test on a real emulated network
# Does nothing when all is there.
#
#   scripts/install-deps.sh [--build | --ci]
#
# Installing needs root and the network: run it as root, or as a user who
# may use sudo.
set -euo pipefail
tests=true ci=false
case "${1:-}" in
  "") ;;
  --build) tests=false ;;
  --ci) ci=true ;;
  *) echo "usage: scripts/install-deps.sh [--build | --ci]" >&2; exit 2 ;;
esac

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v make >/dev/null || need+=(make)
[ -f /usr/include/pcap/pcap.h ] || need+=(libpcap-dev)
command -v man >/dev/null || need+=(man-db)
if $tests; then
  [ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
  command -v groff >/dev/null || need+=(groff-base)
  command -v rsvg-convert >/dev/null || need+=(librsvg2-bin)
  command -v cmark >/dev/null || need+=(cmark)
  command -v file >/dev/null || need+=(file)
  # A terminal for the test that refuses binary output to one.
  command -v script >/dev/null || need+=(bsdutils)
fi
if $ci; then
  command -v ip >/dev/null || need+=(iproute2)
  command -v tcpdump >/dev/null || need+=(tcpdump)
  command -v vde_switch >/dev/null || need+=(vde-switch)
  command -v wirefilter >/dev/null || need+=(vde-wirefilter)
  command -v dpkg-shlibdeps >/dev/null || need+=(dpkg-dev)
  command -v lintian >/dev/null || need+=(lintian)
  if ! command -v clang++ >/dev/null; then
    need+=(clang libclang-rt-dev)
  elif [ ! -f "$(clang++ -print-runtime-dir)/libclang_rt.fuzzer-x86_64.a" ]; then
    version=$(clang++ -dumpversion | cut -d. -f1)
    need+=("libclang-rt-$version-dev")
  fi
fi

((${#need[@]})) || exit 0
if [ "$(id -u)" = 0 ]; then
  sudo=()
elif command -v sudo >/dev/null; then
  sudo=(sudo)
else
  echo "install-deps: installing ${need[*]} needs root: run this script as root (su -c 'scripts/install-deps.sh${1:+ $1}'), or install them with apt-get" >&2
  exit 1
fi
"${sudo[@]}" apt-get update
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${need[@]}"
