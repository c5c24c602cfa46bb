/// One captured frame, taken apart down to its RTP header: link layer
/// (Ethernet with 802.1Q/802.1ad tags, Linux cooked v1 and v2, raw IPv4 or
/// IPv6, BSD loopback), IPv4 or IPv6 with its extension headers, UDP, RTP
/// version 2.  Nothing is guessed: a fragment, a truncated header or a
/// payload that is not RTP is said as such, and a caller counts it.  A
/// packet captured short of its UDP length (tcpdump -s 68) is RTP when its
/// fixed 12-byte header is there; it is marked headers_only.
#ifndef JBMPATTERN_RTP_RTP_PACKET_H_
#define JBMPATTERN_RTP_RTP_PACKET_H_

#include <stddef.h>
#include <stdint.h>

/// The link layers, by their pcap link-layer type numbers.
enum link_layer : int {
  link_null = 0,        ///< BSD loopback, family in host order
  link_ethernet = 1,
  link_raw = 101,       ///< raw IPv4 or IPv6
  link_raw_dlt = 12,    ///< the same, as some systems number it
  link_loop = 108,      ///< BSD loopback, family in network order
  link_sll = 113,       ///< Linux cooked
  link_ipv4 = 228,
  link_ipv6 = 229,
  link_sll2 = 276,      ///< Linux cooked, version 2
};

/// A UDP endpoint: an IPv4 address is held in the first 4 bytes.
struct endpoint {
  uint8_t family = 0;  ///< 4 or 6
  uint8_t address[16] = {};
  uint16_t port = 0;
};

bool same_endpoint(const endpoint& a, const endpoint& b);

struct rtp_packet {
  endpoint source, destination;
  uint32_t ssrc = 0;
  uint16_t sequence = 0;
  uint32_t timestamp = 0;
  uint8_t payload_type = 0;
  bool marker = false;
  bool headers_only = false;  ///< captured short of its UDP length (a snapshot length)
};

enum class frame_kind {
  rtp,
  rtcp,           ///< RTCP: packet types 192 to 223
  not_rtp,        ///< UDP whose payload is not RTP version 2
  not_udp,        ///< another link, network or transport protocol
  fragment,       ///< an IP fragment: its UDP header is not all here
  truncated,      ///< a header runs past the captured bytes
  unknown_link,   ///< a link layer this reader does not know
};

/// Takes apart `n` captured bytes of a frame of link layer `link`.
/// `packet` is filled only for frame_kind::rtp.
frame_kind parse_frame(int link, const uint8_t* p, size_t n, rtp_packet& packet);

/// The same from the UDP payload on, for formats that hold only that:
/// `captured` bytes of a payload of `length` (more, when the capture was
/// cut short of it: then only the fixed header need be there).
frame_kind parse_rtp(const uint8_t* p, size_t captured, size_t length, rtp_packet& packet);
frame_kind parse_rtp(const uint8_t* p, size_t n, rtp_packet& packet);

/// `e` as text: "192.0.2.1:5004" or "[2001:db8::1]:5004".
void format_endpoint(const endpoint& e, char* text, size_t size);

#endif  // JBMPATTERN_RTP_RTP_PACKET_H_
