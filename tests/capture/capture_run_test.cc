// jbmpattern-capture as a user runs it, on captures written by libpcap.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "rtp/rtp_packet.h"
#include "rtp/test_captures.h"
#include "support/case_name.h"
#include "support/run_cases.h"
#include "support/test_files.h"

namespace {

const std::vector<int> kDelays = {30, 32, -1, 31, 50, -1, -1, 30};
const char kProfile[] = "0\n2\n-1\n1\n20\n-1\n-1\n0\n";

run_output capture(const std::vector<std::string>& args, const run_options& options = {}) {
  return run_program(CAPTURE_BINARY, args, options);
}

TEST(CaptureRun, ProfileOfEveryLinkLayer) {
  for (int link : {int(link_ethernet), int(link_sll), int(link_sll2), int(link_raw_dlt),
                   int(link_null)}) {
    temp_dir dir;
    write_pcap(dir.file("in.pcap"), link, pcmu_stream(kDelays, 65533, 0xffffff00u, link));
    run_output r = capture({"-o", dir.file("prof.txt"), dir.file("in.pcap")});
    EXPECT_EQ(r.status, 0) << link << r.err;
    EXPECT_EQ(read_file(dir.file("prof.txt")), kProfile) << link;
    EXPECT_EQ(r.err,
              "stream 0x11223344 10.0.0.1:5004 -> 10.0.0.2:6004: 8 values, 5 packets, 3 lost, "
              "0 duplicates, 0 reordered, 0 too late; delay min 0, median 1, 99th 20, max 20 ms; "
              "jbmpattern -L 8 takes it whole\n")
        << link;
  }
}

// pcapng keeps each interface's own time unit: a delay of 0.5 ms rounds
// up in microseconds and in nanoseconds; one of 499.999 us, which only
// nanoseconds hold, rounds down.
TEST(CaptureRun, PcapngInItsOwnTimeUnit) {
  for (int resolution : {6, 9}) {
    temp_dir dir;
    std::vector<captured> frames = pcmu_stream({30, 30, 30});
    frames[1].time_ns += 500000;
    frames[2].time_ns += resolution == 9 ? 499999 : 500000;
    write_pcapng(dir.file("in.pcapng"), link_ethernet, frames, resolution);
    run_output r = capture({dir.file("in.pcapng")});
    EXPECT_EQ(r.status, 0) << resolution << r.err;
    EXPECT_EQ(r.out, resolution == 9 ? "0\n1\n0\n" : "0\n1\n1\n") << resolution;
  }
}

TEST(CaptureRun, BaseAndStandardStreams) {
  temp_dir dir;
  write_pcap(dir.file("in.pcap"), link_ethernet, pcmu_stream(kDelays));
  run_options from_pipe;
  from_pipe.stdin_pipe = true;
  from_pipe.stdin_data = read_file(dir.file("in.pcap"));
  run_output r = capture({"--base", "40", "-"}, from_pipe);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "40\n42\n-1\n41\n60\n-1\n-1\n40\n");
}

// Two streams and the noise around them: RTCP, other UDP, fragments.
std::vector<captured> busy_capture() {
  std::vector<captured> frames = pcmu_stream({5, 5, 5, 5});
  rtp_fields other;
  other.ssrc = 0xabc;
  other.payload_type = 96;
  for (int i = 0; i < 2; ++i) {
    other.sequence = uint16_t(i);
    other.timestamp = uint32_t(960 * i);
    frames.push_back({frames.back().time_ns + 1, frame(link_ethernet, udp_ipv6(rtp_bytes(other),
                                                                                7000, 7002))});
  }
  bytes rtcp = {0x80, 200, 0, 6};
  rtcp.resize(28);
  frames.push_back({frames.back().time_ns + 1, frame(link_ethernet, udp_ipv4(rtcp, 5005, 6005))});
  bytes dns = {0x12, 0x34, 0x01, 0x00};
  frames.push_back({frames.back().time_ns + 1, frame(link_ethernet, udp_ipv4(dns, 53, 53))});
  return frames;
}

TEST(CaptureRun, ListsEveryStream) {
  temp_dir dir;
  write_pcap(dir.file("in.pcap"), link_ethernet, busy_capture());
  run_output r = capture({"--list", dir.file("in.pcap")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "stream,ssrc,source,destination,payload_type,packets,first_seq,last_seq,lost,"
            "duplicates,duration_s,part\n"
            "1,0x11223344,10.0.0.1:5004,10.0.0.2:6004,0,4,1000,1003,0,0,0.060,1\n"
            "2,0x00000abc,[2001:db8::1]:7000,[2001:db8::2]:7002,96,2,0,1,0,0,0.000,1\n");
}

// The list's rows are written by hand: each field as printf writes it,
// durations rounded to the ms as %.3f rounds them (ties in ns too), the
// SSRC in eight hex digits, the largest numbers whole.
TEST(CaptureRun, ListRowsAsPrintfWritesThem) {
  const int64_t spans_ns[] = {0,         1,          499999,        500000,         9500000,
                              999499999, 999500000,  999999999,     1000000000,     59999500000,
                              3600000000000 + 4999999, 86400000000000 * 3 + 500000};
  temp_dir dir;
  std::vector<captured> frames;
  const int64_t start = 1700000000LL * 1000000000;
  for (size_t k = 0; k < sizeof spans_ns / sizeof spans_ns[0]; ++k) {
    rtp_fields f;
    f.ssrc = uint32_t(k == 0 ? 0 : 0xfedcba90u + k);
    f.payload_type = uint8_t(k * 11);
    for (int i = 0; i < 2; ++i) {
      f.sequence = uint16_t(65534 + i);
      // Timestamps that keep pace with the arrivals: no restart.
      f.timestamp = uint32_t(i ? spans_ns[k] / 125000 : 0);
      frames.push_back({start + int64_t(k) * 1000 + (i ? spans_ns[k] : 0),
                        frame(link_ethernet, udp_ipv4(rtp_bytes(f), uint16_t(k ? 65535 : 0),
                                                      uint16_t(6000 + k)))});
    }
  }
  std::stable_sort(frames.begin(), frames.end(),
                   [](const captured& a, const captured& b) { return a.time_ns < b.time_ns; });
  write_pcap(dir.file("in.pcap"), link_ethernet, frames, true);
  run_output r = capture({"--list", "-r", "8000", dir.file("in.pcap")});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string want =
      "stream,ssrc,source,destination,payload_type,packets,first_seq,last_seq,lost,"
      "duplicates,duration_s,part\n";
  for (size_t k = 0; k < sizeof spans_ns / sizeof spans_ns[0]; ++k) {
    char row[256];
    snprintf(row, sizeof row, "%zu,0x%08x,10.0.0.1:%u,10.0.0.2:%u,%u,2,65534,65535,0,0,%.3f,1\n",
             k + 1, unsigned(k == 0 ? 0 : 0xfedcba90u + k), unsigned(k ? 65535 : 0),
             unsigned(6000 + k), unsigned(k * 11 % 256), double(spans_ns[k]) * 1e-9);
    want += row;
  }
  EXPECT_EQ(r.out, want);
}

TEST(CaptureRun, ChoosingAStream) {
  temp_dir dir;
  write_pcap(dir.file("in.pcap"), link_ethernet, busy_capture());
  run_output most = capture({dir.file("in.pcap")});
  EXPECT_EQ(most.status, 0);
  EXPECT_EQ(most.out, "0\n0\n0\n0\n");
  EXPECT_EQ(most.err.rfind(dir.file("in.pcap") +
                               " holds 2 RTP streams; taking stream 1 (0x11223344)",
                           0),
            0u)
      << most.err;
  // A dynamic payload type has no rate of its own.
  run_output dynamic = capture({"-S", "0xabc", dir.file("in.pcap")});
  EXPECT_EQ(dynamic.status, 255);
  EXPECT_EQ(dynamic.err, "payload type 96 of stream 0x00000abc in " + dir.file("in.pcap") +
                             " has no fixed clock rate: give -r HZ\n");
  run_output by_port = capture({"-P", "7002", "-r", "48000", dir.file("in.pcap")});
  EXPECT_EQ(by_port.status, 0) << by_port.err;
  // Sent 20 ms apart, captured 1 ns apart.
  EXPECT_EQ(by_port.out, "20\n0\n");
  run_output by_ssrc = capture({"-S", "2748", "-r", "48000", dir.file("in.pcap")});
  EXPECT_EQ(by_ssrc.out, "20\n0\n");
  run_output none = capture({"-S", "7", dir.file("in.pcap")});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err,
            "no RTP stream in " + dir.file("in.pcap") + " is the one asked for; --list lists them\n");
}

// The same stream captured before the network: the delay is the
// difference of the capture times, nothing subtracted, and the receiver's
// numbers are matched across a wrap that only the sender saw.
TEST(CaptureRun, SenderCaptureGivesOneWayDelays) {
  temp_dir dir;
  std::vector<int> at_sender = {0, 0, 0, 0, 0, 0}, at_receiver = {-1, -1, 30, 45, -1, 31};
  write_pcap(dir.file("sent.pcap"), link_ethernet, pcmu_stream(at_sender, 65534));
  std::vector<captured> received = pcmu_stream(at_receiver, 65534);
  rtp_fields stray;
  stray.sequence = 9;  // never sent
  received.push_back(
      {received.back().time_ns + 1, frame(link_ethernet, udp_ipv4(rtp_bytes(stray)))});
  write_pcap(dir.file("in.pcap"), link_ethernet, received);
  run_output r = capture({"--sender", dir.file("sent.pcap"), "--base", "2", dir.file("in.pcap")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "32\n47\n-1\n33\n-1\n-1\n-1\n-1\n-1\n-1\n");  // 0 to 9
  EXPECT_NE(r.err.find(", 1 not seen sent, 0 before sent;"), std::string::npos) << r.err;
  run_output missing = capture({"--sender", dir.file("in.pcap"), "-S", "5", dir.file("in.pcap")});
  EXPECT_EQ(missing.status, 1);
  run_output other = capture({"--sender", dir.file("sent.pcap"), "--skew", dir.file("in.pcap")});
  EXPECT_EQ(other.status, 255);
}

// Packets of one stream from UDP port `from` to `to`, numbers from
// `first`, the i-th sent at i * 20 ms plus `offset_ms` and captured
// `delay_ms[i]` later (-1: never).
std::vector<captured> call(const std::vector<int>& delay_ms, uint16_t from, uint16_t to,
                           uint16_t first = 1000, int offset_ms = 0, uint32_t ssrc = 0x11223344) {
  std::vector<captured> frames;
  for (size_t i = 0; i < delay_ms.size(); ++i) {
    if (delay_ms[i] < 0) continue;
    rtp_fields f;
    f.ssrc = ssrc;
    f.sequence = uint16_t(first + i);
    f.timestamp = uint32_t(160 * i);
    frames.push_back({(int64_t(i) * 20 + offset_ms + delay_ms[i]) * 1000000,
                      frame(link_ethernet, udp_ipv4(rtp_bytes(f), from, to))});
  }
  return frames;
}

std::string repeated_line(const std::string& line, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += line + "\n";
  return all;
}

std::vector<captured> in_time_order(std::vector<std::vector<captured>> parts) {
  std::vector<captured> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  std::stable_sort(all.begin(), all.end(),
                   [](const captured& a, const captured& b) { return a.time_ns < b.time_ns; });
  return all;
}

// Two calls that replay one RTP file carry one SSRC and one numbering, at
// the same time: the sender's stream is the one whose ends agree, though
// address translation changed the source port the receiver sees.
TEST(CaptureRun, SenderStreamByItsEnds) {
  temp_dir dir;
  // The other call is sent 7 ms earlier, and so comes first in the list.
  std::vector<int> zero(40, 0);
  write_pcap(dir.file("sent.pcap"), link_ethernet,
             in_time_order({call(zero, 5006, 6006), call(zero, 5004, 6004, 1000, 7)}));
  std::vector<int> delays;
  for (int i = 0; i < 40; ++i) delays.push_back(30 + i % 4);
  write_pcap(dir.file("in.pcap"), link_ethernet, call(delays, 40000, 6004));
  run_output r = capture({"--sender", dir.file("sent.pcap"), dir.file("in.pcap")});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string want;
  for (int d : delays) want += std::to_string(d - 7) + "\n";
  EXPECT_EQ(r.out, want);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
            "the sender's stream: stream 2 of " + dir.file("sent.pcap") +
                " (10.0.0.1:5004 -> 10.0.0.2:6004, part 1), 40 packets matched; its source port "
                "differs; its stream 1 matches too, less well\n");
}

// A sender that restarted is matched part by part: the receiver's second
// part against the sender's second, by their numbers and times.
TEST(CaptureRun, SenderStreamPartByPart) {
  temp_dir dir;
  std::vector<int> sent_first(30, 0), sent_then(20, 0), got_first(30, 25), got_then(20, 40);
  write_pcap(dir.file("sent.pcap"), link_ethernet,
             in_time_order({call(sent_first, 5004, 6004, 40000),
                            call(sent_then, 5004, 6004, 7, 2000)}));
  write_pcap(dir.file("in.pcap"), link_ethernet,
             in_time_order({call(got_first, 5004, 6004, 40000),
                            call(got_then, 5004, 6004, 7, 2000)}));
  for (const char* row : {"1", "2"}) {
    run_output r = capture({"--sender", dir.file("sent.pcap"), "--stream", row, dir.file("in.pcap")});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string want;
    for (int i = 0; i < (row[0] == '1' ? 30 : 20); ++i) want += row[0] == '1' ? "25\n" : "40\n";
    EXPECT_EQ(r.out, want) << row;
    EXPECT_EQ(r.err.find("the sender's stream"), std::string::npos) << r.err;
  }
}

// One file replayed twice by the same sender, 10 s apart: one numbering
// in two parts (the second starts 149 behind the first's last), told
// apart by the capture times.
TEST(CaptureRun, SenderStreamByItsTimes) {
  temp_dir dir;
  std::vector<int> sent(150, 0), got(150, 25);
  write_pcap(dir.file("sent.pcap"), link_ethernet,
             in_time_order({call(sent, 5004, 6004), call(sent, 5004, 6004, 1000, 10000)}));
  write_pcap(dir.file("in.pcap"), link_ethernet,
             in_time_order({call(got, 5004, 6004), call(got, 5004, 6004, 1000, 10000)}));
  run_output r = capture({"--sender", dir.file("sent.pcap"), "--stream", "2", dir.file("in.pcap")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, repeated_line("25", 150));
  EXPECT_NE(r.err.find(", 0 not seen sent, 0 before sent;"), std::string::npos) << r.err;
}

TEST(CaptureRun, RtpdumpIsToldByItsFirstLine) {
  temp_dir dir;
  std::string dump = "#!rtpplay1.0 10.0.0.2/6004\n";
  auto put16 = [&](unsigned v) { dump += char(v >> 8), dump += char(v & 255); };
  auto put32 = [&](uint32_t v) { put16(v >> 16), put16(v & 0xffff); };
  put32(1700000000), put32(0), put32(0x0a000002), put16(6004), put16(0);
  for (int i = 0; i < 4; ++i) {
    if (i == 2) continue;
    rtp_fields f;
    f.sequence = uint16_t(i);
    f.timestamp = uint32_t(160 * i);
    bytes b = rtp_bytes(f);
    put16(unsigned(b.size() + 8)), put16(unsigned(b.size())), put32(uint32_t(20 * i + 7 + i));
    dump.append(b.begin(), b.end());
  }
  write_file(dir.file("in.rtpdump"), dump);
  run_output r = capture({dir.file("in.rtpdump")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "0\n1\n-1\n3\n");
  // Cut inside the last packet: the whole ones before it stand.
  write_file(dir.file("cut.rtpdump"), dump.substr(0, dump.size() - 10));
  r = capture({dir.file("cut.rtpdump")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "0\n1\n");
  EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
            dir.file("cut.rtpdump") + ": cut short after 2 packets\n");
}

struct refusal_case {
  const char* name;
  std::function<void(temp_dir&)> make;  // writes in.pcap
  std::vector<std::string> args;        // "@" is in.pcap
  int status;
  std::string message;                  // "@" is in.pcap
};

std::string expand(std::string text, const temp_dir& dir) {
  for (size_t at; (at = text.find('@')) != std::string::npos;)
    text.replace(at, 1, dir.file("in.pcap"));
  return text;
}

std::vector<refusal_case> refusal_cases() {
  auto good = [](temp_dir& d) {
    write_pcap(d.file("in.pcap"), link_ethernet, pcmu_stream(kDelays));
  };
  return {
      {"Missing", [](temp_dir&) {}, {"@"}, 254, "unable to open @\n"},
      {"Directory", [](temp_dir& d) { mkdir(d.file("in.pcap").c_str(), 0700); }, {"@"}, 254,
       "unable to open @\n"},
      {"Empty", [](temp_dir& d) { write_file(d.file("in.pcap"), ""); }, {"@"}, 254,
       "unable to read @: truncated dump file; tried to read 4 file header bytes, only got 0\n"},
      {"NotACapture", [](temp_dir& d) { write_file(d.file("in.pcap"), "0\n1\n2\n-1\n"); }, {"@"},
       254, "unable to read @: unknown file format\n"},

      {"NoRtp",
       [](temp_dir& d) {
         write_pcap(d.file("in.pcap"), link_ethernet,
                    {{1, frame(link_ethernet, udp_ipv4({1, 2, 3, 4}, 53, 53))}});
       },
       {"@"}, 1, "no RTP stream in @ (1 frames, 0 RTCP, 1 other UDP, 0 fragments)\n"},
      {"OutputIsTheCapture", good, {"-o", "@", "@"}, 254,
       "unable to open @: it is the input file\n"},
      {"NoCapture", good, {}, 255, "no capture given\n"},
      {"TwoCaptures", good, {"@", "@"}, 255, "unexpected operand: @\n"},
      {"StreamAndSsrc", good, {"--stream", "1", "-S", "1", "@"}, 255,
       "--stream names one row: leave out -S and -P\n"},
      {"StreamZero", good, {"--stream", "0", "@"}, 255,
       "bad --stream: give a row of the list, from 1: 0\n"},
      {"StreamPastTheList", good, {"--stream", "3", "@"}, 1,
       "no RTP stream in @ is the one asked for; --list lists them\n"},
      {"BadSsrc", good, {"-S", "0x1ffffffff", "@"}, 255,
       "bad -S: give the SSRC in decimal or as 0x-hex: 0x1ffffffff\n"},
      {"BadPort", good, {"-P", "65536", "@"}, 255, "bad -P: give a UDP port, 0 to 65535: 65536\n"},
      {"BadRate", good, {"-r", "0", "@"}, 255, "bad -r: give the clock rate in Hz: 0\n"},
      {"BadBase", good, {"--base", "-3", "@"}, 255,
       "bad --base: give the delay in ms, 0 to 1999: -3\n"},
      // Every number is decimal; -S alone also takes 0x-hex.
      {"BaseWithAnExponent", good, {"--base", "1e1", "@"}, 255,
       "bad --base: give the delay in ms, 0 to 1999: 1e1\n"},
      {"PortInHexadecimal", good, {"-P", "0x138c", "@"}, 255,
       "bad -P: give a UDP port, 0 to 65535: 0x138c\n"},
      {"RateInHexadecimal", good, {"-r", "0x1f40", "@"}, 255,
       "bad -r: give the clock rate in Hz: 0x1f40\n"},
      {"SsrcWithTextAfter", good, {"-S", "0x11223344z", "@"}, 255,
       "bad -S: give the SSRC in decimal or as 0x-hex: 0x11223344z\n"},
  };
}

void PrintTo(const refusal_case& c, std::ostream* os) { *os << c.name; }

class CaptureRefusal : public testing::TestWithParam<refusal_case> {};

TEST_P(CaptureRefusal, SaysWhyInOneLine) {
  const refusal_case& c = GetParam();
  temp_dir dir;
  c.make(dir);
  std::vector<std::string> args;
  for (const std::string& a : c.args) args.push_back(expand(a, dir));
  run_output r = capture(args);
  EXPECT_EQ(r.status, c.status) << r.err;
  std::string first_line = r.err.substr(0, r.err.find('\n') + 1);
  EXPECT_EQ(first_line, expand(c.message, dir));
  if (c.status == 255) {
    EXPECT_NE(r.err.find("\nusage: jbmpattern-capture"), std::string::npos);
  }
  EXPECT_EQ(r.out, "");
  if (c.name == std::string("OutputIsTheCapture")) {
    EXPECT_NE(read_file(dir.file("in.pcap")), "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CaptureRefusal, testing::ValuesIn(refusal_cases()),
    [](const testing::TestParamInfo<refusal_case>& i) { return std::string(i.param.name); });

TEST(CaptureRun, HelpAndVersion) {
  run_output help = capture({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: jbmpattern-capture", 0), 0u);
  run_output version = capture({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("jbmpattern-capture ", 0), 0u);
}

// A leading zero is still decimal: --base 010 adds 10 ms, -P 06004 is
// port 6004, -r 016000 is 16 kHz.
TEST(CaptureRun, NumbersWithLeadingZerosAreDecimal) {
  temp_dir dir;
  write_pcap(dir.file("in.pcap"), link_ethernet, pcmu_stream(kDelays));
  auto profile = [&](std::vector<std::string> args) {
    args.push_back(dir.file("in.pcap"));
    run_output r = capture(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  };
  EXPECT_EQ(profile({"--base", "010"}), profile({"--base", "10"}));
  EXPECT_EQ(profile({"--base", "010"}), "10\n12\n-1\n11\n30\n-1\n-1\n10\n");
  EXPECT_EQ(profile({"-P", "06004"}), kProfile);
  EXPECT_EQ(profile({"-r", "016000"}), profile({"-r", "16000"}));
  EXPECT_NE(profile({"-r", "016000"}), kProfile);
}

// A stream whose packets step 3000 sequence numbers: 200 packets make a
// profile of 597,001 values, as a capture's file.
std::string stepping_capture() {
  temp_dir dir;
  std::vector<captured> frames;
  for (int i = 0; i < 200; ++i) {
    rtp_fields f;
    f.sequence = uint16_t(i * 3000);
    f.timestamp = uint32_t(160u * 3000u * uint32_t(i));
    frames.push_back({int64_t(i) * 60000000000LL + 30000000, frame(link_ethernet, udp_ipv4(rtp_bytes(f)))});
  }
  write_pcap(dir.file("in.pcap"), link_ethernet, frames);
  return read_file(dir.file("in.pcap"));
}

// The files of a run, as the bad-input tables pin them: the capture is
// prof.txt, the profile pat.txt.
const run_case kCaptureFileCases[] = {
    // The profile is opened, and so emptied, before the capture is read:
    // a run that ends while reading leaves no earlier profile behind.
    {"OutOfMemory", "", {"-o", "pat.txt", "prof.txt"}, kFailed, "",
     "unable to read prof.txt: out of memory\n", "",
     [](const temp_dir& d, run_options& o) {
       old_pattern(d, o);
       memory_above(1000000)(d, o);
     }, stepping_capture},
    {"OutputIsStandardError", "", {"-o", "pat.txt", "prof.txt"}, kFailed, "",
     "unable to open pat.txt: it is standard error\n",
     "unable to open pat.txt: it is standard error\n",
     [](const temp_dir& d, run_options& o) { o.stderr_file = d.file("pat.txt"); },
     stepping_capture},
    {"StandardOutputAppendsToTheCapture", "", {"prof.txt"}, kFailed, "",
     "unable to write standard output: it is the input file\n", std::nullopt,
     [](const temp_dir& d, run_options& o) {
       o.stdout_file = d.file("prof.txt");
       o.stdout_append = true;
     },
     stepping_capture},
    {"TerminatedWhileWriting", "", {"-o", "pat.txt", "prof.txt"}, 128 + SIGTERM, "",
     "interrupted: pat.txt emptied\n", "", signal_after("pat.txt", 300000, SIGTERM),
     stepping_capture},
    {"TerminatedWhileReading", "", {"-o", "pat.txt", "-"}, 128 + SIGTERM, "",
     "interrupted: pat.txt emptied\n", "",
     [](const temp_dir& d, run_options& o) {
       old_pattern(d, o);
       o.stdin_pipe = true;
       o.stdin_data = stepping_capture();
       o.stdin_pause_after = 5000;
       o.signal_in_pause = SIGTERM;
     },
     stepping_capture},
    // The list goes where -o says, with the same promises.
    {"ListToAFile", "", {"--list", "-o", "pat.txt", "prof.txt"}, 0, "", "",
     "stream,ssrc,source,destination,payload_type,packets,first_seq,last_seq,lost,duplicates,"
     "duration_s,part\n1,0x11223344,10.0.0.1:5004,10.0.0.2:6004,0,200,0,7176,596801,0,"
     "11940.000,1\n",
     old_pattern, stepping_capture},
    {"ListToAFileThatFills", "", {"--list", "-o", "/dev/full", "prof.txt"}, kFailed, "",
     "unable to write /dev/full\n", std::nullopt, nullptr, stepping_capture},
    {"ListIsTheCapture", "", {"--list", "-o", "prof.txt", "prof.txt"}, kFailed, "",
     "unable to open prof.txt: it is the input file\n", std::nullopt, nullptr,
     stepping_capture},
    {"FileSizeLimitReached", "", {"-o", "pat.txt", "prof.txt"}, kFailed, "",
     "unable to write pat.txt\n", "",
     [](const temp_dir&, run_options& o) { o.file_size_limit = 100000; }, stepping_capture},
};

class CaptureFiles : public testing::TestWithParam<run_case> {};

TEST_P(CaptureFiles, AreReportedAndLoseNothing) { expect_run(GetParam(), CAPTURE_BINARY); }

INSTANTIATE_TEST_SUITE_P(Cases, CaptureFiles, testing::ValuesIn(kCaptureFileCases),
                         case_name());

// A PCMU packet of SSRC `ssrc` between two ports, over Ethernet and IPv4.
captured rtp_frame(uint16_t sequence, uint32_t timestamp, int64_t time_ns,
                   uint32_t ssrc = 0x11223344, uint16_t from = 5004, uint16_t to = 6004) {
  rtp_fields f;
  f.ssrc = ssrc;
  f.sequence = sequence;
  f.timestamp = timestamp;
  return {time_ns, frame(link_ethernet, udp_ipv4(rtp_bytes(f), from, to))};
}

constexpr int64_t kStart = 1700000000LL * 1000000000;

// `count` packets from number `sequence` and timestamp `timestamp`, sent
// from `at_ms` on and arriving 30 ms later, but every fifth 5 ms later
// still.
void add_run(std::vector<captured>& frames, int count, uint16_t sequence, uint32_t timestamp,
             int64_t at_ms, uint32_t ssrc = 0x11223344, uint16_t from = 5004) {
  for (int i = 0; i < count; ++i)
    frames.push_back(rtp_frame(uint16_t(sequence + i), timestamp + 160 * uint32_t(i),
                               kStart + (at_ms + 20 * i + 30 + (i % 5 == 4 ? 5 : 0)) * 1000000,
                               ssrc, from));
}

// A sender that restarts both ways: its numbers and timestamps back to 0,
// then its timestamps jumping while its numbers run on.  Each part is a
// row of its own, with a profile of its own and no jump inside.
TEST(CaptureRun, RestartsSplitAStreamIntoParts) {
  temp_dir dir;
  std::vector<captured> frames;
  add_run(frames, 200, 40000, 1000000, 0);
  add_run(frames, 150, 0, 0, 5000);
  add_run(frames, 100, 150, 99999999, 8000);
  write_pcap(dir.file("in.pcap"), link_ethernet, frames);
  run_output list = capture({"--list", dir.file("in.pcap")});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out,
            "stream,ssrc,source,destination,payload_type,packets,first_seq,last_seq,lost,"
            "duplicates,duration_s,part\n"
            "1,0x11223344,10.0.0.1:5004,10.0.0.2:6004,0,200,40000,40199,0,0,3.985,1\n"
            "2,0x11223344,10.0.0.1:5004,10.0.0.2:6004,0,150,0,149,0,0,2.985,2\n"
            "3,0x11223344,10.0.0.1:5004,10.0.0.2:6004,0,100,150,249,0,0,1.985,3\n");
  run_output second = capture({"--stream", "2", dir.file("in.pcap")});
  ASSERT_EQ(second.status, 0) << second.err;
  std::string expected;
  for (int i = 0; i < 150; ++i) expected += i % 5 == 4 ? "5\n" : "0\n";
  EXPECT_EQ(second.out, expected);
  EXPECT_NE(second.err.find("; restarted 2 times; jbmpattern -L 150 takes it whole\n"),
            std::string::npos)
      << second.err;
  // Without a choice, the part with the most packets.
  run_output most = capture({dir.file("in.pcap")});
  EXPECT_EQ(most.out.size(), 200 * 2u);
  EXPECT_EQ(most.err.rfind(dir.file("in.pcap") + " holds 3 RTP streams; taking stream 1", 0), 0u)
      << most.err;
}

// One SSRC on two port pairs (a call through a relay, then direct): each is
// reachable, -S with -P names one, and a choice that matches several says
// which others it matched.  Of rows with as many packets, the first is
// taken.
TEST(CaptureRun, OneSsrcOnTwoPortPairs) {
  temp_dir dir;
  std::vector<captured> frames;
  add_run(frames, 10, 100, 0, 0, 0x11223344, 5004);
  add_run(frames, 10, 110, 1600, 200, 0x11223344, 5008);
  add_run(frames, 10, 7, 0, 0, 0x55, 5010);
  std::stable_sort(frames.begin(), frames.end(),
                   [](const captured& a, const captured& b) { return a.time_ns < b.time_ns; });
  write_pcap(dir.file("in.pcap"), link_ethernet, frames);
  run_output by_ssrc = capture({"-S", "0x11223344", dir.file("in.pcap")});
  ASSERT_EQ(by_ssrc.status, 0) << by_ssrc.err;
  EXPECT_EQ(by_ssrc.err.rfind("streams 3 of " + dir.file("in.pcap") +
                                  " match too; taking stream 1 (0x11223344)",
                              0),
            0u)
      << by_ssrc.err;
  run_output both = capture({"-S", "0x11223344", "-P", "5008", dir.file("in.pcap")});
  ASSERT_EQ(both.status, 0) << both.err;
  EXPECT_EQ(both.err.find("match too"), std::string::npos) << both.err;
  EXPECT_NE(both.err.find("10.0.0.1:5008 -> 10.0.0.2:6004"), std::string::npos) << both.err;
  run_output none = capture({"-S", "0x55", "-P", "5008", dir.file("in.pcap")});
  EXPECT_EQ(none.status, 1);
  // Ties: three rows of 10 packets; without a choice the first is taken.
  run_output tie = capture({dir.file("in.pcap")});
  EXPECT_EQ(tie.err.rfind(dir.file("in.pcap") + " holds 3 RTP streams; taking stream 1", 0), 0u)
      << tie.err;
  run_output row = capture({"--stream", "2", dir.file("in.pcap")});
  EXPECT_NE(row.err.find("10.0.0.1:5010"), std::string::npos) << row.err;
}

// RTCP's feedback and extended reports beside a stream: counted as RTCP,
// never streams of their own.
TEST(CaptureRun, RtcpOfEveryTypeIsNoStream) {
  temp_dir dir;
  std::vector<captured> frames = pcmu_stream({30, 30, 30});
  for (uint8_t type : {200, 201, 205, 206, 207, 208, 209}) {
    bytes rtcp = {0x81, type, 0, 2, 0x11, 0x22, 0x33, 0x44, 0xaa, 0xbb, 0xcc, uint8_t(type)};
    frames.push_back(
        {frames.back().time_ns + 1, frame(link_ethernet, udp_ipv4(rtcp, 5004, 6004))});
  }
  write_pcap(dir.file("in.pcap"), link_ethernet, frames);
  run_output list = capture({"--list", dir.file("in.pcap")});
  EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 2) << list.out;
  run_output only = capture({"-S", "1", dir.file("in.pcap")});
  EXPECT_EQ(only.err, "no RTP stream in " + dir.file("in.pcap") +
                          " is the one asked for; --list lists them\n");
  // No RTP at all: the RTCP is counted.
  temp_dir none;
  std::vector<captured> rtcp_only(frames.begin() + 3, frames.end());
  write_pcap(none.file("in.pcap"), link_ethernet, rtcp_only);
  run_output counted = capture({none.file("in.pcap")});
  EXPECT_EQ(counted.err, "no RTP stream in " + none.file("in.pcap") +
                             " (7 frames, 7 RTCP, 0 other UDP, 0 fragments)\n");
}

// A capture of headers (tcpdump -s 54): the profile is the whole
// capture's, and the summary counts the packets with headers only, also
// those whose CSRCs and header extension were cut.
TEST(CaptureRun, HeadersOnly) {
  temp_dir dir;
  std::vector<captured> frames;
  for (size_t i = 0; i < kDelays.size(); ++i) {
    if (kDelays[i] < 0) continue;
    rtp_fields f;
    f.sequence = uint16_t(1000 + i);
    f.timestamp = uint32_t(160 * i);
    if (i % 2 == 1) f.csrcs = 2, f.extension_words = 4;
    frames.push_back({kStart + int64_t(i) * 20000000 + kDelays[i] * 1000000,
                      frame(link_ethernet, udp_ipv4(rtp_bytes(f)))});
  }
  std::stable_sort(frames.begin(), frames.end(),
                   [](const captured& a, const captured& b) { return a.time_ns < b.time_ns; });
  write_pcap(dir.file("whole.pcap"), link_ethernet, frames);
  for (captured& c : frames) {
    c.wire_length = uint32_t(c.data.size());
    c.data.resize(14 + 20 + 8 + 12);
  }
  write_pcap(dir.file("cut.pcap"), link_ethernet, frames);
  run_output whole = capture({dir.file("whole.pcap")});
  run_output cut = capture({dir.file("cut.pcap")});
  ASSERT_EQ(whole.status, 0) << whole.err;
  ASSERT_EQ(cut.status, 0) << cut.err;
  EXPECT_EQ(cut.out, kProfile);
  EXPECT_EQ(cut.out, whole.out);
  std::string end = "; jbmpattern -L 8 takes it whole\n";
  ASSERT_GT(whole.err.size(), end.size());
  EXPECT_EQ(cut.err, whole.err.substr(0, whole.err.size() - end.size()) + "; 5 headers only" + end);
}

// A capture cut inside its last record: the packets before it make the
// profile, with a warning.
TEST(CaptureRun, CutLastRecordIsAWarning) {
  temp_dir dir;
  write_pcap(dir.file("in.pcap"), link_ethernet, pcmu_stream(kDelays));
  std::string c = read_file(dir.file("in.pcap"));
  write_file(dir.file("in.pcap"), c.substr(0, c.size() - 50));
  run_output r = capture({dir.file("in.pcap")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "0\n2\n-1\n1\n20\n");
  EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
            dir.file("in.pcap") + ": cut short after 4 packets\n");
}

// pcapng times past 2^63 ns: the delays are the same as anywhere; a time
// that lies over 292 years from the first packet's is refused.
TEST(CaptureRun, PcapngTimesPast63Bits) {
  temp_dir dir;
  std::vector<captured> frames = pcmu_stream(kDelays);
  for (captured& c : frames) {
    c.time_ns -= kStart;
    c.pcapng_units = uint64_t(1) << 63;
  }
  write_pcapng(dir.file("in.pcapng"), link_ethernet, frames, 9);
  run_output r = capture({dir.file("in.pcapng")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kProfile);
  EXPECT_NE(r.err.find("0 reordered"), std::string::npos) << r.err;
  frames[0].pcapng_units = 0;
  write_pcapng(dir.file("both.pcapng"), link_ethernet, frames, 9);
  run_output refused = capture({dir.file("both.pcapng")});
  EXPECT_EQ(refused.status, 254);
  EXPECT_EQ(refused.err, "unable to read " + dir.file("both.pcapng") +
                             ": the time of frame 2 lies too far from the first packet's\n");
}

}  // namespace
