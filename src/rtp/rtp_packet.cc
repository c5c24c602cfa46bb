#include "rtp/rtp_packet.h"

#include <arpa/inet.h>
#include <stdio.h>
#include <string.h>

namespace {

uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t be32(const uint8_t* p) { return uint32_t(be16(p)) << 16 | be16(p + 2); }

frame_kind parse_udp(uint8_t family, const uint8_t* src, const uint8_t* dst, const uint8_t* p,
                     size_t n, rtp_packet& packet) {
  if (n < 8) return frame_kind::truncated;
  size_t length = be16(p + 4);
  if (length < 8) return frame_kind::not_udp;
  // A UDP length past the captured bytes is a short capture: the RTP
  // header is what matters, and it may still be all here.
  size_t captured = length - 8 < n - 8 ? length - 8 : n - 8;
  frame_kind kind = parse_rtp(p + 8, captured, length - 8, packet);
  if (kind != frame_kind::rtp) return kind;
  size_t address_size = family == 4 ? 4 : 16;
  packet.source = {};
  packet.destination = {};
  packet.source.family = packet.destination.family = family;
  memcpy(packet.source.address, src, address_size);
  memcpy(packet.destination.address, dst, address_size);
  packet.source.port = be16(p);
  packet.destination.port = be16(p + 2);
  return kind;
}

frame_kind parse_ipv4(const uint8_t* p, size_t n, rtp_packet& packet) {
  if (n < 20) return frame_kind::truncated;
  if (p[0] >> 4 != 4) return frame_kind::not_udp;
  size_t header = size_t(p[0] & 15) * 4;
  size_t total = be16(p + 2);
  if (header < 20 || total < header) return frame_kind::not_udp;
  if (n < header) return frame_kind::truncated;
  if (be16(p + 6) & 0x3fff) return frame_kind::fragment;  // more fragments, or an offset
  if (p[9] != 17) return frame_kind::not_udp;
  size_t end = total < n ? total : n;
  return parse_udp(4, p + 12, p + 16, p + header, end - header, packet);
}

frame_kind parse_ipv6(const uint8_t* p, size_t n, rtp_packet& packet) {
  if (n < 40) return frame_kind::truncated;
  if (p[0] >> 4 != 6) return frame_kind::not_udp;
  size_t end = 40 + size_t(be16(p + 4));
  if (end > n) end = n;
  uint8_t next = p[6];
  size_t at = 40;
  for (;;) {
    if (next == 17) return parse_udp(6, p + 8, p + 24, p + at, end - at, packet);
    if (next != 0 && next != 43 && next != 44 && next != 51 && next != 60)
      return frame_kind::not_udp;
    if (end - at < 8) return frame_kind::truncated;
    const uint8_t* h = p + at;
    size_t size;
    if (next == 44) {
      if (be16(h + 2) & 0xfff9) return frame_kind::fragment;  // an offset or more to come
      size = 8;
    } else if (next == 51) {
      size = (size_t(h[1]) + 2) * 4;
    } else {
      size = (size_t(h[1]) + 1) * 8;
    }
    if (end - at < size) return frame_kind::truncated;
    next = h[0];
    at += size;
  }
}

frame_kind parse_ip(const uint8_t* p, size_t n, rtp_packet& packet) {
  if (n < 1) return frame_kind::truncated;
  if (p[0] >> 4 == 4) return parse_ipv4(p, n, packet);
  if (p[0] >> 4 == 6) return parse_ipv6(p, n, packet);
  return frame_kind::not_udp;
}

frame_kind parse_ethertype(uint16_t type, const uint8_t* p, size_t n, rtp_packet& packet) {
  if (type == 0x0800) return parse_ipv4(p, n, packet);
  if (type == 0x86dd) return parse_ipv6(p, n, packet);
  return frame_kind::not_udp;
}

}  // namespace

bool same_endpoint(const endpoint& a, const endpoint& b) {
  return a.family == b.family && a.port == b.port &&
         memcmp(a.address, b.address, sizeof a.address) == 0;
}

frame_kind parse_rtp(const uint8_t* p, size_t n, rtp_packet& packet) {
  return parse_rtp(p, n, n, packet);
}

frame_kind parse_rtp(const uint8_t* p, size_t captured, size_t length, rtp_packet& packet) {
  size_t n = captured;
  if (n < 4 || p[0] >> 6 != 2) return frame_kind::not_rtp;
  // RTCP's packet types, 192 to 223, read as the marker bit and payload
  // types 64 to 95, which RTP therefore leaves unused where both share a
  // port.
  if (p[1] >= 192 && p[1] <= 223) return frame_kind::rtcp;
  if (n < 12) return frame_kind::not_rtp;
  // What lies past the captured bytes of a cut packet cannot be checked;
  // the fixed header is all the profile needs.
  bool cut = captured < length;
  size_t header = 12 + size_t(p[0] & 15) * 4;
  if (header > length) return frame_kind::not_rtp;
  if (p[0] & 0x10) {
    if (header + 4 > length) return frame_kind::not_rtp;
    if (header + 4 <= n) {
      header += 4 + size_t(be16(p + header + 2)) * 4;
      if (header > length) return frame_kind::not_rtp;
    }
  }
  if ((p[0] & 0x20) && !cut) {
    size_t padding = p[n - 1];
    if (padding == 0 || padding > n - header) return frame_kind::not_rtp;
  }
  packet.marker = p[1] & 0x80;
  packet.payload_type = p[1] & 0x7f;
  packet.sequence = be16(p + 2);
  packet.timestamp = be32(p + 4);
  packet.ssrc = be32(p + 8);
  packet.headers_only = cut;
  return frame_kind::rtp;
}

frame_kind parse_frame(int link, const uint8_t* p, size_t n, rtp_packet& packet) {
  switch (link) {
    case link_ethernet: {
      if (n < 14) return frame_kind::truncated;
      size_t at = 12;
      uint16_t type = be16(p + at);
      // 802.1Q, 802.1ad and the older QinQ tag, stacked as they come.
      while (type == 0x8100 || type == 0x88a8 || type == 0x9100) {
        at += 4;
        if (n < at + 2) return frame_kind::truncated;
        type = be16(p + at);
      }
      return parse_ethertype(type, p + at + 2, n - at - 2, packet);
    }
    case link_sll:
      if (n < 16) return frame_kind::truncated;
      return parse_ethertype(be16(p + 14), p + 16, n - 16, packet);
    case link_sll2:
      if (n < 20) return frame_kind::truncated;
      return parse_ethertype(be16(p), p + 20, n - 20, packet);
    case link_raw:
    case link_raw_dlt:
      return parse_ip(p, n, packet);
    case link_ipv4:
      return parse_ipv4(p, n, packet);
    case link_ipv6:
      return parse_ipv6(p, n, packet);
    case link_null:
    case link_loop: {
      // The family's number differs between systems (IPv6 is 10, 24, 28
      // or 30), and DLT_NULL holds it in the capturing host's byte order;
      // the IP version nibble decides.
      if (n < 4) return frame_kind::truncated;
      return parse_ip(p + 4, n - 4, packet);
    }
    default:
      return frame_kind::unknown_link;
  }
}

void format_endpoint(const endpoint& e, char* text, size_t size) {
  char address[INET6_ADDRSTRLEN] = "?";
  inet_ntop(e.family == 4 ? AF_INET : AF_INET6, e.address, address, sizeof address);
  if (e.family == 4)
    snprintf(text, size, "%s:%u", address, unsigned(e.port));
  else
    snprintf(text, size, "[%s]:%u", address, unsigned(e.port));
}
