#!/bin/sh
# The README as a reader sees it rendered: every "## " line outside a code
# block comes out as a heading, in order.  A fence that opens where it
# should close turns the sections after it into one code block.
#
#   readme_headings_test.sh README.md
set -eu
readme=$1
command -v cmark >/dev/null || { echo "cmark is missing: run scripts/install-deps.sh" >&2; exit 1; }
written=$(awk '/^```/ { fenced = !fenced; next } !fenced && /^## / { sub(/^## /, ""); print }' "$readme")
rendered=$(cmark "$readme" | sed -n 's:^<h2>\(.*\)</h2>$:\1:p' |
  sed 's/&amp;/\&/g; s/&lt;/</g; s/&gt;/>/g; s/&quot;/"/g; s:<code>::g; s:</code>::g')
if [ "$written" != "$rendered" ]; then
  echo "the README's sections as written:" >&2
  echo "$written" >&2
  echo "as rendered by cmark:" >&2
  echo "$rendered" >&2
  exit 1
fi
echo "$(echo "$written" | wc -l) sections render as written"
