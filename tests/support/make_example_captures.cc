// The captures the README's and the manual pages' examples read, written
// into DIR: call.pcap (a PCMU call, SSRC 0x11223344, with jitter and a few
// losses, beside a second stream), sent.pcap and received.pcap (one stream
// captured at both ends), and call.pcapng (a 48 kHz stream on port 5004).
//
//   make_example_captures DIR
#include <stdio.h>

#include <string>
#include <vector>

#include "rtp/test_captures.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: make_example_captures DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  std::vector<int> delays;
  for (int i = 0; i < 500; ++i) delays.push_back(i % 37 == 5 ? -1 : 20 + (i * 7919) % 23);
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
  write_pcap(dir + "/call.pcap", 1, call);

  write_pcap(dir + "/sent.pcap", 1, pcmu_stream(std::vector<int>(delays.size(), 0)));
  write_pcap(dir + "/received.pcap", 1, pcmu_stream(delays));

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
