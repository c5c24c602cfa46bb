/*
 * Checks how parse_frame and parse_rtp sort raw bytes into kinds such as RTP, RTCP, fragment, not
 * UDP or unknown link. Inputs are built from the inside out, the RTP or RTCP bytes first, then UDP
 * over IPv4 or IPv6, then the link layer, and many are then cut short or have single bytes
 * overwritten at fixed offsets. Two of the tests run once for each row of a table, and the row's
 * name becomes part of the test's name. The tests that cut frames find the RTP packet by counting
 * back from the frame's end, so the helpers must put nothing after it.
 */
#include "rtp/rtp_packet.h"

#include <gtest/gtest.h>

#include "rtp/test_captures.h"

namespace {

// Sequence 65535 fills all 16 bits and the timestamp lies 16 below its 32-bit wrap, so a field
// read too narrow or as signed shows. The bytes of the SSRC all differ, so a wrong byte order
// shows too.
rtp_fields some_packet() {
  rtp_fields f;
  f.ssrc = 0xdeadbeef;
  f.sequence = 65535;
  f.timestamp = 0xfffffff0u;
  f.payload_type = 8;
  return f;
}

struct link_case {
  const char* name;
  int link;
  bool v6;
  int vlan_tags;
};

class EveryLinkLayer : public testing::TestWithParam<link_case> {};

// The v6 flag picks both the IP builder and the expected endpoint text, where an IPv6 address
// stands in brackets to keep its colons apart from the port's.
TEST_P(EveryLinkLayer, GivesTheRtpHeaderAndBothEnds) {
  const link_case& c = GetParam();
  bytes payload = rtp_bytes(some_packet());
  bytes ip = c.v6 ? udp_ipv6(payload, 40000, 40002) : udp_ipv4(payload, 40000, 40002);
  bytes f = frame(c.link, ip, c.vlan_tags);
  rtp_packet p;
  ASSERT_EQ(parse_frame(c.link, f.data(), f.size(), p), frame_kind::rtp);
  EXPECT_EQ(p.ssrc, 0xdeadbeefu);
  EXPECT_EQ(p.sequence, 65535);
  EXPECT_EQ(p.timestamp, 0xfffffff0u);
  EXPECT_EQ(p.payload_type, 8);
  char from[64], to[64];
  format_endpoint(p.source, from, sizeof from);
  format_endpoint(p.destination, to, sizeof to);
  EXPECT_STREQ(from, c.v6 ? "[2001:db8::1]:40000" : "10.0.0.1:40000");
  EXPECT_STREQ(to, c.v6 ? "[2001:db8::2]:40002" : "10.0.0.2:40002");
  // A cut inside the headers is a clear "no", never a read past the end;
  // a cut inside the payload (a short snapshot length) keeps the packet.
  size_t headers = f.size() - some_packet().payload;
  // At n == headers no payload byte is left and the frame must still be RTP; one byte less and it
  // must not be. Each cut is copied into a vector of n bytes, so reading too far leaves the vector
  // instead of quietly finding the rest of the frame.
  for (size_t n = 0; n < f.size(); ++n) {
    bytes cut(f.begin(), f.begin() + long(n));
    rtp_packet q;
    EXPECT_EQ(parse_frame(c.link, cut.data(), cut.size(), q) == frame_kind::rtp, n >= headers)
        << n;
  }
}

// The last argument turns a row's name into a test name, so names must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Links, EveryLinkLayer,
    testing::Values(link_case{"Ethernet", link_ethernet, false, 0},
                    link_case{"EthernetIPv6", link_ethernet, true, 0},
                    link_case{"Vlan8021Q", link_ethernet, false, 1},
                    link_case{"QinQ8021ad", link_ethernet, true, 2},
                    link_case{"LinuxCooked", link_sll, false, 0},
                    link_case{"LinuxCookedV2", link_sll2, true, 0},
                    link_case{"RawIPv4", link_raw, false, 0},
                    link_case{"RawIPv6", link_raw_dlt, true, 0},
                    link_case{"IPv4Link", link_ipv4, false, 0},
                    link_case{"IPv6Link", link_ipv6, true, 0},
                    link_case{"BsdLoopback", link_null, true, 0},
                    link_case{"OpenBsdLoopback", link_loop, false, 0}),
    [](const testing::TestParamInfo<link_case>& i) { return std::string(i.param.name); });

// Fifteen CSRCs are the most the 4-bit count can hold. The payload starts at byte 88: 12 fixed, 15
// * 4 of CSRCs, 4 of extension header and 3 * 4 of extension.
TEST(RtpPacket, CsrcsExtensionAndPaddingAreStepped) {
  rtp_fields f = some_packet();
  f.csrcs = 15;
  f.extension_words = 3;
  f.padding = 4;
  bytes b = rtp_bytes(f);
  rtp_packet p;
  ASSERT_EQ(parse_rtp(b.data(), b.size(), p), frame_kind::rtp);
  EXPECT_EQ(p.ssrc, 0xdeadbeefu);
  // Without its payload, the padding count runs past the header.
  f.payload = 0;
  f.padding = 0;
  b = rtp_bytes(f);
  // The padding bit is set by hand because the last byte must claim more than is there: 200 bytes
  // of padding, where only that one byte follows the headers.
  b[0] |= 0x20;
  b.push_back(200);
  EXPECT_EQ(parse_rtp(b.data(), b.size(), p), frame_kind::not_rtp);
}

struct refusal_case {
  const char* name;
  bytes frame;
  frame_kind kind;
};

// Takes its bytes by value, so the caller's frame stays intact and calls can be nested to change
// several bytes. The index isn't checked and must lie inside b.
bytes with(bytes b, size_t at, uint8_t value) {
  b[at] = value;
  return b;
}

std::vector<refusal_case> refusal_cases() {
  rtp_fields f = some_packet();
  bytes rtp = rtp_bytes(f);
  bytes v4 = udp_ipv4(rtp);
  bytes v6 = udp_ipv6(rtp);
  // The length field counts 32-bit words less one, so 6 means 28 bytes, the size the packet is
  // then filled up to with zeros.
  bytes rtcp = {0x80, 200, 0, 6, 0x11, 0x22, 0x33, 0x44};
  rtcp.resize(28);
  bytes fragment_header = {17, 0, 0, 1, 0, 0, 0, 7};  // first fragment, more to come
  bytes atomic_fragment = {17, 0, 0, 0, 0, 0, 0, 0};
  // The first byte of each IPv6 extension header names the next one: 0 (given to udp_ipv6) leads
  // to hop-by-hop, 60 to destination options, 44 to the fragment header and 17 to UDP.
  bytes hop_by_hop = {60, 0, 1, 4, 0, 0, 0, 0};
  bytes destination_options = {44, 0, 1, 4, 0, 0, 0, 0};
  bytes options_then_fragment = hop_by_hop;
  options_then_fragment.insert(options_then_fragment.end(), destination_options.begin(),
                               destination_options.end());
  options_then_fragment.insert(options_then_fragment.end(), atomic_fragment.begin(),
                               atomic_fragment.end());
  bytes many_csrcs = rtp;
  many_csrcs.resize(20);
  // 0x8f is version 2 with 15 CSRCs, which need 72 bytes where the packet has 20. The UDP length
  // is worked out after the resize and agrees with the 20, so this isn't a short capture, which
  // would still count as RTP.
  many_csrcs[0] = 0x8f;
  bytes routing = {17, 0, 0, 0, 0, 0, 0, 0};  // type 0, no segments left
  // IPv4 with 8 bytes of options (IHL 7): the UDP header comes after them.
  bytes v4_options = v4;
  v4_options.insert(v4_options.begin() + 20, {1, 1, 1, 1, 1, 1, 1, 0});
  v4_options[0] = 0x47;
  // Only the low byte of the IPv4 total length is raised, so it must be at most 247 before the
  // addition.
  v4_options[3] = uint8_t(v4_options[3] + 8);
  // QinQ written the older way: a 0x9100 tag before a 0x8100 one.
  bytes old_qinq = frame(link_ethernet, v4, 2);
  // Bytes 12 and 13 follow the two 6-byte MAC addresses and hold the outer tag's type; the inner
  // tag stays as built.
  old_qinq[12] = 0x91;
  old_qinq[13] = 0x00;
  // Padding that fills the whole payload: a packet of header and padding.
  rtp_fields padded = f;
  padded.payload = 0;
  padded.padding = 4;
  // RTCP takes second bytes 192 to 223. With the marker bit set, payload types 63 and 96 give 191
  // and 224, just outside on either side. In v4, byte 6 set to 0x20 means more fragments, byte 7
  // set to 0x10 an offset of 128 bytes, byte 9 the protocol, byte 25 the low half of the UDP
  // length, and 0x44 in byte 0 a 16-byte header. For Arp, byte 13 of the frame turns EtherType
  // 0x0800 into 0x0806.
  return {
      {"Rtcp", frame(link_ethernet, udp_ipv4(rtcp)), frame_kind::rtcp},
      {"RtcpBye", frame(link_ethernet, udp_ipv4(with(rtcp, 1, 203))), frame_kind::rtcp},
      // Feedback and extended reports, and the ends of RTCP's range.
      {"RtcpTransportFeedback", frame(link_ethernet, udp_ipv4(with(rtcp, 1, 205))),
       frame_kind::rtcp},
      {"RtcpPayloadFeedback", frame(link_ethernet, udp_ipv4(with(rtcp, 1, 206))),
       frame_kind::rtcp},
      {"RtcpExtendedReport", frame(link_ethernet, udp_ipv4(with(rtcp, 1, 207))),
       frame_kind::rtcp},
      {"RtcpType209", frame(link_ethernet, udp_ipv4(with(rtcp, 1, 209))), frame_kind::rtcp},
      {"RtcpType192", frame(link_ethernet, udp_ipv4(with(rtcp, 1, 192))), frame_kind::rtcp},
      {"RtcpType223", frame(link_ethernet, udp_ipv4(with(rtcp, 1, 223))), frame_kind::rtcp},
      {"RtpMarkerAndType63", frame(link_ethernet, udp_ipv4(with(rtp, 1, 0x80 | 63))),
       frame_kind::rtp},
      {"RtpMarkerAndType96", frame(link_ethernet, udp_ipv4(with(rtp, 1, 0x80 | 96))),
       frame_kind::rtp},
      {"OlderQinQTagFirst", old_qinq, frame_kind::rtp},
      {"Ipv6RoutingHeader", frame(link_ethernet, udp_ipv6(rtp, 5004, 6004, routing, 43)),
       frame_kind::rtp},
      {"Ipv4Options", frame(link_ethernet, v4_options), frame_kind::rtp},
      {"PaddingFillsThePayload", frame(link_ethernet, udp_ipv4(rtp_bytes(padded))),
       frame_kind::rtp},
      {"RtpVersion1", frame(link_ethernet, udp_ipv4(with(rtp, 0, 0x40))), frame_kind::not_rtp},
      {"CsrcsPastTheEnd", frame(link_ethernet, udp_ipv4(many_csrcs)), frame_kind::not_rtp},
      {"FirstFragment", frame(link_ethernet, with(v4, 6, 0x20)), frame_kind::fragment},
      {"LaterFragment", frame(link_ethernet, with(with(v4, 6, 0), 7, 0x10)), frame_kind::fragment},
      {"Ipv6Fragment", frame(link_ethernet, udp_ipv6(rtp, 5004, 6004, fragment_header, 44)),
       frame_kind::fragment},
      {"Ipv6OptionsAndAtomicFragment",
       frame(link_ethernet, udp_ipv6(rtp, 5004, 6004, options_then_fragment, 0)), frame_kind::rtp},
      {"Tcp", frame(link_ethernet, with(v4, 9, 6)), frame_kind::not_udp},
      {"Arp", with(frame(link_ethernet, v4), 13, 0x06), frame_kind::not_udp},
      {"UdpLengthBelowItsHeader", frame(link_ethernet, with(v4, 25, 4)), frame_kind::not_udp},
      {"Ipv4HeaderLengthBelow20", frame(link_ethernet, with(v4, 0, 0x44)), frame_kind::not_udp},
  };
}

// GoogleTest finds this through the argument's namespace, so it must stay beside refusal_case;
// without it a failure would print the struct's raw bytes.
void PrintTo(const refusal_case& c, std::ostream* os) { *os << c.name; }

class WhatIsNotAStream : public testing::TestWithParam<refusal_case> {};

TEST_P(WhatIsNotAStream, IsSaidAsSuch) {
  rtp_packet p;
  EXPECT_EQ(parse_frame(link_ethernet, GetParam().frame.data(), GetParam().frame.size(), p),
            GetParam().kind);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, WhatIsNotAStream, testing::ValuesIn(refusal_cases()),
    [](const testing::TestParamInfo<refusal_case>& i) { return std::string(i.param.name); });

// A capture of headers only (a snapshot length): the fixed header is
// enough, whatever the CSRCs, extension or padding bit claim of the bytes
// not captured; each is marked.  Cut inside the fixed header, it is not RTP.
TEST(RtpPacket, HeadersOnly) {
  struct cut_case {
    const char* name;
    rtp_fields fields;
    size_t kept;  // bytes of the RTP packet captured
  };
  rtp_fields plain = some_packet(), csrcs = plain, extension = plain, padding = plain;
  csrcs.csrcs = 4;
  extension.extension_words = 6;
  padding.padding = 3;
  // The cuts fall after one CSRC of four (16), halfway through the 4-byte extension header (14)
  // and after one extension word of six (20). Padding keeps its count in the packet's last byte,
  // so at 12 the count is gone.
  const cut_case kCases[] = {
      {"FixedHeaderOnly", plain, 12},         {"CsrcsCut", csrcs, 16},
      {"ExtensionHeaderCut", extension, 14},  {"ExtensionCut", extension, 20},
      {"PaddingNotCaptured", padding, 12},
  };
  for (const cut_case& c : kCases) {
    bytes whole = frame(link_ethernet, udp_ipv4(rtp_bytes(c.fields)));
    size_t rtp_at = whole.size() - rtp_bytes(c.fields).size();
    // Cutting after the frame is built leaves the IP and UDP lengths at their full values, which
    // is how a short capture differs from a packet that is itself too short.
    bytes cut(whole.begin(), whole.begin() + long(rtp_at + c.kept));
    rtp_packet p;
    ASSERT_EQ(parse_frame(link_ethernet, cut.data(), cut.size(), p), frame_kind::rtp) << c.name;
    EXPECT_TRUE(p.headers_only) << c.name;
    EXPECT_EQ(p.sequence, 65535) << c.name;
    rtp_packet q;
    EXPECT_EQ(parse_frame(link_ethernet, whole.data(), whole.size(), q), frame_kind::rtp);
    EXPECT_FALSE(q.headers_only) << c.name;
    bytes too_short(whole.begin(), whole.begin() + long(rtp_at + 11));
    EXPECT_NE(parse_frame(link_ethernet, too_short.data(), too_short.size(), p), frame_kind::rtp)
        << c.name;
  }
}

TEST(RtpPacket, UnknownLinkLayer) {
  // A well-formed IPv4 packet with no link header, so the link number is what gets it refused.
  bytes f = udp_ipv4(rtp_bytes(some_packet()));
  rtp_packet p;
  EXPECT_EQ(parse_frame(147, f.data(), f.size(), p), frame_kind::unknown_link);
}

}  // namespace
