#!/usr/bin/env bash
# Draws the pictures of the README's section on models: a profile of each
# loss model from jbmpattern-synth, drawn by jbmpattern-stats and rendered
# with rsvg-convert into docs/model-*.png.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build >/dev/null
cmake --build build -j "$(nproc)" --target jbmpattern-synth jbmpattern-stats >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/jbmpattern-models-XXXXXX")
trap 'rm -rf "$work"' EXIT
draw() {  # name, synth arguments...
  local name=$1
  shift
  ./build/jbmpattern-synth -n 30000 "$@" -o "$work/$name.txt" 2>/dev/null
  (cd "$work" && "$OLDPWD/build/jbmpattern-stats" -i "$name.txt" -L 30000 -p "$name.svg" >/dev/null)
  rsvg-convert "$work/$name.svg" -o "docs/model-$name.png"
  echo "docs/model-$name.png"
}
draw independent --loss 2 --base 40 --jitter 6
draw gilbert --burst 3,4 --base 40 --jitter 8 --distribution uniform
draw gilbert-elliott --gilbert 1,25,80,0.1 --base 30 --jitter 12 --distribution pareto --fifo
draw four-state --markov 2,30,10,50,1 --base 40 --jitter 10 --correlation 80 --spikes 0.0005,400,0.9
