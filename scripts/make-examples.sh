#!/usr/bin/env bash
# Writes the files of examples/ that the README's examples read, from
# their seeded generators, into DIR (examples/ by default):
#   profile.txt, lab.txt, field.txt  the sample and two more of its kind
#                                    (make_profile, seeds 1, 2 and 3)
#   profile.txt.gz                   the sample, compressed
#   measured.txt                     a queue under bursty cross traffic
#                                    with a route change (make_queue)
#   call.pcap, call-sent.pcap        a call captured at the receiver, beside
#                                    a second stream, and at the sender
# BUILD is a build with the tests (make_example_captures comes with them).
#
#   scripts/make-examples.sh BUILD [DIR]
set -euo pipefail
[ $# -ge 1 ] && [ $# -le 2 ] || { echo "usage: scripts/make-examples.sh BUILD [DIR]" >&2; exit 2; }
build=$1
dir=${2:-"$(dirname "$0")/../examples"}
for tool in make_profile make_queue tests/make_example_captures; do
  [ -x "$build/$tool" ] || { echo "make-examples: $build/$tool is not built (configure with -DBUILD_TESTING=ON)" >&2; exit 1; }
done
"$build/make_profile" -n 7500 -s 1 > "$dir/profile.txt"
"$build/make_profile" -n 7500 -s 2 > "$dir/lab.txt"
"$build/make_profile" -n 7500 -s 3 > "$dir/field.txt"
gzip -9 -n -c "$dir/profile.txt" > "$dir/profile.txt.gz"
"$build/make_queue" -n 12000 > "$dir/measured.txt"
captures=$(mktemp -d "${TMPDIR:-/tmp}/jbmpattern-captures-XXXXXX")
trap 'rm -rf "$captures"' EXIT
"$build/tests/make_example_captures" "$captures"
cp "$captures/call.pcap" "$captures/call-sent.pcap" "$dir/"
