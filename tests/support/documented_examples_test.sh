#!/usr/bin/env bash
# Every example the README and the manual pages show, run as a reader would
# run it.  The README's run in order in a fresh copy of the checkout (its
# tracked files only, and `build`, the build folder), so that an example
# may read what the checkout ships and what an earlier example wrote, and
# nothing else; the manual pages' in a scratch folder holding the files
# their examples name (made here), with the build on PATH, as for an
# installed suite.  A console example must print what it shows ("..."
# stands for any lines); any other must succeed.  Left out, and checked
# elsewhere: the README's set-up, install and package commands (CI runs
# them), the fuzzer's and the sanitizers' builds, and a synopsis.
#
#   documented_examples_test.sh SOURCE_DIR BUILD_DIR MAKE_CAPTURES PAGE...
set -euo pipefail
source_dir=$1 build_dir=$2 make_captures=$3
shift 3
work=$(mktemp -d "${TMPDIR:-/tmp}/jbmpattern-examples-XXXXXX")
trap 'rm -rf "$work"' EXIT
status=0
failed() { echo "FAILED: $*"; status=1; }

# The checkout as a reader has it after the README's first command.
clone=$work/clone
mkdir -p "$clone"
if git -C "$source_dir" rev-parse --show-toplevel > /dev/null 2>&1; then
  (cd "$source_dir" && git ls-files -z | xargs -0 cp --parents -t "$clone")
else
  # A source tree without git: all of it but its builds.
  (cd "$source_dir" && find . -path './build*' -prune -o -type f -print0 |
     xargs -0 cp --parents -t "$clone")
fi
ln -s "$build_dir" "$clone/build"

# The files the pages' examples read, in $work/files.
files=$work/files
mkdir -p "$files"
"$make_captures" "$files"
"$build_dir/make_profile" -n 7500 -s 2 > "$files/lab.txt"
"$build_dir/make_profile" -n 7500 -s 3 > "$files/field.txt"
"$build_dir/make_profile" -n 7500 -s 4 > "$files/prof.txt"
gzip -c "$files/prof.txt" > "$files/prof.txt.gz"
"$build_dir/jbmpattern" -i "$files/prof.txt" -l 1 -o "$files/pattern.txt" > /dev/null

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

# In order, in the copy: a later example reads what an earlier one wrote.
ran=0
dir=$clone
for block in "$blocks"/*; do
  case $(cat "$block") in
    *cmake*|*cpack*|*apt-get*|*"fuzz/run.sh"*) continue ;;  # CI's own commands
    "jbmpattern-convert ["*) continue ;;  # the synopsis
  esac
  case $block in
  *.console)
    # Each "$ " line, and what it must print up to the next.
    b=$(basename "$block" .console)
    awk -v dir="$work" -v b="$b" '
      /^\$ / { ++n; cmd = dir "/command." b "." n; out = dir "/expected." b "." n
               print substr($0, 3) > cmd; close(cmd); printf "" > out; next }
      { print >> out }' "$block"
    for command in "$work"/command."$b".*; do
      n=$b.${command##*.}
      if ! (cd "$dir" && bash -e "$command" > "$work/actual.$n" 2> "$work/errors.$n"); then
        failed "README: $(cat "$command"): $(cat "$work/errors.$n")"
      elif ! matches "$work/expected.$n" "$work/actual.$n"; then
        failed "README: $(cat "$command") printed:"
        cat "$work/actual.$n"
        echo "where the README shows:"
        cat "$work/expected.$n"
      fi
      ran=$((ran + 1))
    done
    ;;
  *.sh)
    if ! (cd "$dir" && bash -e -o pipefail "$block" > "$work/out" 2> "$work/errors"); then
      failed "README: $(head -1 "$block"): $(tail -3 "$work/errors")"
    fi
    ran=$((ran + 1))
    ;;
  esac
done

# What the examples wrote into the checkout, git leaves alone.
if git -C "$source_dir" rev-parse --show-toplevel > /dev/null 2>&1; then
  (cd "$source_dir" && git ls-files) | sort > "$work/tracked"
  (cd "$clone" && find . -path ./build -prune -o -type f -print) | sed 's|^\./||' | sort |
    comm -23 - "$work/tracked" > "$work/written"
  while IFS= read -r path; do
    git -C "$source_dir" check-ignore -q --no-index "$path" ||
      failed "README: its examples write $path, which .gitignore does not name"
  done < "$work/written"
fi

# The pages' examples (between .EX and .EE), a command per line, "\" at a
# line's end joining the next.
export PATH="$build_dir:$PATH"
for page in "$@"; do
  name=$(basename "$page" .1)
  dir=$work/page-$name
  cp -r "$files" "$dir"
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
