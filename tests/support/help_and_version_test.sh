#!/bin/sh
# One way of asking across the suite: -h, -? and --help print the usage
# text on standard output, -V and --version the version, with status 0
# and nothing on standard error.
#
#   help_and_version_test.sh PROGRAM VERSION
set -eu
program=$1 version=$2
name=$(basename "$program")
work=$(mktemp -d "${TMPDIR:-/tmp}/jbmpattern-help-XXXXXX")
trap 'rm -rf "$work"' EXIT
status=0
for option in -h '-?' --help -V --version; do
  if ! "$program" "$option" > "$work/out" 2> "$work/err"; then
    echo "$name $option: status $?"; status=1; continue
  fi
  [ -s "$work/err" ] && { echo "$name $option wrote to standard error: $(cat "$work/err")"; status=1; }
  case $option in
    -V | --version)
      [ "$(cat "$work/out")" = "$name $version" ] ||
        { echo "$name $option: $(cat "$work/out")"; status=1; } ;;
    *)
      [ "$(cat "$work/out")" = "$("$program" --help)" ] ||
        { echo "$name $option: not the usage text"; status=1; } ;;
  esac
done
[ "$status" = 0 ] && echo "ok: $name"
exit "$status"
