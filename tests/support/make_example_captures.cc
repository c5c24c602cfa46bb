// The captures the README's and the manual pages' examples read, written
// into DIR.  call.pcap and call-sent.pcap are shipped in examples/ (and
// checked against this program's output): a PCMU call of 10 s, SSRC
// 0x11223344, with jitter, a delay spike and a few losses, captured at the
// receiver beside a second, shorter stream (call.pcap) and at the sender
// (call-sent.pcap).  The manual pages' examples also read sent.pcap and
// received.pcap (the same two captures under the names the pages give) and
// call.pcapng (a 48 kHz stream on port 5004).
//
//   make_example_captures DIR
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "rtp/test_captures.h"

namespace {

// The call's delays: 20 ms and up to 22 ms of jitter, a spike of 130 ms
// from packet 300 that falls back in about 20 packets, and a packet in 37
// lost.
std::vector<int> call_delays() {
  std::vector<int> delays;
  for (int i = 0; i < 500; ++i) {
    int delay = 20 + (i * 7919) % 23;
    if (i >= 300 && i < 320) delay += 130 - 130 * (i - 300) / 20;
    delays.push_back(i % 37 == 5 ? -1 : delay);
  }
  return delays;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: make_example_captures DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  const std::vector<int> delays = call_delays();
  std::vector<captured> call = pcmu_stream(delays);
  // Another stream in the same capture, which -S leaves out.
  rtp_fields other;
  other.ssrc = 0x55667788;
  for (int i = 0; i < 50; ++i) {
    other.sequence = uint16_t(i);
    other.timestamp = uint32_t(160 * i);
    call.push_back({1700000000LL * 1000000000 + i * 20000000LL + 3000000,
                    frame(1, udp_ipv4(rtp_bytes(other), 7000, 7002))});
  }
  std::stable_sort(call.begin(), call.end(),
                   [](const captured& a, const captured& b) { return a.time_ns < b.time_ns; });
  const std::vector<captured> sent = pcmu_stream(std::vector<int>(delays.size(), 0));
  for (const char* name : {"/call.pcap", "/received.pcap"}) write_pcap(dir + name, 1, call);
  for (const char* name : {"/call-sent.pcap", "/sent.pcap"}) write_pcap(dir + name, 1, sent);

  std::vector<captured> wideband;
  rtp_fields f;
  f.payload_type = 96;
  for (int i = 0; i < 300; ++i) {
    if (i % 29 == 3) continue;
    f.sequence = uint16_t(40000 + i);
    f.timestamp = uint32_t(960 * i);
    wideband.push_back({1700000000LL * 1000000000 + i * 20000000LL + (i * 31 % 17) * 1000000LL,
                        frame(1, udp_ipv4(rtp_bytes(f), 40002, 5004))});
  }
  write_pcapng(dir + "/call.pcapng", 1, wideband);
  return 0;
}
