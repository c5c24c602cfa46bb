#!/bin/sh
# scripts/reports-to-csv.sh on the reports of real runs of jbmpattern, a
# batch as the README's recipe makes it: a target, a fixed delay, a failed
# run, and a profile whose name needs quoting.  A failed run fails the batch.
#
#   reports_to_csv_test.sh JBMPATTERN SCRIPT
set -eu
tool=$1
script=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/jbmpattern-reports-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
printf '20\n20\n20\n-1\n200\n' > a.txt
printf '10\n30\n' > 'b, "two".txt'
: > empty.txt
"$tool" -i a.txt -l 20 -L 5 -o a.txt.pattern > a.txt.report
"$tool" -i 'b, "two".txt' -d 20 -L 2 > 'b, "two".txt.report'
"$tool" -i empty.txt -d 20 > empty.txt.report 2>/dev/null || true
got=$(sh "$script" a.txt.report 'b, "two".txt.report')
expected='profile,selected_ms,target_percent,processed,network_loss_percent,late_loss_percent,distorted_frames
a.txt,20,20.000000,5,20.000,20.000,2
"b, ""two"".txt",,,2,0.000,50.000,1'
if [ "$got" != "$expected" ]; then
  printf 'expected:\n%s\ngot:\n%s\n' "$expected" "$got"
  exit 1
fi
# A failed run among them: named, no table, status 1.
if sh "$script" a.txt.report empty.txt.report 'b, "two".txt.report' > table 2> errors; then
  echo "a batch with a failed run passed"; exit 1
fi
[ ! -s table ] || { echo "a batch with a failed run wrote a table:"; cat table; exit 1; }
[ "$(cat errors)" = "reports-to-csv: empty.txt.report: not the report of a finished run" ] ||
  { echo "unexpected message:"; cat errors; exit 1; }
echo ok
