#!/bin/sh
# Prints field COLUMN (from 1) of the first record of a CSV file whose
# first field is KEY, as its text: quotes undone, commas and line ends
# kept (RFC 4180).  How a shell script reads the suite's CSV, such as the
# command that jbmpattern-stats --model suggests:
#
#   command=$(scripts/csv-field.sh synth 2 model.csv)
#   sh -c "$command -o like.txt"
#
#   scripts/csv-field.sh KEY COLUMN [FILE]
# Status 1 when no record has KEY or that field, 2 for a bad command line.
if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  echo "usage: scripts/csv-field.sh KEY COLUMN [FILE]" >&2
  exit 2
fi
case $2 in
  ''|*[!0-9]*|0) echo "csv-field: COLUMN must be a whole number from 1: $2" >&2; exit 2 ;;
esac
key=$1 column=$2
shift 2
exec awk -v key="$key" -v column="$column" '
  { text = text $0 "\n" }
  END {
    # A record at a time: its fields, a quoted one taken whole.
    n = length(text)
    i = 1
    while (i <= n) {
      field = 1; value = ""; wanted = ""; found = 0; first = ""
      for (;;) {
        c = substr(text, i, 1)
        if (c == "\"") {
          # A quoted field, to its closing quote; "" is a quote.
          i++
          for (;;) {
            q = index(substr(text, i), "\"")
            if (q == 0) { value = value substr(text, i); i = n + 1; break }
            value = value substr(text, i, q - 1)
            i += q
            if (substr(text, i, 1) == "\"") { value = value "\""; i++ } else break
          }
          c = substr(text, i, 1)
        } else {
          while (i <= n && c != "," && c != "\n" && c != "\r") {
            value = value c; i++; c = substr(text, i, 1)
          }
        }
        if (field == 1) first = value
        if (field == column) { wanted = value; found = 1 }
        value = ""
        if (c == ",") { field++; i++; continue }
        if (c == "\r") i++
        i++  # the line end
        break
      }
      if (first == key && found) { printf "%s", wanted; exit 0 }
    }
    exit 1
  }' "$@"
