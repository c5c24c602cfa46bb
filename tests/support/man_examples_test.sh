#!/bin/sh
# A manual page as a reader sees it at 80 columns: no line is wider, every
# example command (between .EX and .EE) comes out whole on one line,
# neither filled nor hyphenated, and SEE ALSO names every other program of
# the suite.
#
#   man_examples_test.sh PAGE PROGRAM...
set -eu
page=$1
shift
own=$(basename "$page" .1)
rendered=$(groff -man -Tascii -rLL=78n -P-cbou "$page" 2>/dev/null | sed 's/^ *//')
examples=$(awk '/^\.EE/ { inside = 0 } inside { print } /^\.EX/ { inside = 1 }' "$page" |
  sed 's/\\-/-/g; s/\\e/\\/g; s/^ *//')
[ -n "$examples" ] || { echo "$page has no examples between .EX and .EE"; exit 1; }
status=0
wide=$(groff -man -Tascii -rLL=78n -P-cbou "$page" 2>/dev/null | awk 'length > 80')
if [ -n "$wide" ]; then
  echo "$page: lines wider than 80 columns:"
  echo "$wide"
  status=1
fi
echo "$examples" | while IFS= read -r command; do
  if ! printf '%s\n' "$rendered" | grep -qxF -- "$command"; then
    echo "$page: the example is broken at 80 columns: $command"
    exit 1
  fi
done || status=1
see_also=$(printf '%s\n' "$rendered" | sed -n '/^SEE ALSO/,/^[A-Z][A-Z ]*$/p' | tr '\n' ' ')
for program in "$@"; do
  [ "$program" = "$own" ] && continue
  case $see_also in
    *"$program(1)"*) ;;
    *) echo "$page: SEE ALSO lacks $program(1)"; status=1 ;;
  esac
done
[ "$status" = 0 ] && echo "ok: $(echo "$examples" | wc -l) examples"
exit "$status"
