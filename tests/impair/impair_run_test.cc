// jbmpattern-impair as a user runs it, on captures the tests write: a
// clean capture through a profile, then back with jbmpattern-capture
// --sender, which must give the profile's lines exactly; other streams
// kept and left out; rtpdump in and out; the refusals; a signal and a size
// limit while writing.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "rtp/rtp_packet.h"
#include "rtp/test_captures.h"
#include "support/case_name.h"
#include "support/run_cases.h"
#include "support/test_files.h"

namespace {

// Runs the two programs on captures and profiles written into a scratch folder, then compares
// status, standard error and output files with what the profile predicts. A profile is a vector of
// delays in ms, -1 for a loss, that lines_of turns into the text the program reads. A test writes
// the capture and the profile, makes a second capture from them, and in the round trips reads that
// back against the first, with given_back working out the expected text. Tests share no files:
// each makes its own temp_dir. The helpers depend on no clock or random source, so a failure
// repeats.
run_output impair(const std::vector<std::string>& args, const run_options& o = {}) {
  return run_program(IMPAIR_BINARY, args, o);
}
run_output capture(const std::vector<std::string>& args, const run_options& o = {}) {
  return run_program(CAPTURE_BINARY, args, o);
}

// One value a line, the last one ended too, and nothing for no values. Profile files and the
// expected output of the read back have this same form, so one helper serves both and results
// compare as plain text.
std::string lines_of(const std::vector<int>& values) {
  std::string text;
  for (int v : values) text += std::to_string(v) + "\n";
  return text;
}

// What jbmpattern-capture --sender gives back: a line for every number from
// the first received to the last; the profile's line where the clean
// capture holds the number (`clean[i]` 0), -1 where it lacks it (-1) or
// the line drops it.  Numbers count from the clean capture's lowest.
std::string given_back(const std::vector<int>& clean, const std::vector<int>& profile,
                       size_t shift) {
  // The shift belongs to the first packet the clean capture really holds, so missing numbers at
  // its start use up no profile lines. If nothing is held, lowest reaches the size and every value
  // below becomes -1.
  size_t lowest = 0;
  while (lowest < clean.size() && clean[lowest] < 0) ++lowest;
  std::vector<int> values;
  for (size_t i = 0; i < clean.size(); ++i)
    values.push_back(i < lowest || clean[i] < 0 ? -1
                                               : profile[(shift + i - lowest) % profile.size()]);
  // Losses at either end cannot show in the received capture, so they are cut here, while those in
  // the middle stay as -1. If all values are losses, first stops at the size, the second loop does
  // not run and the text is empty.
  size_t first = 0, last = values.size();
  while (first < last && values[first] < 0) ++first;
  while (last > first && values[last - 1] < 0) --last;
  return lines_of(std::vector<int>(values.begin() + long(first), values.begin() + long(last)));
}

// The same n and seed give the same profile each time, which lets a test call this again for the
// expected values instead of keeping the vector. The unsigned arithmetic wraps by definition, so
// it is also the same on platforms with a 32-bit unsigned.
std::vector<int> profile_of(size_t n, unsigned seed) {
  std::vector<int> p;
  unsigned x = seed;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    // The kind comes from the upper bits because the low bits of a generator of this type repeat
    // after a short period. Of 40 kinds, one is a run of losses, one a single loss, one a spike,
    // and the rest ordinary delays.
    unsigned kind = (x >> 16) % 40;
    if (kind == 0) {  // a run of losses
      for (int k = 0; k < 4 && p.size() < n; ++k) p.push_back(-1);
      continue;
    }
    if (kind == 1) {
      p.push_back(-1);
    } else if (kind == 2) {  // a spike: the next packets overtake it
      // 400 to 699 ms, against 20 to 49 ms for ordinary packets: with a packet every 20 ms, many
      // later ones arrive first, so the round trip also covers reordering.
      p.push_back(400 + int(x % 300));
    } else {
      p.push_back(20 + int((x >> 8) % 30));
    }
  }
  // A run of losses adds up to four values in one pass of the loop, so p can end up longer than n.
  // It is never shorter, as a pass adds nothing only when p is already full; this only cuts.
  p.resize(n);
  return p;
}

struct trip_case {
  const char* name;
  int link;
  std::vector<int> clean;    ///< 0: the clean capture holds the number; -1: it lacks it
  std::vector<int> profile;
  size_t shift;
  uint16_t first_sequence;
  // At 160 a packet, a start of 0xffff0000 leaves room for 65536 and wraps at packet 410; a first
  // sequence number of 65400 wraps at packet 136. The case that uses both therefore needs more
  // than 410 packets.
  uint32_t first_timestamp;
};

// googletest finds this by the type's namespace and prints the name in failures, in place of the
// bytes of the struct.
void PrintTo(const trip_case& c, std::ostream* os) { *os << c.name; }

class RoundTrip : public testing::TestWithParam<trip_case> {};

// Through the profile and back: the profile's lines, exactly.
TEST_P(RoundTrip, CaptureGivesTheProfileBack) {
  const trip_case& c = GetParam();
  temp_dir dir;
  write_pcap(dir.file("sent.pcap"), c.link,
             pcmu_stream(c.clean, c.first_sequence, c.first_timestamp, c.link));
  write_file(dir.file("prof.txt"), lines_of(c.profile));
  run_output made = impair({"-i", dir.file("prof.txt"), "-s", std::to_string(c.shift), "-o",
                            dir.file("received.pcap"), dir.file("sent.pcap")});
  ASSERT_EQ(made.status, 0) << made.err;
  // Strictly more: 600 numbers on 600 lines use the profile up without wrapping. The size also
  // counts missing numbers at the start, which take no line; the case that has them wraps either
  // way, as 5 + 198 is still above 200.
  bool wraps = c.shift + c.clean.size() > c.profile.size();
  EXPECT_EQ(made.err.find(", wrapped") != std::string::npos, wraps) << made.err;
  run_output back = capture({"--sender", dir.file("sent.pcap"), dir.file("received.pcap")});
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(back.out, given_back(c.clean, c.profile, c.shift));
  // Each received packet must be matched to a sent one, and none may arrive earlier than it was
  // sent; equal delays alone would not show unmatched packets.
  EXPECT_NE(back.err.find(", 0 not seen sent, 0 before sent;"), std::string::npos) << back.err;
}

std::vector<int> clean_of(size_t n, size_t gap_every = 0) {
  std::vector<int> clean(n, 0);
  // A gap_every of 0 means no gaps and ends the loop before the remainder could divide by zero.
  // With 7, the indexes 6, 13, 20 and so on are missing.
  for (size_t i = 0; gap_every && i < n; ++i)
    if (i % gap_every == gap_every - 1) clean[i] = -1;
  return clean;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RoundTrip,
    testing::Values(
        trip_case{"Ethernet", link_ethernet, clean_of(600), profile_of(600, 1), 0, 1000, 0},
        trip_case{"LinuxCooked", link_sll, clean_of(300), profile_of(300, 2), 0, 7, 0},
        trip_case{"LinuxCookedTwo", link_sll2, clean_of(300), profile_of(300, 3), 0, 7, 0},
        trip_case{"RawIp", link_raw_dlt, clean_of(300), profile_of(300, 4), 0, 7, 0},
        trip_case{"BsdLoopback", link_null, clean_of(300), profile_of(300, 5), 0, 7, 0},
        // Both numbers wrap inside the stream.
        trip_case{"SequenceAndTimestampWrap", link_ethernet, clean_of(500), profile_of(500, 6), 0,
                  65400, 0xffff0000u},
        trip_case{"ProfileShorterWraps", link_ethernet, clean_of(700), profile_of(250, 7), 0,
                  100, 0},
        trip_case{"ProfileLonger", link_ethernet, clean_of(200), profile_of(900, 8), 0, 100, 0},
        trip_case{"Shifted", link_ethernet, clean_of(400), profile_of(500, 9), 333, 100, 0},
        trip_case{"CleanCaptureWithGaps", link_ethernet, clean_of(400, 7), profile_of(400, 10),
                  0, 100, 0},
        trip_case{"CleanCaptureLacksItsFirst", link_ethernet,
                  [] {
                    std::vector<int> c = clean_of(200);
                    c[0] = c[1] = -1;
                    return c;
                  }(),
                  profile_of(200, 11), 5, 100, 0}),
    case_name());

// A clean capture sent at regular times, read back alone: the profile's
// delays above their smallest, plus --base.
TEST(Impair, ReadBackAloneGivesTheDelaysAboveTheSmallest) {
  temp_dir dir;
  std::vector<int> profile = profile_of(400, 12);
  write_pcap(dir.file("sent.pcap"), link_ethernet, pcmu_stream(clean_of(400)));
  write_file(dir.file("prof.txt"), lines_of(profile));
  ASSERT_EQ(impair({"-i", dir.file("prof.txt"), "-o", dir.file("got.pcap"), dir.file("sent.pcap")})
                .status,
            0);
  // Without --sender the send times are unknown, so only differences between delays can be
  // recovered. With a smallest delay of 20 and a base of 40, a delay of 35 comes back as 55.
  run_output back = capture({"--base", "40", dir.file("got.pcap")});
  ASSERT_EQ(back.status, 0) << back.err;
  // Starts above the 699 that profile_of can give at most, so the first packet that is not lost
  // replaces it.
  int smallest = 2000;
  for (int v : profile)
    if (v >= 0) smallest = std::min(smallest, v);
  std::vector<int> want;
  for (int v : profile) want.push_back(v < 0 ? -1 : v - smallest + 40);
  while (!want.empty() && want.back() < 0) want.pop_back();
  // Trailing losses are already gone, so first stops at a received packet, or at 0 when nothing is
  // left, and the range below is valid in both cases.
  size_t first = 0;
  while (first < want.size() && want[first] < 0) ++first;
  EXPECT_EQ(back.out, lines_of(std::vector<int>(want.begin() + long(first), want.end())));
}

// Two streams: the other keeps its frames and times, or is left out.
TEST(Impair, OtherStreamsKeptOrLeftOut) {
  temp_dir dir;
  std::vector<captured> frames = pcmu_stream(clean_of(200));
  rtp_fields other;
  other.ssrc = 0x55667788;
  for (int i = 0; i < 60; ++i) {
    other.sequence = uint16_t(i);
    other.timestamp = uint32_t(160 * i);
    frames.push_back({1700000000LL * 1000000000 + i * 20000000LL + 3000000,
                      frame(link_ethernet, udp_ipv4(rtp_bytes(other), 7000, 7002))});
  }
  // The second stream was appended after the whole of the first; sorting by time interleaves them
  // as a real capture would. Frames with equal times keep their order.
  std::stable_sort(frames.begin(), frames.end(),
                   [](const captured& a, const captured& b) { return a.time_ns < b.time_ns; });
  write_pcap(dir.file("sent.pcap"), link_ethernet, frames);
  write_file(dir.file("prof.txt"), lines_of(profile_of(200, 13)));
  // Both passes write the same got.pcap. As keep comes first, the drop pass also shows that
  // nothing of the earlier output remains.
  for (const char* others : {"keep", "drop"}) {
    SCOPED_TRACE(others);
    run_output made = impair({"-i", dir.file("prof.txt"), "-S", "0x11223344", "--others", others,
                              "-o", dir.file("got.pcap"), dir.file("sent.pcap")});
    ASSERT_EQ(made.status, 0) << made.err;
    run_output list = capture({"--list", dir.file("got.pcap")});
    bool kept = std::string(others) == "keep";
    // 60 packets numbered 0 to 59 span 59 intervals of 20 ms, hence 1.180 s.
    EXPECT_EQ(list.out.find("0x55667788,10.0.0.1:7000,10.0.0.2:7002,0,60,0,59,0,0,1.180,1") !=
                  std::string::npos,
              kept)
        << list.out;
    // Its profile is as it was: 3 ms after each send.
    run_output alone = capture({"-S", "0x55667788", dir.file("got.pcap")});
    // When the stream has been left out, asking for it must fail, not give an empty profile with
    // status 0.
    EXPECT_EQ(alone.status, kept ? 0 : 1);
    if (kept) {
      // A delay that is the same for every packet is itself the smallest, so each line is 0. Any
      // change to a single kept time would show here.
      EXPECT_EQ(alone.out, lines_of(std::vector<int>(60, 0)));
    }
  }
}

// rtpdump in, rtpdump out, to the ms it holds.
TEST(Impair, RtpdumpInRtpdumpOut) {
  temp_dir dir;
  const int64_t start = 1700000000LL * 1000000000;
  std::vector<captured> frames;
  for (int i = 0; i < 300; ++i) {
    rtp_fields f;
    f.sequence = uint16_t(500 + i);
    f.timestamp = uint32_t(160 * i);
    // rtpdump holds the RTP packet without link, IP or UDP headers, so the frames are bare RTP
    // bytes here.
    frames.push_back({start + i * 20000000LL, rtp_bytes(f)});
  }
  write_rtpdump(dir.file("sent.rtpdump"), frames, start);
  std::vector<int> profile = profile_of(300, 14);
  write_file(dir.file("prof.txt"), lines_of(profile));
  run_output made = impair({"-i", dir.file("prof.txt"), "-o", dir.file("got.rtpdump"),
                            dir.file("sent.rtpdump")});
  ASSERT_EQ(made.status, 0) << made.err;
  // Searching backwards from position 0 can match only at the very start, so this checks a prefix.
  EXPECT_EQ(read_file(dir.file("got.rtpdump")).rfind("#!rtpplay1.0 10.0.0.2/6004\n", 0), 0u);
  run_output back = capture({"--sender", dir.file("sent.rtpdump"), dir.file("got.rtpdump")});
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(back.out, given_back(clean_of(300), profile, 0));
}

// pcapng in, pcap out with its times to the ns; a microsecond pcap stays
// one.
TEST(Impair, FormsOfTheOutput) {
  temp_dir dir;
  std::vector<captured> frames = pcmu_stream(clean_of(100));
  for (captured& f : frames) f.time_ns += 123;  // ns only pcapng and nanosecond pcap hold
  write_pcapng(dir.file("sent.pcapng"), link_ethernet, frames, 9);
  write_file(dir.file("prof.txt"), lines_of(profile_of(100, 15)));
  run_output made = impair({"-i", dir.file("prof.txt"), "-o", dir.file("got.pcap"),
                            dir.file("sent.pcapng")});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_NE(made.err.find("; pcapng written as pcap\n"), std::string::npos) << made.err;
  std::string got = read_file(dir.file("got.pcap"));
  // The pcap file header is 24 bytes; stopping here keeps the copy below from reading past a short
  // file.
  ASSERT_GE(got.size(), 24u);
  uint32_t magic;
  memcpy(&magic, got.data(), 4);
  // The magic number of a pcap with nanosecond times, compared in the byte order of the machine. A
  // microsecond file would lose the 123 ns added above.
  EXPECT_EQ(magic, 0xa1b23c4du);
  run_output back = capture({"--sender", dir.file("sent.pcapng"), dir.file("got.pcap")});
  EXPECT_EQ(back.out, given_back(clean_of(100), profile_of(100, 15), 0));

  write_pcap(dir.file("micro.pcap"), link_sll, pcmu_stream(clean_of(100), 1000, 0, link_sll),
             false);
  ASSERT_EQ(impair({"-i", dir.file("prof.txt"), "-o", dir.file("got-micro.pcap"),
                    dir.file("micro.pcap")})
                .status,
            0);
  got = read_file(dir.file("got-micro.pcap"));
  memcpy(&magic, got.data(), 4);
  // The magic number of a microsecond pcap: the output follows the form of its input and is not
  // raised to nanoseconds.
  EXPECT_EQ(magic, 0xa1b2c3d4u);
  uint32_t link;
  // The link type is the last field of the file header, at offset 20. It must be carried over, or
  // readers would parse the frames with the wrong link header.
  memcpy(&link, got.data() + 20, 4);
  EXPECT_EQ(link, uint32_t(link_sll));
}

struct impair_refusal {
  const char* name;
  std::vector<std::string> args;  // "@" is the scratch folder
  // In the rows, kInvalid goes with a bad command line, kStopped with a profile's content or a
  // stream that is not there, and kFailed with files that cannot be opened, read or used as
  // output.
  int status;
  std::string first_line;          // of standard error; "@" likewise
};

void PrintTo(const impair_refusal& c, std::ostream* os) { *os << c.name; }

std::string at_dir(std::string text, const temp_dir& dir) {
  // The search starts over after each replacement, so several marks in one text are all replaced.
  // This relies on the folder's path holding no "@" itself.
  for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, dir.path);
  return text;
}

class ImpairRefusal : public testing::TestWithParam<impair_refusal> {};

TEST_P(ImpairRefusal, SaysWhyAndWritesNothing) {
  const impair_refusal& c = GetParam();
  temp_dir dir;
  write_pcap(dir.file("sent.pcap"), link_ethernet, pcmu_stream(clean_of(20)));
  write_file(dir.file("prof.txt"), "20\n-1\n");
  write_file(dir.file("bad.txt"), "20\n2000\n");
  write_file(dir.file("empty.txt"), "");
  write_file(dir.file("out.pcap"), "old");
  std::vector<std::string> args;
  for (const std::string& a : c.args) args.push_back(at_dir(a, dir));
  run_options o;
  // Running inside the folder lets the rows use bare names, which the messages then repeat as
  // given.
  o.cwd = dir.path;
  run_output got = impair(args, o);
  EXPECT_EQ(got.status, c.status) << got.err;
  // Only the first line is compared, so a row need not spell out what follows it. If there is no
  // line end, find gives npos, adding 1 makes it 0, and the empty text fails the comparison.
  EXPECT_EQ(got.err.substr(0, got.err.find('\n') + 1), at_dir(c.first_line, dir) + "\n");
  // More than the 24-byte header must remain: the row that names the capture as its own output
  // would otherwise leave it emptied.
  EXPECT_EQ(read_file(dir.file("sent.pcap")).size() > 24, true);
  EXPECT_EQ(read_file(dir.file("prof.txt")), "20\n-1\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImpairRefusal,
    testing::Values(
        impair_refusal{"NoProfile", {"sent.pcap"}, kInvalid, "no profile: give one with -i"},
        impair_refusal{"NoCapture", {"-i", "prof.txt"}, kInvalid, "no capture given"},
        impair_refusal{"TwoCaptures", {"-i", "prof.txt", "sent.pcap", "x"}, kInvalid,
                       "unexpected operand: x"},
        impair_refusal{"BadShift", {"-i", "prof.txt", "-s", "-1", "sent.pcap"}, kInvalid,
                       "bad -s: give the profile line of the first packet, from 0: -1"},
        impair_refusal{"BadOthers", {"-i", "prof.txt", "--others", "some", "sent.pcap"},
                       kInvalid, "bad --others: give keep or drop: some"},
        impair_refusal{"StreamWithSsrc", {"-i", "prof.txt", "--stream", "1", "-S", "7",
                                          "sent.pcap"},
                       kInvalid, "--stream names one row: leave out -S and -P"},
        impair_refusal{"NoSuchStream", {"-i", "prof.txt", "-S", "7", "-o", "out.pcap",
                                        "sent.pcap"},
                       kStopped,
                       "no RTP stream in sent.pcap is the one asked for; jbmpattern-capture "
                       "--list lists them"},
        impair_refusal{"ValueOutOfRange", {"-i", "bad.txt", "-o", "out.pcap", "sent.pcap"},
                       kStopped, "value in line 2 out of range - aborting"},
        impair_refusal{"EmptyProfile", {"-i", "empty.txt", "-o", "out.pcap", "sent.pcap"},
                       kStopped, "no value in empty.txt: a profile holds one a line"},
        impair_refusal{"OutputIsTheCapture", {"-i", "prof.txt", "-o", "sent.pcap", "sent.pcap"},
                       kFailed, "unable to open sent.pcap: it is the input file"},
        impair_refusal{"OutputIsTheProfile", {"-i", "prof.txt", "-o", "prof.txt", "sent.pcap"},
                       kFailed, "unable to open prof.txt: it is the input file"},
        impair_refusal{"CaptureIsNotACapture", {"-i", "prof.txt", "-o", "out.pcap", "prof.txt"},
                       kFailed, "unable to read prof.txt: unknown file format"},
        impair_refusal{"MissingCapture", {"-i", "prof.txt", "missing.pcap"}, kFailed,
                       "unable to open missing.pcap"}),
    case_name());

// The output of a run that fails is emptied, even one that ends after
// writing began.
TEST(Impair, OutputOfAFailedRunIsEmpty) {
  temp_dir dir;
  write_pcap(dir.file("sent.pcap"), link_ethernet, pcmu_stream(clean_of(20)));
  // The old content tells an emptied file from one the run never touched.
  write_file(dir.file("out.pcap"), "old");
  write_file(dir.file("bad.txt"), "20\n2000\n");
  run_output got = impair({"-i", dir.file("bad.txt"), "-o", dir.file("out.pcap"),
                           dir.file("sent.pcap")});
  EXPECT_EQ(got.status, kStopped);
  EXPECT_EQ(read_file(dir.file("out.pcap")), "");
}

// A capture is read twice: a pipe cannot be.
TEST(Impair, CaptureFromAPipeIsRefused) {
  temp_dir dir;
  write_pcap(dir.file("sent.pcap"), link_ethernet, pcmu_stream(clean_of(20)));
  write_file(dir.file("prof.txt"), "20\n");
  run_options o;
  o.stdin_pipe = true;
  o.stdin_data = read_file(dir.file("sent.pcap"));
  // "-" stands for standard input. The data is a whole, valid capture and the profile is good, so
  // the pipe is the only reason left to refuse.
  run_output got = impair({"-i", dir.file("prof.txt"), "-o", dir.file("out.pcap"), "-"}, o);
  EXPECT_EQ(got.status, kFailed);
  EXPECT_EQ(got.err,
            "unable to read standard input: it is read twice, so it must be a file, not a pipe\n");
}

// Stopped or limited while writing: the output is emptied.
TEST(Impair, SignalAndSizeLimitWhileWriting) {
  temp_dir dir;
  // Enough packets for the output to pass both the 200000 bytes that trigger the signal and the
  // lower size limit; with a short stream the run would simply finish.
  write_pcap(dir.file("sent.pcap"), link_ethernet, pcmu_stream(clean_of(5000)));
  write_file(dir.file("prof.txt"), lines_of(profile_of(5000, 16)));
  run_options o;
  o.cwd = dir.path;
  signal_after("out.pcap", 200000, SIGTERM)(dir, o);
  run_output stopped = impair({"-i", "prof.txt", "-o", "out.pcap", "sent.pcap"}, o);
  // The usual shell form for a run ended by a signal: 128 plus its number, so 143 for SIGTERM.
  EXPECT_EQ(stopped.status, 128 + SIGTERM);
  EXPECT_EQ(stopped.err, "interrupted: out.pcap emptied\n");
  EXPECT_EQ(read_file(dir.file("out.pcap")), "");
  // Fresh options, so that the signal set up for the first run does not also stop this one.
  run_options limited;
  limited.cwd = dir.path;
  limited.file_size_limit = 100000;
  run_output full = impair({"-i", "prof.txt", "-o", "out.pcap", "sent.pcap"}, limited);
  EXPECT_EQ(full.status, kFailed);
  EXPECT_EQ(full.err, "unable to write out.pcap\n");
  EXPECT_EQ(read_file(dir.file("out.pcap")), "");
}

// The frames of one arrival leave in the order they were read, and no
// frame of the output is earlier than the one before it.
TEST(Impair, OutputInArrivalOrder) {
  temp_dir dir;
  write_pcap(dir.file("sent.pcap"), link_ethernet, pcmu_stream(clean_of(300)));
  // Packets 0 and 1 arrive together, with packet 3 (60 ms); every fifth
  // one from 10 on 40 ms late, with the packet two later.
  std::vector<int> profile(300, 0);
  // Packet 2 has no delay and arrives at 40 ms, ahead of the three that share 60 ms, so the output
  // starts with 1002.
  profile[0] = 60;
  profile[1] = 40;
  // Packet 10, sent at 200 ms, arrives at 240 together with packet 12, while 11 arrives at 220.
  // The order is 11, 10, 12: of the two at 240, packet 10 was read first.
  for (size_t i = 10; i < profile.size(); i += 5) profile[i] = 40;
  write_file(dir.file("prof.txt"), lines_of(profile));
  ASSERT_EQ(impair({"-i", dir.file("prof.txt"), "-o", dir.file("got.pcap"), dir.file("sent.pcap")})
                .status,
            0);
  std::string got = read_file(dir.file("got.pcap"));
  int64_t last = 0;
  std::vector<int> numbers;
  // Records follow the 24-byte file header, each a 16-byte header and then its captured bytes. The
  // condition makes sure a whole record header is left to read.
  for (size_t at = 24; at + 16 <= got.size();) {
    uint32_t sec, nsec, captured;
    memcpy(&sec, got.data() + at, 4);
    memcpy(&nsec, got.data() + at + 4, 4);
    memcpy(&captured, got.data() + at + 8, 4);
    // Widened before multiplying, as seconds times 1000000000 does not fit in 32 bits. The second
    // field counts nanoseconds in this form of pcap.
    int64_t t = int64_t(sec) * 1000000000 + nsec;
    EXPECT_GE(t, last);
    last = t;
    // The RTP sequence number: after Ethernet (14), IPv4 (20) and UDP (8).
    const uint8_t* rtp = reinterpret_cast<const uint8_t*>(got.data()) + at + 16 + 42;
    // RTP numbers are big-endian, so the bytes are joined by hand whatever the machine's order: 3
    // and 232 give 1000.
    numbers.push_back(rtp[2] << 8 | rtp[3]);
    at += 16 + captured;
  }
  // No profile line is a loss, so all 300 packets must come out. Stopping here also keeps the
  // slices below inside the vector.
  ASSERT_EQ(numbers.size(), 300u);
  // Of one arrival, the first read leaves first.
  EXPECT_EQ(std::vector<int>(numbers.begin(), numbers.begin() + 5),
            (std::vector<int>{1002, 1000, 1001, 1003, 1004}));
  EXPECT_EQ(std::vector<int>(numbers.begin() + 10, numbers.begin() + 14),
            (std::vector<int>{1011, 1010, 1012, 1013}));
}

}  // namespace
