// A capture for the benchmark: COUNT packets of a 20 ms PCMU stream over
// Ethernet, IPv4 and UDP, 1 % of them lost, with 0 to 40 ms of jitter, in
// the order they arrive; or, with --streams, COUNT streams of one packet
// each (a busy host's UDP: every packet another SSRC and source port).
//
//   make_capture COUNT FILE.pcap [--streams]
#include <pcap/pcap.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

int main(int argc, char** argv) {
  bool streams = argc == 4 && strcmp(argv[3], "--streams") == 0;
  if (argc != 3 && !streams) {
    fprintf(stderr, "usage: make_capture COUNT FILE.pcap [--streams]\n");
    return 2;
  }
  long count = atol(argv[1]);
  pcap_t* dead = pcap_open_dead_with_tstamp_precision(1, 65535, PCAP_TSTAMP_PRECISION_NANO);
  pcap_dumper_t* out = pcap_dump_open(dead, argv[2]);
  if (!out) {
    fprintf(stderr, "make_capture: cannot write %s\n", argv[2]);
    return 1;
  }
  uint64_t state = 1;
  auto next = [&] {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return uint32_t(state >> 33);
  };
  struct arrival {
    int64_t ns;
    uint32_t i;
  };
  std::vector<arrival> order;
  for (long i = 0; i < count; ++i) {
    if (!streams && next() % 100 == 0) continue;
    order.push_back({1700000000000000000 + i * 20000000 + 20000000 + int64_t(next() % 40000000),
                     uint32_t(i)});
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const arrival& a, const arrival& b) { return a.ns < b.ns; });
  uint8_t f[14 + 20 + 8 + 12 + 160] = {};
  f[12] = 0x08;
  uint8_t* ip = f + 14;
  ip[0] = 0x45, ip[2] = uint8_t((sizeof f - 14) >> 8), ip[3] = uint8_t(sizeof f - 14);
  ip[8] = 64, ip[9] = 17, ip[12] = 10, ip[15] = 1, ip[16] = 10, ip[19] = 2;
  uint8_t* udp = ip + 20;
  udp[0] = 0x13, udp[1] = 0x8c, udp[2] = 0x17, udp[3] = 0x74;
  udp[4] = uint8_t((sizeof f - 34) >> 8), udp[5] = uint8_t(sizeof f - 34);
  uint8_t* rtp = udp + 8;
  rtp[0] = 0x80, rtp[8] = 0x11, rtp[9] = 0x22, rtp[10] = 0x33, rtp[11] = 0x44;
  for (const arrival& a : order) {
    uint16_t sequence = uint16_t(a.i);
    uint32_t timestamp = a.i * 160;
    if (streams) {
      uint32_t ssrc = 0x10000000u + a.i;
      uint16_t port = uint16_t(1024 + a.i % 60000);
      for (int k = 0; k < 4; ++k) rtp[8 + k] = uint8_t(ssrc >> (24 - 8 * k));
      udp[0] = uint8_t(port >> 8), udp[1] = uint8_t(port);
    }
    rtp[2] = uint8_t(sequence >> 8), rtp[3] = uint8_t(sequence);
    for (int k = 0; k < 4; ++k) rtp[4 + k] = uint8_t(timestamp >> (24 - 8 * k));
    pcap_pkthdr h = {};
    h.ts.tv_sec = a.ns / 1000000000;
    h.ts.tv_usec = a.ns % 1000000000;
    h.caplen = h.len = sizeof f;
    pcap_dump(reinterpret_cast<u_char*>(out), &h, f);
  }
  pcap_dump_close(out);
  pcap_close(dead);
  return 0;
}
