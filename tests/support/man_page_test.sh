#!/bin/sh
# The manual page: groff finds nothing to warn about, every option of the
# usage text, short and long, has its own entry in it (a tagged paragraph
# of its own, not a line run into another's), and no two sentences run
# together where a space went missing ("--frames.A named").
#
#   man_page_test.sh PROGRAM PAGE [HELP_OPTION]
set -eu
tool=$1
page=$2
help=${3:--?}

warnings=$(groff -ww -z -man "$page" 2>&1)
if [ -n "$warnings" ]; then
  echo "groff -ww -z -man $page:"
  echo "$warnings"
  exit 1
fi

# The lines that start an entry: the tag after a .TP.
entries=$(awk 'previous == ".TP" { print } { previous = $0 }' "$page")
run_together=$(groff -man -Tascii -rLL=78n -P-cbou "$page" 2>/dev/null | grep -E '[a-z]\.[A-Z][a-z]' || true)
if [ -n "$run_together" ]; then
  echo "$page: sentences run together:"
  echo "$run_together"
  exit 1
fi

usage=$("$tool" "$help" 2>&1 || true)
letters=$(printf '%s\n' "$usage" | sed -n 's/^ *-\([A-Za-z?]\)\([ ,<].*\)\{0,1\}$/\1/p')
names=$(printf '%s\n' "$usage" | sed -n 's/^ *\(-[A-Za-z], \)\{0,1\}--\([a-z][a-z-]*\).*/\2/p')
[ -n "$letters$names" ] || { echo "no options in the usage text"; exit 1; }
for letter in $letters; do
  pattern=$(printf '%s' "$letter" | sed 's/?/\\?/')
  if ! printf '%s\n' "$entries" | grep -Eq "^\.B[IR]? \\\\-$pattern( |\$)"; then
    echo "-$letter has no entry in $page"
    exit 1
  fi
done
for name in $names; do
  # A hyphen inside the name may be written \- as well.
  pattern=$(printf '%s' "$name" | sed 's/-/\\\\?-/g')
  if ! printf '%s\n' "$entries" |
      grep -Eq "^\.B[IR]? (.* )?\"?(\\\\fR, \\\\fP)?\\\\-\\\\-$pattern( |\"|\$)"; then
    echo "--$name has no entry in $page"
    exit 1
  fi
done
echo "ok: $(echo $letters $names | wc -w) options"
