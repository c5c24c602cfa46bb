/// Captures built by the tests: RTP packets wrapped in UDP, IPv4 or IPv6
/// and each link layer, written through libpcap's own dump writer.
#ifndef JBMPATTERN_TESTS_RTP_TEST_CAPTURES_H_
#define JBMPATTERN_TESTS_RTP_TEST_CAPTURES_H_

#include <stdint.h>

#include <string>
#include <vector>

using bytes = std::vector<uint8_t>;

struct rtp_fields {
  uint32_t ssrc = 0x11223344;
  uint16_t sequence = 0;
  uint32_t timestamp = 0;
  uint8_t payload_type = 0;  // PCMU, 8 kHz
  int csrcs = 0;
  int extension_words = -1;  // -1: no header extension
  int padding = 0;
  size_t payload = 160;
};

bytes rtp_bytes(const rtp_fields& f);

/// UDP from 10.0.0.1 (or 2001:db8::1) port `from` to 10.0.0.2 (2001:db8::2).
bytes udp_ipv4(const bytes& payload, uint16_t from = 5004, uint16_t to = 6004);
bytes udp_ipv6(const bytes& payload, uint16_t from = 5004, uint16_t to = 6004,
               const bytes& extension_headers = {}, uint8_t first_next = 17);

/// An IP packet (IPv4 or IPv6, by its version) in a frame of `link`.
bytes frame(int link, const bytes& ip, int vlan_tags = 0);

struct captured {
  int64_t time_ns;
  bytes data;
  uint32_t wire_length = 0;  ///< the frame's length on the wire; 0: all of `data`
  uint64_t pcapng_units = 0;  ///< added to its pcapng time, past what `time_ns` holds
};

/// Writes a pcap file of link layer `link` with nanosecond times (or, with
/// `nanoseconds` false, microsecond ones, the times cut to them).
void write_pcap(const std::string& path, int link, const std::vector<captured>& frames,
                bool nanoseconds = true);

/// Writes an rtpdump file received at 10.0.0.2/6004 that starts at
/// `start_ns` (a whole ms): each frame's `data` is its RTP packet, its
/// time cut to the ms since the start.
void write_rtpdump(const std::string& path, const std::vector<captured>& frames, int64_t start_ns);

/// Writes a pcapng file of one interface of link layer `link`, with the
/// times in units of 10^-`resolution` s (6, the format's default, is said
/// by leaving the option out).  libpcap writes no pcapng, so the blocks
/// are put together here.
void write_pcapng(const std::string& path, int link, const std::vector<captured>& frames,
                  int resolution = 6);

/// One 20 ms packet of a PCMU stream (sequence `first + i`, timestamp
/// 160 i), arriving `delay_ms[i]` after it was sent, -1 for never.
std::vector<captured> pcmu_stream(const std::vector<int>& delay_ms, uint16_t first_sequence = 1000,
                                  uint32_t first_timestamp = 0, int link = 1);

#endif  // JBMPATTERN_TESTS_RTP_TEST_CAPTURES_H_
