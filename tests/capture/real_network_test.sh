#!/usr/bin/env bash
# jbmpattern-capture on a real RTP stream: a sender and a receiver in
# network namespaces of their own, joined through a network emulator
# (vde_switch and wirefilter, with delay, jitter and loss), and tcpdump
# capturing at both ends.  The profile must give exactly the sequence
# numbers the receiver did not get, and delays within 1 ms of the peers'
# logs, from the receiver's capture alone and with the sender's (--sender); then
# it must run through jbmpattern and jbmpattern-stats.
# Needs root and network namespaces; without them or the tools it is
# skipped with the reason (status 77), but fails in CI.
#
# Everything it makes (namespaces, links, processes) is removed at the
# end, each process ended by its pid; only addresses inside its own
# namespaces are used.
#
#   real_network_test.sh CAPTURE JBMPATTERN STATS RTP_PEER
set -euo pipefail
capture=$1 jbmpattern=$2 stats=$3 peer=$4
# Skipped where it cannot run, except in CI, which must run it.
skip() {
  echo "skipped: $*"
  [ -z "${CI:-}" ] || exit 1
  exit 77
}
for tool in ip tcpdump vde_switch wirefilter; do
  command -v "$tool" >/dev/null || skip "no $tool"
done
[ "$(id -u)" = 0 ] || skip "needs root"

tag=jbm$$
a=$tag-a b=$tag-b m=$tag-m
work=$(mktemp -d "${TMPDIR:-/tmp}/jbmpattern-net-XXXXXX")
pids=()
# ip netns mounts /run/netns on itself the first time; what this test
# found there is what it leaves.
had_netns_dir=false had_netns_mount=false
[ -d /run/netns ] && had_netns_dir=true
mountpoint -q /run/netns 2>/dev/null && had_netns_mount=true
release_netns_dir() {
  if ! $had_netns_mount && mountpoint -q /run/netns 2>/dev/null &&
      [ -z "$(ls -A /run/netns 2>/dev/null)" ]; then
    umount /run/netns 2>/dev/null || true
  fi
  $had_netns_dir || rmdir /run/netns 2>/dev/null || true
}
cleanup() {
  for pid in "${pids[@]}"; do kill -- "-$pid" 2>/dev/null || kill "$pid" 2>/dev/null || true; done
  [ -f "$work/switch.pid" ] && kill "$(cat "$work/switch.pid")" 2>/dev/null || true
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  for ns in "$a" "$b" "$m"; do ip netns del "$ns" 2>/dev/null || true; done
  release_netns_dir
  rm -rf "$work"
}
trap cleanup EXIT
trap "exit 1" INT TERM HUP

# In a chroot or an unprivileged container namespaces cannot be made (ip
# cannot remount /): say why and skip.
if ! ip netns add "$a" 2>"$work/netns.err"; then
  ip netns del "$a" 2>/dev/null || true
  release_netns_dir
  skip "network namespaces cannot be made here: $(head -1 "$work/netns.err")"
fi
fail() { echo "real network: $*" >&2; exit 1; }

# a (10.77.0.1) -- veth -- [bridge, tap] vde_switch = wirefilter [tap, bridge] -- veth -- b (10.77.0.2)
ip netns add "$b"
ip netns add "$m"
ip -n "$m" link add va type veth peer name eth0 netns "$a"
ip -n "$m" link add vb type veth peer name eth0 netns "$b"
for side in a b; do
  ip -n "$m" tuntap add "tap$side" mode tap
  ip -n "$m" link add "br$side" type bridge
  ip -n "$m" link set "v$side" master "br$side"
  ip -n "$m" link set "tap$side" master "br$side"
  for dev in "v$side" "tap$side" "br$side"; do ip -n "$m" link set "$dev" up; done
done
ip -n "$a" addr add 10.77.0.1/24 dev eth0
ip -n "$b" addr add 10.77.0.2/24 dev eth0
for ns in "$a" "$b"; do
  ip -n "$ns" link set lo up
  ip -n "$ns" link set eth0 up
done
# Static neighbours: no ARP through the emulator's loss.
mac_a=$(ip -n "$a" -br link show eth0 | awk '{print $3}')
mac_b=$(ip -n "$b" -br link show eth0 | awk '{print $3}')
ip -n "$a" neigh add 10.77.0.2 lladdr "$mac_b" dev eth0 nud permanent
ip -n "$b" neigh add 10.77.0.1 lladdr "$mac_a" dev eth0 nud permanent

ip netns exec "$m" vde_switch --daemon --hub --tap tapa --sock "$work/switch" \
  --pidfile "$work/switch.pid" </dev/null >"$work/switch.log" 2>&1
for _ in $(seq 50); do [ -e "$work/switch/ctl" ] && break; sleep 0.1; done
# 30 ms with 8 ms of jitter each way, 5 % loss.
setsid ip netns exec "$m" sh -c "sleep infinity | exec wirefilter -v $work/switch:tap://tapb -d 30+8 -l 5" \
  </dev/null >"$work/wirefilter.log" 2>&1 &
pids+=($!)

setsid ip netns exec "$b" tcpdump -i eth0 -U -w "$work/received.pcap" udp port 5004 \
  </dev/null >"$work/tcpdump.log" 2>&1 &
pids+=($!)
receiver_tcpdump=$!
setsid ip netns exec "$a" tcpdump -i eth0 -U -w "$work/sent.pcap" udp port 5004 \
  </dev/null >"$work/tcpdump-sent.log" 2>&1 &
pids+=($!)
sender_tcpdump=$!
setsid ip netns exec "$b" "$peer" receive 5004 >"$work/received.log" 2>"$work/receiver.err" &
pids+=($!)
receiver=$!
for _ in $(seq 100); do
  grep -q "listening on" "$work/tcpdump.log" && grep -q "listening on" "$work/tcpdump-sent.log" &&
    grep -q ready "$work/receiver.err" && break
  sleep 0.1
done
grep -q "listening on" "$work/tcpdump.log" || fail "tcpdump did not start: $(cat "$work/tcpdump.log")"
# wirefilter joins the switch as it starts.
sleep 1

# 400 packets of 20 ms, across the sequence wrap.
ip netns exec "$a" "$peer" send 10.77.0.2 5004 400 65400 >"$work/sent.log" ||
  fail "the sender failed"
wait "$receiver" || true
sleep 0.5
for pid in "$receiver_tcpdump" "$sender_tcpdump"; do
  kill -INT "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
done

"$capture" -r 90000 -o "$work/prof.txt" "$work/received.pcap" 2>"$work/capture.err" ||
  fail "jbmpattern-capture failed: $(cat "$work/capture.err")"
cat "$work/capture.err"

# What the logs say: for each sequence number from the first received to
# the last, the receive time less the send time, less its minimum, or -1.
expected=$(awk '
  NR == FNR { sent[$1] = $2; next }
  !($1 in got) { got[$1] = $2 - sent[$1]; order[n++] = $1 }
  END {
    low = 1e30
    for (s in got) if (got[s] < low) low = got[s]
    # extended sequence numbers, nearest the last
    last = order[0]; ext[order[0]] = order[0]
    for (i = 1; i < n; ++i) { d = (order[i] - last + 98304) % 65536 - 32768; e = ext[order[i-1]] + d; ext[order[i]] = e; last = order[i] }
    first = 1e30; hi = -1e30
    for (s in ext) { if (ext[s] < first) first = ext[s]; if (ext[s] > hi) hi = ext[s]; byext[ext[s]] = s }
    for (e = first; e <= hi; ++e) {
      if (e in byext) printf "%.3f\n", (got[byext[e]] - low) / 1e6; else print "-1"
    }
  }' "$work/sent.log" "$work/received.log")
paste <(echo "$expected") "$work/prof.txt" | awk '
  { ++n }
  ($1 == -1) != ($2 == -1) { printf "line %d: expected %s, got %s\n", n, $1, $2; bad = 1; next }
  $1 != -1 && ($2 - $1 > 1 || $1 - $2 > 1) { printf "line %d: expected %s ms, got %s\n", n, $1, $2; bad = 1 }
  END { exit bad }' || fail "the profile disagrees with the receiver's log"
[ "$(echo "$expected" | wc -l)" = "$(wc -l < "$work/prof.txt")" ] ||
  fail "the profile has $(wc -l < "$work/prof.txt") lines, the log $(echo "$expected" | wc -l)"
# With the sender's capture: one-way delays, within 1 ms of the logged
# receive time less the kernel's send time.  The captures are of one clock.
"$capture" --sender "$work/sent.pcap" -o "$work/one-way.txt" "$work/received.pcap" \
  2>"$work/capture.err" || fail "jbmpattern-capture --sender failed: $(cat "$work/capture.err")"
cat "$work/capture.err"
one_way=$(awk '
  NR == FNR { sent[$1] = $3; next }
  !($1 in got) { got[$1] = $2 - sent[$1]; printf "%s %.3f\n", $1, got[$1] / 1e6 }
  ' "$work/sent.log" "$work/received.log")
# Each logged number to its line of the profile.
echo "$one_way" | while read -r sequence ms; do
  line=$(awk -v s="$sequence" -v first="$(head -1 "$work/received.log" | cut -d' ' -f1)" '
    BEGIN { d = (s - first + 98304) % 65536 - 32768; print d }')
  echo "$line $ms"
done >"$work/one-way-expected.txt"
low=$(sort -n "$work/one-way-expected.txt" | head -1 | cut -d' ' -f1)
awk -v low="$low" 'NR == FNR { want[$1 - low + 1] = $2; next }
  (FNR in want) && ($1 == -1 || $1 - want[FNR] > 1 || want[FNR] - $1 > 1) {
    printf "line %d: expected %s ms, got %s\n", FNR, want[FNR], $1; bad = 1 }
  END { exit bad }' "$work/one-way-expected.txt" "$work/one-way.txt" ||
  fail "the one-way profile disagrees with the logs"
cmp -s <(sed 's/^[0-9]*$/x/' "$work/one-way.txt") <(sed 's/^[0-9]*$/x/' "$work/prof.txt") ||
  fail "the one-way profile loses other packets than the receiver's"
lost=$(grep -c -- '^-1$' "$work/prof.txt" || true)
[ "$lost" -gt 0 ] || fail "the emulator lost nothing: is it in the path?"

"$jbmpattern" -i "$work/prof.txt" -L "$(wc -l < "$work/prof.txt")" -l 1 -o "$work/pattern.txt" \
  >"$work/report.txt" || fail "jbmpattern failed on the profile"
grep -q '^selected ' "$work/report.txt" || fail "jbmpattern chose no delay"
"$stats" -i "$work/prof.txt" -L "$(wc -l < "$work/prof.txt")" >"$work/table.csv" ||
  fail "jbmpattern-stats failed on the profile"
echo "ok: $(wc -l < "$work/prof.txt") values, $lost lost, through a real emulated network"
