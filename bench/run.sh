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
cmake --build "$build" -j "$(nproc)" --target jbmpattern jbmpattern-stats jbmpattern-convert \
  jbmpattern-synth jbmpattern-capture jbmpattern-impair make_profile make_queue make_capture \
  pcap_loop alternate \
  plain_delays \
  >/dev/null
tool=$build/jbmpattern
stats=$build/jbmpattern-stats
alternate=$build/alternate

data=$(mktemp -d "${TMPDIR:-/tmp}/jbmpattern-bench-XXXXXX")
shm=
trap 'rm -rf "$data" ${shm:+"$shm"}' EXIT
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
rss_row() {  # case, KiB; the goal is 4096 KiB unless rss_goal says
  local within=0 goal=${rss_goal:-4096}
  [ "$2" -le "$goal" ] && within=1
  row "$1: peak memory" "at most $goal KiB" "$2 KiB" "$within"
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
    row "  the same: readings of the profile after the first (on its threads, in ranges)" \
      "at most one" "$n" "$([ "$n" -le 1 ] && echo 1 || echo 0)"
  done
done
# A test campaign runs one profile a core: a run's speed is its speed on
# one core.  The first pass's instructions a line, without -o (callgrind,
# a profile under the size that parts take, so that it is one thread).
"$build/make_profile" -n 1000000 > "$data/profile-1m.txt"
instructions=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null \
  "$tool" -i "$data/profile-1m.txt" -L 1000000 -l 1 2>&1 >/dev/null |
  sed -n 's/.*Collected : *\([0-9]*\).*/\1/p')
per_line=$(awk -v i="$instructions" 'BEGIN { printf "%.1f", i / 1000000 }')
row "1M values, -l 1, no -o: instructions a line (callgrind, start-up included)" "at most 8" \
  "$per_line" "$(awk -v p="$per_line" 'BEGIN { print (p <= 8) ? 1 : 0 }')"
rm -f "$data/profile-1m.txt"
# Ten times the values: the cost grows with them alone; on one core, and
# on all of them.
for loss in 5 20; do
  "$build/make_profile" -n 100000000 -l "$loss" > "$data/loss-$loss-100m.txt"
  sync
  timed "100M values, $loss % loss in bursts, -l 1 -o (text), one core, against wc -l on one core" 6 \
    taskset -c 0 "$tool" -i "$data/loss-$loss-100m.txt" -L 100000000 -l 1 -o "$data/pattern.txt" -- \
    taskset -c 0 wc -l "$data/loss-$loss-100m.txt"
  timed "100M values, $loss % loss in bursts, -l 1 -o (text), $cores cores, against wc -l" 3 \
    "$tool" -i "$data/loss-$loss-100m.txt" -L 100000000 -l 1 -o "$data/pattern.txt" -- \
    wc -l "$data/loss-$loss-100m.txt"
  rm -f "$data/loss-$loss-100m.txt" "$data/pattern.txt"
done
# A batch as a campaign runs it: 30 profiles of 4M values, one run a core.
mkdir -p "$data/batch"
for k in $(seq 1 30); do "$build/make_profile" -n 4000000 -s "$k" -l 2 > "$data/batch/p$k.txt"; done
sync
cat > "$data/batch.sh" <<BATCH
#!/bin/sh
ls "$data"/batch/p*.txt | xargs -P "$cores" -I{} sh -c '"\$0" -i "\$1" -L 4000000 -l 1 -o "\$1.pattern"' "$PWD/$tool" {}
BATCH
cat > "$data/batch-wc.sh" <<BATCH
#!/bin/sh
ls "$data"/batch/p*.txt | xargs -P "$cores" -I{} wc -l {}
BATCH
timed "a batch of 30 profiles of 4M values, -l 1 -o each, xargs -P $cores, against the batch of wc -l" 3 \
  sh "$data/batch.sh" -- sh "$data/batch-wc.sh"
rm -rf "$data/batch" "$data/batch.sh" "$data/batch-wc.sh"
timed "sample, -L 2000000000 -d 100, against -L 7500 -d 100" 3 \
  "$tool" -i "$sample" -L 2000000000 -d 100 -- "$tool" -i "$sample" -L 7500 -d 100
timed "sample, -L 100000000 -b -d 100 -o /dev/null, against -L 7500 -d 100" 30 \
  "$tool" -i "$sample" -L 100000000 -b -d 100 -o /dev/null -- "$tool" -i "$sample" -L 7500 -d 100

timed "jbmpattern-stats, 10M values, against jbmpattern -l 1 without -o" 1.25 \
  "$stats" -i "$big" -L 10000000 -- "$tool" -i "$big" -L 10000000 -l 1

timed "jbmpattern-stats --model, 10M values, against its table" 2 \
  "$stats" --model -i "$big" -L 10000000 -- "$stats" -i "$big" -L 10000000
head -n 1000000 "$big" > "$data/profile-1m.txt"
for n in 1000000 10000000; do
  profile=$big
  [ "$n" = 1000000 ] && profile=$data/profile-1m.txt
  timed "jbmpattern-stats --model -T, $((n / 1000000))M values, against its table" 2 \
    "$stats" --model -T "$data/model.dist" -i "$profile" -L "$n" -- "$stats" -i "$profile" -L "$n"
done
rm -f "$data/profile-1m.txt" "$data/model.dist"

# The timeline keeps each column's delays counted until the line's delay is
# known: memory bounded by the plot's columns, not by the window.
rss_goal=8192 timed "jbmpattern-stats --timeline, 10M values, against its table" 2 \
  "$stats" -i "$big" -L 10000000 --timeline "$data/timeline.svg" -- "$stats" -i "$big" -L 10000000
# One window's columns at a time: ten profiles take about what one takes.
"$build/make_profile" -n 4000000 > "$data/profile-4m.txt"
read -r _ _ _ one_rss < <("$alternate" 1 "$stats" -L 4000000 --timeline "$data/timeline-4m.svg" \
  "$data/profile-4m.txt" -- true)
ten=()
for _ in 1 2 3 4 5 6 7 8 9 10; do ten+=("$data/profile-4m.txt"); done
read -r _ _ _ ten_rss < <("$alternate" 1 "$stats" -L 4000000 --timeline "$data/timeline-4m.svg" \
  "${ten[@]}" -- true)
row "jbmpattern-stats --timeline, ten 4M-value profiles: peak memory" \
  "at most one profile's ($one_rss KiB) and 1024 KiB" "$ten_rss KiB" \
  "$([ "$ten_rss" -le $((one_rss + 1024)) ] && echo 1 || echo 0)"
rm -f "$data/profile-4m.txt"
timeline_kib=$(( $(wc -c < "$data/timeline.svg") / 1024 ))
within=0
[ "$timeline_kib" -le 512 ] && within=1
row "jbmpattern-stats --timeline, 10M values: the picture's size" "at most 512 KiB" \
  "$timeline_kib KiB" "$within"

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

# --stats over 100M frames, against reading them.
"$tool" -i "$sample" -L 100000000 -d 60 -o "$data/frames-100m.text" >/dev/null
"$convert" -O byte "$data/frames-100m.text" "$data/frames-100m.byte"
for form in text byte; do
  timed "jbmpattern-convert --stats, 100M frames, $form, against cat > /dev/null" 3 \
    "$convert" --stats "$data/frames-100m.$form" -- sh -c 'cat "$0" > /dev/null' "$data/frames-100m.$form"
done
rm -f "$data/frames-100m.text" "$data/frames-100m.byte"

# jbmpattern-synth: 10,000,000 packets in under a second, and against a
# plain writer of as many pseudo-random delays.
synth=$build/jbmpattern-synth
for distribution in normal paretonormal; do
  read -r case_ms _ _ rss < <("$alternate" 3 "$synth" -n 10000000 --gilbert 1,25 --jitter 10 \
    --distribution "$distribution" -o "$data/synth.txt" -- true)
  row "jbmpattern-synth, 10M packets, --gilbert 1,25, $distribution jitter" "under 1000 ms" \
    "$case_ms ms" "$(awk -v t="$case_ms" 'BEGIN { print (t < 1000) ? 1 : 0 }')"
  rss_row "jbmpattern-synth, $distribution" "$rss"
done
# Exact conditions for a listening test: 100,000 items of 400 packets, 6 %
# in bursts of 2, each a file of its own: in memory (tmpfs), where making
# files costs least, and in the benchmark's folder on disk; into an empty
# folder (one run: the files made) and over the items of the run before (a
# campaign made again: the median of alternate's runs after its first).
items=(-n 400 --exact --burst 6,2 --base 40 --jitter 8 --items 100000)
items_in() {
  local fresh t0 t1
  fresh=$(mktemp -d "$1/fresh-XXXXXX")
  sync
  t0=$(date +%s%N)
  "$synth" "${items[@]}" -o "$fresh/item-%d.txt" > /dev/null 2>&1
  t1=$(date +%s%N)
  rm -rf "$fresh"
  case_ms=$(( (t1 - t0) / 1000000 ))
  row "jbmpattern-synth --exact --items 100000, 400 packets each, $2, into an empty folder" \
    "under 2000 ms" "$case_ms ms" "$(( case_ms < 2000 ))"
  mkdir -p "$1/items"
  read -r case_ms _ _ rss < <("$alternate" 3 "$synth" "${items[@]}" -o "$1/items/item-%d.txt" \
    -- true)
  row "jbmpattern-synth --exact --items 100000, 400 packets each, $2, over the run before's" \
    "under 2000 ms" "$case_ms ms" "$(awk -v t="$case_ms" 'BEGIN { print (t < 2000) ? 1 : 0 }')"
  rm -rf "$1/items"
}
if [ -d /dev/shm ] && shm=$(mktemp -d /dev/shm/jbmpattern-bench-XXXXXX); then
  items_in "$shm" "on tmpfs"
  rmdir "$shm"
  shm=
fi
items_in "$data" "on the benchmark's disk"
timed "jbmpattern-synth -n 10000000 --jitter 10, against a plain writer" 2.5 \
  "$synth" -n 10000000 --base 40 --jitter 10 -o "$data/synth.txt" -- \
  "$build/plain_delays" 10000000 "$data/plain.txt"
timed "the same, --distribution paretonormal" 3 \
  "$synth" -n 10000000 --base 40 --jitter 10 --distribution paretonormal -o "$data/synth.txt" -- \
  "$build/plain_delays" 10000000 "$data/plain.txt"

# jbmpattern-capture: 1,000,000 RTP packets (over 5 hours of 20 ms) in
# under a second.
"$build/make_capture" 1000000 "$data/call.pcap"
read -r case_ms _ _ capture_rss < <("$alternate" 3 "$build/jbmpattern-capture" -o "$data/call.txt" \
  "$data/call.pcap" -- true)
row "jbmpattern-capture, 1M RTP packets" "under 1000 ms" "$case_ms ms" \
  "$(awk -v t="$case_ms" 'BEGIN { print (t < 1000) ? 1 : 0 }')"
# Against libpcap's own loop over the same file, nothing else done.
rss_goal=32768 timed "jbmpattern-capture, 1M RTP packets, against a bare pcap_next_ex loop" 1.25 \
  "$build/jbmpattern-capture" -o "$data/call.txt" "$data/call.pcap" -- \
  "$build/pcap_loop" "$data/call.pcap"
# jbmpattern-impair: the same capture through a profile, against libpcap's
# loop copying it unchanged; memory that does not grow with the capture.
"$build/make_profile" -n 3000 -s 5 > "$data/impair-profile.txt"
rss_goal=16384 timed "jbmpattern-impair, 1M RTP packets, against a bare pcap loop that copies them" \
  1.5 "$build/jbmpattern-impair" -i "$data/impair-profile.txt" -o "$data/impaired.pcap" \
  "$data/call.pcap" -- "$build/pcap_loop" "$data/call.pcap" "$data/copied.pcap"
rm -f "$data/impaired.pcap" "$data/copied.pcap"
# A busy host's UDP: 160,000 streams of one packet each, in under a second
# and under 100 bytes a stream beyond what a capture of one takes.
"$build/make_capture" 160000 "$data/streams.pcap" --streams
"$build/make_capture" 1 "$data/one-stream.pcap" --streams
read -r case_ms _ _ rss < <("$alternate" 3 "$build/jbmpattern-capture" --list "$data/streams.pcap" -- true)
read -r _ _ _ one_rss < <("$alternate" 3 "$build/jbmpattern-capture" --list "$data/one-stream.pcap" -- true)
row "jbmpattern-capture --list, 160,000 one-packet streams" "under 1000 ms" "$case_ms ms" \
  "$(awk -v t="$case_ms" 'BEGIN { print (t < 1000) ? 1 : 0 }')"
rss_goal=65536 timed "jbmpattern-capture --list, 160,000 one-packet streams, against a bare pcap_next_ex loop" 2 \
  "$build/jbmpattern-capture" --list "$data/streams.pcap" -- "$build/pcap_loop" "$data/streams.pcap"
# A list keeps no packets: a capture of 1M packets of one stream lists in
# what one of 1,000 takes, and a few bits a packet.
read -r _ _ _ list_rss < <("$alternate" 3 "$build/jbmpattern-capture" --list "$data/call.pcap" -- true)
row "jbmpattern-capture --list, 1M RTP packets of one stream: peak memory" "at most 4096 KiB" \
  "$list_rss KiB" "$([ "$list_rss" -le 4096 ] && echo 1 || echo 0)"
per_stream=$(awk -v a="$rss" -v b="$one_rss" 'BEGIN { printf "%.1f", (a - b) * 1024 / 159999 }')
row "jbmpattern-capture --list, 160,000 one-packet streams: memory a stream" "under 100 bytes" \
  "$per_stream bytes ($rss KiB in all)" "$(awk -v p="$per_stream" 'BEGIN { print (p < 100) ? 1 : 0 }')"
# Its memory grows with the packets of the stream, not with the capture:
# what 1M packets take beyond what 1,000 take, a packet.
"$build/make_capture" 1000 "$data/short-call.pcap"
read -r _ _ _ short_rss < <("$alternate" 3 "$build/jbmpattern-capture" -o "$data/call.txt" \
  "$data/short-call.pcap" -- true)
per_packet=$(awk -v a="$capture_rss" -v b="$short_rss" 'BEGIN { printf "%.1f", (a - b) * 1024 / 999000 }')
row "jbmpattern-capture, 1M RTP packets: memory a packet" "at most 24 bytes" \
  "$per_packet bytes ($capture_rss KiB in all)" "$(awk -v p="$per_packet" 'BEGIN { print (p <= 24) ? 1 : 0 }')"

# The fit loop: a profile measured, fitted with -T, synthesized twenty
# times as long with another seed, and compared where a jitter buffer
# looks: loss rate, mean burst, median delay, the delays for 1 % and 0.1 %.
figures() {  # profile, values: loss%, mean burst, median, d(1 %), d(0.1 %)
  "$stats" --model -i "$1" -L "$2" | awk -F, '
    /^loss_rate_percent,/ { loss = $2 }
    /^delay_p50_ms,/ { median = $2 }
    /^burst_length,count/ { in_bursts = 1; next }
    /^$/ { in_bursts = 0 }
    in_bursts && NF == 2 { bursts += $2; lost += $1 * $2 }
    END { printf "%s %s %s", loss, (bursts ? lost / bursts : 0), median }'
  for target in 1 0.1; do
    printf ' %s' "$("$tool" -i "$1" -L "$2" -l "$target" | sed -n 's/^selected \([0-9]*\)ms.*/\1/p')"
  done
  echo
}
fit_loop() {  # name, profile, values
  local n=$3 command
  "$stats" --model -T "$data/loop.dist" -i "$2" -L "$n" > "$data/loop.csv"
  command=$(scripts/csv-field.sh synth 2 "$data/loop.csv")
  PATH="$PWD/$build:$PATH" sh -c "$command -n $((20 * n)) --seed 99 -o \"\$0\"" "$data/loop.txt"
  read -r l1 b1 m1 d1 e1 < <(figures "$2" "$n")
  read -r l2 b2 m2 d2 e2 < <(figures "$data/loop.txt" $((20 * n)))
  row "fit loop, $1: loss rate" "within 15 %" "$l2 % against $l1 %" \
    "$(awk -v a="$l2" -v b="$l1" 'BEGIN { d = a - b; print (d * d <= 0.0225 * b * b) ? 1 : 0 }')"
  row "fit loop, $1: mean loss burst" "within 25 %" "$b2 against $b1" \
    "$(awk -v a="$b2" -v b="$b1" 'BEGIN { d = a - b; print (d * d <= 0.0625 * b * b) ? 1 : 0 }')"
  row "fit loop, $1: median delay" "within 2 ms" "$m2 ms against $m1 ms" \
    "$(awk -v a="$m2" -v b="$m1" 'BEGIN { d = a - b; print (d * d <= 4) ? 1 : 0 }')"
  row "fit loop, $1: delay for 1 % late loss" "within 8 % or 3 ms" "$d2 ms against $d1 ms" \
    "$(awk -v a="$d2" -v b="$d1" 'BEGIN { d = a > b ? a - b : b - a; print (d <= 3 || d <= 0.08 * b) ? 1 : 0 }')"
  row "fit loop, $1: delay for 0.1 % late loss" "within 15 % or 5 ms" "$e2 ms against $e1 ms" \
    "$(awk -v a="$e2" -v b="$e1" 'BEGIN { d = a > b ? a - b : b - a; print (d <= 5 || d <= 0.15 * b) ? 1 : 0 }')"
}
"$build/make_profile" -n 30000 > "$data/sample-30k.txt"
fit_loop "the sample's generator" "$data/sample-30k.txt" 30000
"$build/make_queue" -n 30000 > "$data/queue.txt"
fit_loop "a queue under bursty cross traffic" "$data/queue.txt" 30000
"$build/make_queue" -n 3000 -s 7 > "$data/short-queue.txt"
fit_loop "a short stretch of it, with its route change" "$data/short-queue.txt" 3000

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
