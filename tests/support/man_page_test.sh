#!/bin/sh
# The manual page: groff finds nothing to warn about, and every option of the
# usage text, short and long, has its own entry in it.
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

usage=$("$tool" "$help" 2>&1 || true)
letters=$(printf '%s\n' "$usage" | sed -n 's/^ *-\([A-Za-z?]\)\([ ,<].*\)\{0,1\}$/\1/p')
names=$(printf '%s\n' "$usage" | sed -n 's/^ *\(-[A-Za-z], \)\{0,1\}--\([a-z][a-z-]*\).*/\2/p')
[ -n "$letters$names" ] || { echo "no options in the usage text"; exit 1; }
for letter in $letters; do
  pattern=$(printf '%s' "$letter" | sed 's/?/\\?/')
  if ! grep -Eq "^\.B[IR]? \\\\-$pattern( |\$)" "$page"; then
    echo "-$letter has no entry in $page"
    exit 1
  fi
done
for name in $names; do
  # A hyphen inside the name may be written \- as well.
  pattern=$(printf '%s' "$name" | sed 's/-/\\\\?-/g')
  if ! grep -Eq "^\.B[IR]? (.* )?\"?(\\\\fR, \\\\fP)?\\\\-\\\\-$pattern( |\"|\$)" "$page"; then
    echo "--$name has no entry in $page"
    exit 1
  fi
done
echo "ok: $(echo $letters $names | wc -w) options"
