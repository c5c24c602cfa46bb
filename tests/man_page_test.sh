#!/bin/sh
# The manual page: groff finds nothing to warn about, and every option of the
# usage text has its own entry in it.
#
#   man_page_test.sh JBMPATTERN PAGE
set -eu
tool=$1
page=$2

warnings=$(groff -ww -z -man "$page" 2>&1)
if [ -n "$warnings" ]; then
  echo "groff -ww -z -man $page:"
  echo "$warnings"
  exit 1
fi

options=$("$tool" -? | sed -n 's/^-\([A-Za-z?]\).*/\1/p')
[ -n "$options" ] || { echo "no options in the usage text"; exit 1; }
for letter in $options; do
  pattern=$(printf '%s' "$letter" | sed 's/?/\\?/')
  if ! grep -Eq "^\.BI? \\\\-$pattern( |\$)" "$page"; then
    echo "-$letter has no entry in $page"
    exit 1
  fi
done
echo "ok: $(echo $options | wc -w) options"
