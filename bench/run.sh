#!/usr/bin/env bash
# Builds jbmpattern for release, makes the benchmark data with the repo's
# generator, and measures every performance goal in one run:
#
#   bench/run.sh [RUNS]
#
# Each timed case runs alternately with its yardstick RUNS times (default
# 15, after one warm-up round); the table shows the medians, their ratio and
# the case's peak resident memory.  Instructions are counted with callgrind,
# which gives the same count whatever else the machine is doing.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-15}

build=build-release
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DJBMPATTERN_TOOLS=ON >/dev/null
cmake --build "$build" -j --target jbmpattern jbmpattern-stats jbmpattern-convert \
  jbmpattern-synth jbmpattern-capture make_profile make_capture pcap_loop alternate >/dev/null
tool=$build/jbmpattern
stats=$build/jbmpattern-stats
alternate=$build/alternate

data=$(mktemp -d "${TMPDIR:-/tmp}/jbmpattern-bench-XXXXXX")
trap 'rm -rf "$data"' EXIT
sample=examples/profile.txt
big=$data/profile-10m.txt
"$build/make_profile" -n 10000000 > "$big"
# Heavy loss in bursts: 1, 2 and 5 % of the packets.
for loss in 1 2 5; do
  "$build/make_profile" -n 10000000 -l "$loss" > "$data/loss-$loss.txt"
done
# One line of 100 MB: spaces, then a value, and no newline.
head -c 100000000 /dev/zero | tr '\0' ' ' > "$data/one-line.txt"
printf '5' >> "$data/one-line.txt"
# Let the new files reach the disk now rather than during the timing.
sync

ok=1
row() {  # case, goal, measured, within goal (0/1)
  local mark=yes
  [ "$4" = 1 ] || { mark=NO; ok=0; }
  printf '| %s | %s | %s | %s |\n' "$1" "$2" "$3" "$mark"
}
rss_row() {  # case, KiB
  local within=0
  [ "$2" -le 4096 ] && within=1
  row "$1: peak memory" "at most 4096 KiB" "$2 KiB" "$within"
}
timed() {  # case, goal ratio, command... -- yardstick...
  local name=$1 goal=$2
  shift 2
  read -r case_ms yard_ms ratio rss < <("$alternate" "$runs" "$@")
  local within
  within=$(awk -v r="$ratio" -v g="$goal" 'BEGIN { print (r <= g) ? 1 : 0 }')
  row "$name" "at most ${goal}x" "${ratio}x (${case_ms} ms against ${yard_ms} ms)" "$within"
  rss_row "$name" "$rss"
}

# How often a run goes back to the start of the profile (strace, if there).
rewinds() {
  command -v strace >/dev/null || { echo "?"; return; }
  strace -f -e trace=lseek -o "$data/trace" "$@" >/dev/null 2>&1
  grep -c SEEK_SET "$data/trace" || true
}

cores=$(nproc)
echo "| case | goal | measured | met |"
echo "|---|---|---|---|"
timed "10M values, -l 1, no -o, one core, against wc -l" 3.5 \
  taskset -c 0 "$tool" -i "$big" -L 10000000 -l 1 -- taskset -c 0 wc -l "$big"
if [ "$cores" -ge 2 ]; then
  timed "10M values, -l 1, no -o, $cores cores, against wc -l" 2.5 \
    "$tool" -i "$big" -L 10000000 -l 1 -- wc -l "$big"
fi
for loss in 1 2 5; do
  for target in 1 5; do
    profile=$data/loss-$loss.txt
    timed "10M values, $loss % loss in bursts, -l $target -o (text), against wc -l" 5 \
      "$tool" -i "$profile" -L 10000000 -l "$target" -o "$data/pattern.txt" -- wc -l "$profile"
    n=$(rewinds "$tool" -i "$profile" -L 10000000 -l "$target" -o "$data/pattern.txt")
    row "  the same: second reads of the profile" "none" "$n" "$([ "$n" = 0 ] && echo 1 || echo 0)"
  done
done
timed "sample, -L 2000000000 -d 100, against -L 7500 -d 100" 3 \
  "$tool" -i "$sample" -L 2000000000 -d 100 -- "$tool" -i "$sample" -L 7500 -d 100
timed "sample, -L 100000000 -b -d 100 -o /dev/null, against -L 7500 -d 100" 30 \
  "$tool" -i "$sample" -L 100000000 -b -d 100 -o /dev/null -- "$tool" -i "$sample" -L 7500 -d 100

timed "jbmpattern-stats, 10M values, against jbmpattern -l 1 without -o" 1.25 \
  "$stats" -i "$big" -L 10000000 -- "$tool" -i "$big" -L 10000000 -l 1

timed "jbmpattern-stats --model, 10M values, against its table" 2 \
  "$stats" --model -i "$big" -L 10000000 -- "$stats" -i "$big" -L 10000000

# jbmpattern-convert: 10,000,000 frames in every direction, against cat of
# its input.
convert=$build/jbmpattern-convert
"$tool" -i "$data/loss-1.txt" -L 10000000 -l 1 -o "$data/frames.text" >/dev/null
for form in byte word bit; do "$convert" -O "$form" "$data/frames.text" "$data/frames.$form"; done
for from in text byte word bit; do
  for to in text byte word bit; do
    [ "$from" = "$to" ] && continue
    given=()
    [ "$from" = bit ] && given=(-I bit)
    timed "jbmpattern-convert, 10M frames, $from to $to, against cat" 2 \
      "$convert" "${given[@]}" -O "$to" "$data/frames.$from" -- cat "$data/frames.$from"
  done
done

# jbmpattern-synth: 10,000,000 packets in under a second.
synth=$build/jbmpattern-synth
for distribution in normal paretonormal; do
  read -r case_ms _ _ rss < <("$alternate" 3 "$synth" -n 10000000 --gilbert 1,25 --jitter 10 \
    --distribution "$distribution" -o "$data/synth.txt" -- true)
  row "jbmpattern-synth, 10M packets, --gilbert 1,25, $distribution jitter" "under 1000 ms" \
    "$case_ms ms" "$(awk -v t="$case_ms" 'BEGIN { print (t < 1000) ? 1 : 0 }')"
  rss_row "jbmpattern-synth, $distribution" "$rss"
done

# jbmpattern-capture: 1,000,000 RTP packets (over 5 hours of 20 ms) in
# under a second.
"$build/make_capture" 1000000 "$data/call.pcap"
read -r case_ms _ _ rss < <("$alternate" 3 "$build/jbmpattern-capture" -o "$data/call.txt" \
  "$data/call.pcap" -- true)
row "jbmpattern-capture, 1M RTP packets" "under 1000 ms" "$case_ms ms" \
  "$(awk -v t="$case_ms" 'BEGIN { print (t < 1000) ? 1 : 0 }')"
# Against libpcap's own loop over the same file, nothing else done.
timed "jbmpattern-capture, 1M RTP packets, against a bare pcap_next_ex loop" 1.25 \
  "$build/jbmpattern-capture" -o "$data/call.txt" "$data/call.pcap" -- \
  "$build/pcap_loop" "$data/call.pcap"
# A busy host's UDP: 160,000 streams of one packet each, in under a second
# and under 100 bytes a stream beyond what a capture of one takes.
"$build/make_capture" 160000 "$data/streams.pcap" --streams
"$build/make_capture" 1 "$data/one-stream.pcap" --streams
read -r case_ms _ _ rss < <("$alternate" 3 "$build/jbmpattern-capture" -l "$data/streams.pcap" -- true)
read -r _ _ _ one_rss < <("$alternate" 3 "$build/jbmpattern-capture" -l "$data/one-stream.pcap" -- true)
row "jbmpattern-capture -l, 160,000 one-packet streams" "under 1000 ms" "$case_ms ms" \
  "$(awk -v t="$case_ms" 'BEGIN { print (t < 1000) ? 1 : 0 }')"
per_stream=$(awk -v a="$rss" -v b="$one_rss" 'BEGIN { printf "%.1f", (a - b) * 1024 / 159999 }')
row "jbmpattern-capture -l, 160,000 one-packet streams: memory a stream" "under 100 bytes" \
  "$per_stream bytes ($rss KiB in all)" "$(awk -v p="$per_stream" 'BEGIN { print (p < 100) ? 1 : 0 }')"
# Its memory grows with the packets of the stream, not with the capture:
# what 1M packets take beyond what 1,000 take, a packet.
"$build/make_capture" 1000 "$data/short-call.pcap"
read -r _ _ _ short_rss < <("$alternate" 3 "$build/jbmpattern-capture" -o "$data/call.txt" \
  "$data/short-call.pcap" -- true)
per_packet=$(awk -v a="$rss" -v b="$short_rss" 'BEGIN { printf "%.1f", (a - b) * 1024 / 999000 }')
row "jbmpattern-capture, 1M RTP packets: memory a packet" "at most 24 bytes" \
  "$per_packet bytes ($rss KiB in all)" "$(awk -v p="$per_packet" 'BEGIN { print (p <= 24) ? 1 : 0 }')"

read -r _ _ _ rss < <("$alternate" 1 "$tool" -i "$data/one-line.txt" -L 1 -d 10 -- true)
rss_row "one 100 MB line, -L 1 -d 10" "$rss"

instructions=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null \
  "$tool" -i "$sample" -l 1 -o "$data/pattern.txt" 2>&1 >/dev/null |
  sed -n 's/.*Collected : *\([0-9]*\).*/\1/p')
row "sample, -l 1 -o pattern.txt: instructions (callgrind)" "at most 300000" \
  "$instructions" "$([ "$instructions" -le 300000 ] && echo 1 || echo 0)"
read -r _ _ _ rss < <("$alternate" 1 "$tool" -i "$sample" -l 1 -o "$data/pattern.txt" -- true)
rss_row "sample, -l 1 -o pattern.txt" "$rss"

[ "$ok" = 1 ]
