#!/usr/bin/env bash
# Draws the picture of the sample profile that the README shows:
# docs/sample-profile.png, rendered from the SVG of jbmpattern-stats.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build >/dev/null
cmake --build build -j "$(nproc)" --target jbmpattern-stats >/dev/null
svg=$(mktemp "${TMPDIR:-/tmp}/sample-profile-XXXXXX.svg")
trap 'rm -f "$svg"' EXIT
./build/jbmpattern-stats -i examples/profile.txt -p "$svg" >/dev/null
rsvg-convert "$svg" -o docs/sample-profile.png
echo "docs/sample-profile.png"
