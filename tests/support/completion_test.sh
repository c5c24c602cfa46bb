#!/usr/bin/env bash
# The bash completion of a program: loaded into bash, it offers every
# option of the program's usage text, file names where a file is expected,
# and nothing where a number is.
#
#   completion_test.sh PROGRAM SCRIPT FILE_OPTIONS NUMBER_OPTIONS [OPTIONS]
#
# OPTIONS, when given, are the options to offer; else those of the usage
# text that `PROGRAM -?` prints, and -?.
set -euo pipefail
program=$1 script=$2 file_options=$3 number_options=$4 all_options=${5:-}
name=$(basename "$program")
work=$(mktemp -d "${TMPDIR:-/tmp}/jbmpattern-completion-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
touch prof.txt profile-two.txt other.csv ./-b
source "$script"
function=$(complete -p "$name" | sed -n 's/.*-F \([^ ]*\) .*/\1/p')
[ -n "$function" ] || { echo "no completion for $name"; exit 1; }

# The words offered for the command line "$name $1 ... $n", the cursor in
# the last word.
complete_words() {
  COMP_WORDS=("$name" "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  "$function"
  printf '%s\n' "${COMPREPLY[@]}" | sort
}
failures=0
expect() {  # what, expected (sorted lines), got
  if [ "$2" != "$3" ]; then
    printf '%s: expected\n%s\ngot\n%s\n' "$1" "$2" "$3"
    failures=$((failures + 1))
  fi
}

# Every option of the usage text and -?, and only those (a file named -b in
# the directory must not turn -? into it).
if [ -n "$all_options" ]; then
  options=$(tr ' ' '\n' <<<"$all_options" | sort)
else
  options=$( ("$program" '-?' | sed -n 's/^\(-[A-Za-z]\).*/\1/p'; echo '-?') | sort)
fi
expect "options" "$options" "$(complete_words '-')"
for option in $file_options; do
  expect "file names after $option" "$(printf 'prof.txt\nprofile-two.txt')" \
    "$(complete_words "$option" pro)"
done
for option in $number_options; do
  expect "nothing after $option" "" "$(complete_words "$option" '')"
done
[ "$failures" = 0 ] && echo "ok: $name"
exit "$failures"
