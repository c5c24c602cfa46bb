#!/usr/bin/env bash
# Every example the README and the manual pages show, run as a reader would
# run it, in a scratch folder holding the files the examples name (made
# here) and `build` (the build folder, also on PATH).  A console example
# must print what the README shows ("..." stands for any lines); any other
# must succeed.  Left out, and checked elsewhere: the README's set-up,
# install and package commands (CI runs them), the fuzzer's and the
# sanitizers' builds, a synopsis, and tcpdump capturing a call (the capture
# it would make is made here).
#
#   documented_examples_test.sh SOURCE_DIR BUILD_DIR MAKE_CAPTURES PAGE...
set -euo pipefail
source_dir=$1 build_dir=$2 make_captures=$3
shift 3
work=$(mktemp -d "${TMPDIR:-/tmp}/jbmpattern-examples-XXXXXX")
trap 'rm -rf "$work"' EXIT
export PATH="$build_dir:$PATH"
status=0
failed() { echo "FAILED: $*"; status=1; }

# The files the examples read, in $work/files.
files=$work/files
mkdir -p "$files/profiles"
"$make_captures" "$files"
"$build_dir/make_profile" -n 7500 -s 2 > "$files/lab.txt"
"$build_dir/make_profile" -n 7500 -s 3 > "$files/field.txt"
"$build_dir/make_profile" -n 7500 -s 4 > "$files/prof.txt"
gzip -c "$files/prof.txt" > "$files/prof.txt.gz"
"$build_dir/make_queue" -n 12000 > "$files/measured.txt"
for seed in 5 6 7; do "$build_dir/make_profile" -n 2000 -s $seed > "$files/profiles/p$seed.txt"; done
"$build_dir/jbmpattern" -i "$files/prof.txt" -l 1 -o "$files/pattern.txt" > /dev/null

# A folder as a reader's checkout looks: the files, the build, the scripts
# and the sample.
fresh() {
  local dir=$work/$1
  rm -rf "$dir"
  cp -r "$files" "$dir"
  ln -s "$build_dir" "$dir/build"
  ln -s "$source_dir/scripts" "$dir/scripts"
  ln -s "$source_dir/examples" "$dir/examples"
  echo "$dir"
}

# Whether ACTUAL holds the lines of EXPECTED, where a line "..." stands for
# any number of lines.
matches() {
  awk 'NR == FNR { want[++n] = $0; next } { got[++m] = $0 }
    END {
      i = 1; j = 1
      while (i <= n) {
        if (want[i] == "...") {
          if (i == n) exit 0
          while (j <= m && got[j] != want[i + 1]) ++j
          if (j > m) exit 1
          i += 1
          continue
        }
        if (j > m || got[j] != want[i]) exit 1
        ++i; ++j
      }
      exit j <= m
    }' "$1" "$2"
}

# The README's fenced blocks, one file each: blocks/N.sh or blocks/N.console.
blocks=$work/blocks
mkdir -p "$blocks"
awk -v dir="$blocks" '
  /^ *```/ {
    if (file) { close(file); file = ""; next }
    kind = $0; sub(/^ *```/, "", kind)
    if (kind == "sh" || kind == "console") file = sprintf("%s/%02d.%s", dir, ++count, kind)
    else if (kind != "") skip = 1
    next
  }
  file { line = $0; sub(/^  /, "", line); print line > file }' "$source_dir/README.md"

# In order, in one folder: a later example reads what an earlier one wrote.
ran=0
dir=$(fresh readme)
for block in "$blocks"/*; do
  case $(cat "$block") in
    *cmake*|*cpack*|*apt-get*|*"fuzz/run.sh"*) continue ;;  # CI's own commands
    "jbmpattern-convert ["*) continue ;;  # the synopsis
  esac
  case $block in
  *.console)
    # Each "$ " line, and what it must print up to the next.
    b=$(basename "$block" .console)
    awk -v dir="$dir" -v b="$b" '
      /^\$ / { ++n; cmd = dir "/command." b "." n; out = dir "/expected." b "." n
               print substr($0, 3) > cmd; close(cmd); printf "" > out; next }
      { print >> out }' "$block"
    for command in "$dir"/command."$b".*; do
      n=$b.${command##*.}
      if ! (cd "$dir" && bash -e "$command" > "$dir/actual.$n" 2> "$dir/errors.$n"); then
        failed "README: $(cat "$command"): $(cat "$dir/errors.$n")"
      elif ! matches "$dir/expected.$n" "$dir/actual.$n"; then
        failed "README: $(cat "$command") printed:"
        cat "$dir/actual.$n"
        echo "where the README shows:"
        cat "$dir/expected.$n"
      fi
      ran=$((ran + 1))
    done
    ;;
  *.sh)
    # tcpdump would capture a call: call.pcap is here already.
    grep -v '^tcpdump ' "$block" > "$dir/example.sh"
    if ! (cd "$dir" && bash -e -o pipefail "$dir/example.sh" > "$dir/out" 2> "$dir/errors"); then
      failed "README: $(head -1 "$block"): $(tail -3 "$dir/errors")"
    fi
    ran=$((ran + 1))
    ;;
  esac
done

# The pages' examples (between .EX and .EE), a command per line, "\" at a
# line's end joining the next.
for page in "$@"; do
  name=$(basename "$page" .1)
  dir=$(fresh "page-$name")
  awk '/^\.EE/ { inside = 0 } inside { print } /^\.EX/ { inside = 1 }' "$page" |
    sed 's/\\-/-/g; s/\\e/\\/g' |
    awk '{ line = line $0 } /\\$/ { sub(/\\$/, "", line); next } /\|$/ { next }
         { print line; line = "" }' > "$dir/examples.list"
  while IFS= read -r command; do
    if ! (cd "$dir" && bash -e -o pipefail -c "$command" > "$dir/out" 2> "$dir/errors"); then
      failed "$name(1): $command: $(tail -3 "$dir/errors")"
    fi
    ran=$((ran + 1))
  done < "$dir/examples.list"
done

[ "$status" = 0 ] && echo "ok: $ran examples ran"
exit "$status"
