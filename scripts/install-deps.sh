#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the tests (GoogleTest, libpcap,
# groff for the manual pages, rsvg-convert for the pictures, tcpdump and
# the network emulator), the package
# (dpkg-dev, lintian), the sanitizer build and the fuzzers need and this
# machine lacks.  Does nothing when all is there.
set -euo pipefail

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ -f /usr/include/pcap/pcap.h ] || need+=(libpcap-dev)
# The capture's test on a real emulated network.
command -v ip >/dev/null || need+=(iproute2)
command -v tcpdump >/dev/null || need+=(tcpdump)
command -v vde_switch >/dev/null || need+=(vde-switch)
command -v wirefilter >/dev/null || need+=(vde-wirefilter)
command -v groff >/dev/null || need+=(groff-base)
command -v rsvg-convert >/dev/null || need+=(librsvg2-bin)
command -v cmark >/dev/null || need+=(cmark)
command -v dpkg-shlibdeps >/dev/null || need+=(dpkg-dev)
command -v lintian >/dev/null || need+=(lintian)
if ! command -v clang++ >/dev/null; then
  need+=(clang libclang-rt-dev)
elif [ ! -f "$(clang++ -print-runtime-dir)/libclang_rt.fuzzer-x86_64.a" ]; then
  version=$(clang++ -dumpversion | cut -d. -f1)
  need+=("libclang-rt-$version-dev")
fi

if ((${#need[@]})); then
  sudo=""
  [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${need[@]}"
fi
