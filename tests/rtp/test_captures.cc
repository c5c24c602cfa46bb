/*
 * Builds RTP packets byte by byte, wraps them in UDP, IP and link-layer headers, and writes the
 * results to capture files that tests can read back. A packet goes from `rtp_bytes` through
 * `udp_ipv4` or `udp_ipv6` to `frame`, and the frames with their times go to the pcap or pcapng
 * writer; `pcmu_stream` runs the IPv4 chain for a whole stream. The rtpdump writer adds no headers
 * of its own to the data, so it needs bare RTP bytes instead of frames. Packet headers are
 * big-endian, the pcapng blocks little-endian.
 */
#include "rtp/test_captures.h"

#include <stdio.h>
#include <pcap/pcap.h>

#include <algorithm>
#include <stdexcept>

#include "rtp/rtp_packet.h"

namespace {

// High byte first, as network headers need. Bits above the low 16 are dropped.
void put16(bytes& b, unsigned v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}

void put32(bytes& b, uint32_t v) {
  put16(b, v >> 16);
  put16(b, v & 0xffff);
}

// The length field counts the 8 header bytes too: 172 bytes of RTP give 180. A zero checksum means
// "not computed" in UDP over IPv4.
bytes udp(const bytes& payload, uint16_t from, uint16_t to) {
  bytes b;
  put16(b, from);
  put16(b, to);
  put16(b, unsigned(payload.size() + 8));
  put16(b, 0);
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

}  // namespace

bytes rtp_bytes(const rtp_fields& f) {
  bytes b;
  // Version 2 in the top two bits, then the padding and extension flags, with the CSRC count in
  // the low four. Two CSRCs and padding give 0xa2; a count above 15 would spill into the flags.
  b.push_back(uint8_t(0x80 | (f.padding ? 0x20 : 0) | (f.extension_words >= 0 ? 0x10 : 0) |
                      f.csrcs));
  b.push_back(f.payload_type);
  put16(b, f.sequence);
  put32(b, f.timestamp);
  put32(b, f.ssrc);
  for (int i = 0; i < f.csrcs; ++i) put32(b, 0xc0000000u + uint32_t(i));
  // Zero words still write the 4-byte extension header; only a negative count leaves it out. The
  // length field counts 32-bit words after that header.
  if (f.extension_words >= 0) {
    put16(b, 0xbede);
    put16(b, unsigned(f.extension_words));
    for (int i = 0; i < f.extension_words; ++i) put32(b, 0);
  }
  b.insert(b.end(), f.payload, 0xd5);
  // The last padding byte holds the padding's whole length, itself included: 4 gives 0 0 0 4, and
  // 1 gives a single 1.
  for (int i = 1; i < f.padding; ++i) b.push_back(0);
  if (f.padding) b.push_back(uint8_t(f.padding));
  return b;
}

bytes udp_ipv4(const bytes& payload, uint16_t from, uint16_t to) {
  bytes u = udp(payload, from, to);
  bytes b = {0x45, 0};
  // Total length includes this 20-byte header, unlike the IPv6 field below.
  put16(b, unsigned(u.size() + 20));
  put16(b, 0);
  put16(b, 0x4000);  // don't fragment
  b.push_back(64);
  b.push_back(17);
  put16(b, 0);
  put32(b, 0x0a000001);
  put32(b, 0x0a000002);
  b.insert(b.end(), u.begin(), u.end());
  return b;
}

// `first_next` names what follows the fixed header: 17 (UDP) without extension headers, else the
// type of the first one. The bytes in `extension_headers` go in as given, so they must carry their
// own chain on to UDP.
bytes udp_ipv6(const bytes& payload, uint16_t from, uint16_t to, const bytes& extension_headers,
               uint8_t first_next) {
  bytes u = udp(payload, from, to);
  bytes b = {0x60, 0, 0, 0};
  // Covers the extension headers and UDP but not the fixed 40 bytes.
  put16(b, unsigned(u.size() + extension_headers.size()));
  b.push_back(first_next);
  b.push_back(64);
  for (int end = 1; end <= 2; ++end) {
    put32(b, 0x20010db8);
    put32(b, 0);
    put32(b, 0);
    put32(b, uint32_t(end));
  }
  b.insert(b.end(), extension_headers.begin(), extension_headers.end());
  b.insert(b.end(), u.begin(), u.end());
  return b;
}

bytes frame(int link, const bytes& ip, int vlan_tags) {
  // The version nibble of the IP packet picks the protocol number; an empty packet counts as IPv4.
  bool v6 = !ip.empty() && ip[0] >> 4 == 6;
  unsigned type = v6 ? 0x86dd : 0x0800;
  bytes b;
  switch (link) {
    case link_ethernet:
      b = {2, 0, 0, 0, 0, 2, 2, 0, 0, 0, 0, 1};
      for (int i = 0; i < vlan_tags; ++i) {
        // Of two or more tags the outermost is a service tag (0x88a8) and the rest are 0x8100; a
        // single tag is 0x8100.
        put16(b, i == 0 && vlan_tags > 1 ? 0x88a8 : 0x8100);
        put16(b, unsigned(100 + i));
      }
      put16(b, type);
      break;
    case link_sll:
      b = {0, 0, 0, 1, 0, 6, 2, 0, 0, 0, 0, 1, 0, 0};
      put16(b, type);
      break;
    // The second cooked format puts the protocol first and is 20 bytes long; the first puts it
    // last, in 16.
    case link_sll2:
      put16(b, type);
      b.insert(b.end(), {0, 0, 0, 0, 0, 2, 0, 1, 0, 6, 2, 0, 0, 0, 0, 1, 0, 0});
      break;
    case link_null:
      b = {uint8_t(v6 ? 30 : 2), 0, 0, 0};  // a little-endian BSD host
      break;
    case link_loop:
      // The same address family field in network byte order. The number for IPv6 differs between
      // BSD systems, hence 24 here and 30 above.
      b = {0, 0, 0, uint8_t(v6 ? 24 : 2)};
      break;
    default: break;  // raw links
  }
  b.insert(b.end(), ip.begin(), ip.end());
  return b;
}

void write_pcap(const std::string& path, int link, const std::vector<captured>& frames,
                bool nanoseconds) {
  pcap_t* dead = pcap_open_dead_with_tstamp_precision(
      link, 65535, nanoseconds ? PCAP_TSTAMP_PRECISION_NANO : PCAP_TSTAMP_PRECISION_MICRO);
  pcap_dumper_t* dumper = pcap_dump_open(dead, path.c_str());
  if (!dumper) throw std::runtime_error("cannot write " + path);
  for (const captured& c : frames) {
    pcap_pkthdr h = {};
    // 1700000000123456789 ns becomes 1700000000 s and 123456 us, cut off instead of rounded, or
    // 123456789 at nanosecond precision.
    h.ts.tv_sec = c.time_ns / 1000000000;
    // Nanoseconds in the first precision.
    h.ts.tv_usec = nanoseconds ? c.time_ns % 1000000000 : c.time_ns % 1000000000 / 1000;
    h.caplen = uint32_t(c.data.size());
    // A nonzero `wire_length` above the data's size makes the frame look cut short by the snapshot
    // length.
    h.len = c.wire_length ? c.wire_length : h.caplen;
    pcap_dump(reinterpret_cast<u_char*>(dumper), &h, c.data.data());
  }
  pcap_dump_close(dumper);
  pcap_close(dead);
}

namespace {

void put_le32(bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));  // little-endian section
}

// A block of `type` around `body`, padded to 32 bits, its length at both ends.
void put_block(bytes& out, uint32_t type, bytes body) {
  // A 5-byte body is zero-filled to 8, and the block length is then 20: the type and the two
  // length fields add 12.
  body.resize((body.size() + 3) / 4 * 4);
  put_le32(out, type);
  put_le32(out, uint32_t(body.size() + 12));
  out.insert(out.end(), body.begin(), body.end());
  put_le32(out, uint32_t(body.size() + 12));
}

}  // namespace

void write_pcapng(const std::string& path, int link, const std::vector<captured>& frames,
                  int resolution) {
  bytes file, body;
  put_le32(body, 0x1a2b3c4d);           // byte-order magic
  put_le32(body, 1);                    // version 1.0
  put_le32(body, 0xffffffff);           // section length unknown
  put_le32(body, 0xffffffff);
  put_block(file, 0x0a0d0d0a, body);  // section header
  body.clear();
  put_le32(body, uint32_t(link));       // link type, reserved
  put_le32(body, 65535);                // snapshot length
  // Microseconds are the format's default, so a resolution of 6 needs no option.
  if (resolution != 6) {
    // Code in the low half, length in the high half, which little-endian order stores as 09 00 01
    // 00. The next word holds the one-byte value and its three bytes of padding.
    put_le32(body, 9 | 1 << 16);        // if_tsresol, 1 byte
    put_le32(body, uint32_t(resolution));
  }
  put_le32(body, 0);                    // end of options
  put_block(file, 1, body);          // interface description
  // Nanoseconds per tick: 1000 at resolution 6, 1 at 9.
  int64_t unit = 1;
  for (int i = resolution; i < 9; ++i) unit *= 10;
  for (const captured& c : frames) {
    body.clear();
    // `pcapng_units` is added after the division, so it counts ticks of the file, not nanoseconds.
    uint64_t t = uint64_t(c.time_ns / unit) + c.pcapng_units;
    put_le32(body, 0);                  // interface
    // The high half comes first even in a little-endian section.
    put_le32(body, uint32_t(t >> 32));
    put_le32(body, uint32_t(t));
    put_le32(body, uint32_t(c.data.size()));
    put_le32(body, uint32_t(c.data.size()));
    body.insert(body.end(), c.data.begin(), c.data.end());
    put_block(file, 6, body);        // enhanced packet
  }
  FILE* f = fopen(path.c_str(), "wb");
  // `fclose` is checked as well, since buffered bytes may fail to reach the disk only then.
  if (!f || fwrite(file.data(), 1, file.size(), f) != file.size() || fclose(f) != 0)
    throw std::runtime_error("cannot write " + path);
}

// Packet i is sent at i * 20 ms and arrives `delay_ms[i]` later. A negative delay drops the packet
// but still uses up its number and timestamp: {0, -1, 50} gives the first and third numbers,
// arriving at 0 and 90 ms. Packets arriving together stay in sending order.
std::vector<captured> pcmu_stream(const std::vector<int>& delay_ms, uint16_t first_sequence,
                                  uint32_t first_timestamp, int link) {
  std::vector<captured> frames;
  const int64_t start = 1700000000LL * 1000000000;
  for (size_t i = 0; i < delay_ms.size(); ++i) {
    if (delay_ms[i] < 0) continue;
    rtp_fields f;
    f.sequence = uint16_t(first_sequence + i);
    f.timestamp = uint32_t(first_timestamp + 160 * i);
    frames.push_back({start + int64_t(i) * 20000000 + int64_t(delay_ms[i]) * 1000000,
                      frame(link, udp_ipv4(rtp_bytes(f)))});
  }
  // In the order of arrival, as a capture holds them.
  std::stable_sort(frames.begin(), frames.end(),
                   [](const captured& a, const captured& b) { return a.time_ns < b.time_ns; });
  return frames;
}

// A text line, a 16-byte binary header with the start time, then one record per packet. Times are
// whole milliseconds since `start_ns`, cut off, so no packet may be earlier than that.
void write_rtpdump(const std::string& path, const std::vector<captured>& frames, int64_t start_ns) {
  std::string dump = "#!rtpplay1.0 10.0.0.2/6004\n";
  auto put16 = [&](unsigned v) { dump += char(v >> 8), dump += char(v & 255); };
  auto put32 = [&](uint32_t v) { put16(v >> 16), put16(v & 0xffff); };
  put32(uint32_t(start_ns / 1000000000)), put32(uint32_t(start_ns % 1000000000 / 1000));
  put32(0x0a000002), put16(6004), put16(0);
  for (const captured& c : frames) {
    // The record length includes its own 8-byte header; the second length is the packet alone.
    put16(unsigned(c.data.size() + 8)), put16(unsigned(c.data.size()));
    put32(uint32_t((c.time_ns - start_ns) / 1000000));
    dump.append(c.data.begin(), c.data.end());
  }
  FILE* f = fopen(path.c_str(), "wb");
  if (!f || fwrite(dump.data(), 1, dump.size(), f) != dump.size() || fclose(f) != 0)
    throw std::runtime_error("cannot write " + path);
}
