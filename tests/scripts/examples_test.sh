#!/bin/sh
# The files examples/ ships are what scripts/make-examples.sh makes from
# their generators, byte for byte (the compressed sample, which another
# gzip may pack differently, as its content), and nothing it does not make.
#
#   examples_test.sh SOURCE_DIR BUILD_DIR
set -eu
source_dir=$1 build_dir=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/jbmpattern-examples-made-XXXXXX")
trap 'rm -rf "$work"' EXIT
bash "$source_dir/scripts/make-examples.sh" "$build_dir" "$work"
status=0
for shipped in "$source_dir"/examples/*; do
  name=$(basename "$shipped")
  case $name in
    *.cc|*.h) continue ;;  # the generators
    *.gz) gunzip -c "$shipped" > "$work/shipped" && gunzip -c "$work/$name" | cmp -s - "$work/shipped" ;;
    *) [ -f "$work/$name" ] && cmp -s "$shipped" "$work/$name" ;;
  esac || { echo "examples/$name is not what scripts/make-examples.sh makes"; status=1; }
done
for made in "$work"/*; do
  name=$(basename "$made")
  [ "$name" = shipped ] || [ -f "$source_dir/examples/$name" ] ||
    { echo "examples/$name is made but not shipped"; status=1; }
done
[ "$status" = 0 ] && echo "ok: examples/ is what its generators make"
exit "$status"
