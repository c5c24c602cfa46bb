#!/bin/sh
# Turns the reports of many jbmpattern runs into one CSV table, a row per
# report: each report file holds what one run printed on standard output,
# and is named after its profile with ".report" added (prof.txt.report).
#
#   reports-to-csv.sh REPORT...
#
# Columns: profile, selected_ms and target_percent (empty when -d gave the
# delay), processed, network_loss_percent, late_loss_percent,
# distorted_frames.  A report without the four report lines is of a run
# that failed: the script names it, writes no table and exits with 1, so
# that a batch with a failed run does not pass for a whole one.
set -eu
rows=$(for report in "$@"; do
  awk -v name="${report%.report}" -v file="$report" '
    function csv(text) {
      if (text ~ /[",\r\n]/) { gsub(/"/, "\"\"", text); return "\"" text "\"" }
      return text
    }
    /^selected [0-9]+ms to stay below / {
      selected = $2; sub(/ms$/, "", selected); target = $6
    }
    /^#processed delay and error values: / { processed = $6 }
    /^network loss rate: / { network = $4; sub(/%$/, "", network) }
    /^late loss rate: / { late = $4; sub(/%$/, "", late) }
    /^distorted frames: / { distorted = $3 }
    END {
      if (processed == "" || network == "" || late == "" || distorted == "") {
        printf "reports-to-csv: %s: not the report of a finished run\n", file > "/dev/stderr"
        exit 1
      }
      printf "%s,%s,%s,%s,%s,%s,%s\n", csv(name), selected, target, processed, network, late,
             distorted
    }' "$report" || exit 1
done) || exit 1
echo "profile,selected_ms,target_percent,processed,network_loss_percent,late_loss_percent,distorted_frames"
[ -z "$rows" ] || printf '%s\n' "$rows"
