#!/usr/bin/env bash
# Draws the pictures of the sample profile that the README shows:
# docs/sample-profile.png (the trade-off), docs/sample-timeline.png (the
# window over time) and docs/sample-quality.png (the trade-off with the
# call's rating), rendered from the SVGs of jbmpattern-stats.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build >/dev/null
cmake --build build -j "$(nproc)" --target jbmpattern-stats >/dev/null
svg=$(mktemp "${TMPDIR:-/tmp}/sample-profile-XXXXXX.svg")
timeline=$(mktemp "${TMPDIR:-/tmp}/sample-timeline-XXXXXX.svg")
quality=$(mktemp "${TMPDIR:-/tmp}/sample-quality-XXXXXX.svg")
trap 'rm -f "$svg" "$timeline" "$quality"' EXIT
./build/jbmpattern-stats -i examples/profile.txt -p "$svg" --timeline "$timeline" >/dev/null
./build/jbmpattern-stats -i examples/profile.txt --quality g711plc -p "$quality" >/dev/null
rsvg-convert "$svg" -o docs/sample-profile.png
rsvg-convert "$timeline" -o docs/sample-timeline.png
rsvg-convert "$quality" -o docs/sample-quality.png
echo "docs/sample-profile.png docs/sample-timeline.png docs/sample-quality.png"
