#!/usr/bin/env bash
# Draws the pictures of the sample profile that the README shows:
# docs/sample-profile.png (the trade-off) and docs/sample-timeline.png (the
# window over time), rendered from the SVGs of jbmpattern-stats.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build >/dev/null
cmake --build build -j "$(nproc)" --target jbmpattern-stats >/dev/null
svg=$(mktemp "${TMPDIR:-/tmp}/sample-profile-XXXXXX.svg")
timeline=$(mktemp "${TMPDIR:-/tmp}/sample-timeline-XXXXXX.svg")
trap 'rm -f "$svg" "$timeline"' EXIT
./build/jbmpattern-stats -i examples/profile.txt -p "$svg" --timeline "$timeline" >/dev/null
rsvg-convert "$svg" -o docs/sample-profile.png
rsvg-convert "$timeline" -o docs/sample-timeline.png
echo "docs/sample-profile.png docs/sample-timeline.png"
