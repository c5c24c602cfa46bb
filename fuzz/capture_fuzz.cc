// Arbitrary bytes as a capture, read as jbmpattern-capture reads a file:
// libpcap (pcap, pcapng) or the rtpdump reader.  Nothing may crash, and
// every profile holds only values a profile may hold, one per sequence
// number.
#include <stdio.h>
#include <stdlib.h>

#include "rtp/capture_file.h"
#include "rtp/rtp_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!file) return 0;
  stream_table table;
  frame_counts counts;
  capture_result r = read_capture(file, "fuzz", table, counts);
  if (!r.ok) {
    if (r.message[0] == 0) abort();
    return 0;
  }
  uint64_t packets = 0;
  for (rtp_stream& s : table.streams) {
    packets += s.packets;
    stream_counts c = sort_and_count(s);
    if (c.last < c.first || c.duplicates >= s.packets) abort();
    profile_settings settings;
    settings.clock_rate = 1 + data[0] % 90000;
    settings.base_ms = data[size - 1] % 50;
    settings.estimate_skew = data[0] & 1;
    stream_profile p = make_profile(s, settings);
    if (p.values.size() != uint64_t(c.last - c.first + 1)) abort();
    uint64_t lost = 0;
    for (int32_t v : p.values) {
      if (v < -1 || v >= kTooLateMs) abort();
      lost += v == -1;
    }
    if (lost != c.lost + p.too_late) abort();
  }
  if (packets > counts.frames) abort();
  return 0;
}
