#!/usr/bin/env bash
# Builds every fuzz target with clang (libFuzzer, ASan, UBSan) and runs each
# for SECONDS (default 60), starting from the seeds in fuzz/corpus/.  Exits
# non-zero on any finding (crash, sanitizer report, failed check, timeout,
# out of memory), leaving the input that caused it in fuzz/findings/.
#
#   fuzz/run.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

build=build-fuzz
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DJBMPATTERN_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target window_reader_fuzz command_line_fuzz run_fuzz capture_fuzz line_parser_fuzz \
  > "$build/build.log" 2>&1 || { cat "$build/build.log"; exit 1; }
# No compiler may warn.
if grep 'warning:' "$build/build.log"; then
  echo "fuzz/run.sh: the fuzz targets built with warnings" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/jbmpattern-fuzz-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p fuzz/findings
status=0
for target in window_reader command_line run capture line_parser; do
  corpus=$work/$target
  mkdir -p "$corpus"
  cp fuzz/corpus/"$target"/* "$corpus"/
  log=$work/$target.log
  if "$build/fuzz/${target}_fuzz" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="fuzz/findings/$target-" "$corpus" >"$log" 2>&1; then
    result=ok
  else
    result=FINDING
    status=1
    grep -E "ERROR|SUMMARY|Test unit written" "$log" | head -5 || true
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  echo "$target: $result, ${runs:-?} runs, ${speed:-?} executions per second"
done
exit "$status"
