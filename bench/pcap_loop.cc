// The yardstick of the capture programs' speed: libpcap's own loop over a
// capture, pcap_next_ex and nothing else, touching each frame's length so
// that the loop is not optimized away; with OUT, each frame dumped into it
// unchanged, as a copy of the capture (jbmpattern-impair's yardstick).
//
//   pcap_loop FILE.pcap [OUT.pcap]
#include <pcap/pcap.h>
#include <stdint.h>
#include <stdio.h>

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    fprintf(stderr, "usage: pcap_loop FILE.pcap [OUT.pcap]\n");
    return 2;
  }
  char why[PCAP_ERRBUF_SIZE];
  pcap_t* pcap = pcap_open_offline_with_tstamp_precision(argv[1], PCAP_TSTAMP_PRECISION_NANO, why);
  if (!pcap) {
    fprintf(stderr, "pcap_loop: %s\n", why);
    return 1;
  }
  pcap_dumper_t* out = argc == 3 ? pcap_dump_open(pcap, argv[2]) : nullptr;
  if (argc == 3 && !out) {
    fprintf(stderr, "pcap_loop: %s\n", pcap_geterr(pcap));
    return 1;
  }
  pcap_pkthdr* header;
  const u_char* data;
  uint64_t frames = 0, bytes = 0;
  while (pcap_next_ex(pcap, &header, &data) == 1) {
    ++frames;
    bytes += header->caplen + data[0];
    if (out) pcap_dump(reinterpret_cast<u_char*>(out), header, data);
  }
  if (out) pcap_dump_close(out);
  pcap_close(pcap);
  printf("%llu frames, %llu bytes\n", (unsigned long long)frames, (unsigned long long)bytes);
  return 0;
}
