#include "rtp/rtp_stream.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// A PCMU packet of stream 1 (20 ms, 160 timestamp units), sent at
// `index` * 20 ms and arriving `delay_us` later.
struct sent_packet {
  int64_t index;
  int64_t delay_us;
};

struct stream_case {
  const char* name;
  uint16_t first_sequence;
  uint32_t first_timestamp;
  std::vector<sent_packet> arrivals;  // in the order of arrival
  std::vector<int32_t> profile;
  uint64_t lost, duplicates, reordered;
};

class StreamProfile : public testing::TestWithParam<stream_case> {};

TEST_P(StreamProfile, OneValuePerSequenceNumber) {
  const stream_case& c = GetParam();
  stream_table table;
  for (const sent_packet& a : c.arrivals) {
    rtp_packet p;
    p.ssrc = 1;
    p.sequence = uint16_t(c.first_sequence + a.index);
    p.timestamp = uint32_t(c.first_timestamp + 160 * a.index);
    add_packet(table, p, a.index * 20000000 + a.delay_us * 1000);
  }
  ASSERT_EQ(table.streams.size(), 1u);
  stream_counts counts = sort_and_count(table.streams[0]);
  EXPECT_EQ(counts.lost, c.lost);
  EXPECT_EQ(counts.duplicates, c.duplicates);
  EXPECT_EQ(counts.reordered, c.reordered);
  profile_settings settings;
  settings.clock_rate = 8000;
  settings.base_ms = 0;
  EXPECT_EQ(make_profile(table.streams[0], settings).values, c.profile);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StreamProfile,
    testing::Values(
        stream_case{"InOrder", 1, 0, {{0, 30000}, {1, 32000}, {2, 30400}}, {0, 2, 0}, 0, 0, 0},
        stream_case{"SequenceWrap", 65534, 0, {{0, 30000}, {1, 30000}, {2, 31000}, {3, 30000}},
                    {0, 0, 1, 0}, 0, 0, 0},
        stream_case{"TimestampWrap", 7, 0xffffff00u, {{0, 10000}, {1, 10000}, {2, 15000}},
                    {0, 0, 5}, 0, 0, 0},
        stream_case{"LossInsideAndNotAtTheEnds", 9, 0, {{0, 5000}, {3, 5000}}, {0, -1, -1, 0},
                    2, 0, 0},
        stream_case{"DuplicateKeepsItsFirstArrival", 1, 0,
                    {{0, 5000}, {1, 5000}, {1, 9000}, {2, 5000}}, {0, 0, 0}, 0, 1, 0},
        stream_case{"ReorderedAcrossTheWrap", 65535, 0,
                    {{0, 5000}, {2, 5000}, {1, 30000}, {3, 5000}}, {0, 25, 0, 0}, 0, 0, 1},
        stream_case{"HalfAMillisecondRoundsUp", 1, 0, {{0, 1000}, {1, 1500}, {2, 1499}},
                    {0, 1, 0}, 0, 0, 0},
        stream_case{"TwoSecondsIsTooLate", 1, 0, {{0, 0}, {1, 2000000}, {2, 1999000}},
                    {0, -1, 1999}, 0, 0, 0}),
    [](const testing::TestParamInfo<stream_case>& i) { return std::string(i.param.name); });

// Packets held back by up to `reach` packet times, some sent twice, fed
// in the order of arrival: the stream must give what a plain reading
// gives (each number's first arrival, its delay from the smallest).  A
// short reach keeps the arrivals in place as they come; a long one (past
// 64 packets, within the 100 that reordering may explain) leaves them to
// the final sort.
TEST(StreamProfile, AnyReorderingGivesThePlainResult) {
  for (int64_t reach : {1, 10, 90}) {
    std::mt19937_64 random{uint64_t(reach)};
    struct arrival {
      int64_t index, at_ns;
    };
    std::vector<arrival> arrivals;
    const int64_t n = 20000;
    for (int64_t i = 0; i < n; ++i) {
      if (random() % 50 == 0) continue;  // lost
      int copies = random() % 100 == 0 ? 2 : 1;
      for (int c = 0; c < copies; ++c) {
        int64_t held = int64_t(random() % uint64_t(reach * 20000000));
        if (random() % 4 != 0) held = int64_t(random() % 3000000);
        arrivals.push_back({i, i * 20000000 + 30000000 + held});
      }
    }
    std::stable_sort(arrivals.begin(), arrivals.end(),
                     [](const arrival& a, const arrival& b) { return a.at_ns < b.at_ns; });
    stream_table table, numbers;  // the second as a list keeps it
    numbers.keep.numbers_only = true;
    std::vector<int64_t> first_at(size_t(n), -1);
    uint64_t duplicates = 0, reordered = 0;
    int64_t highest = -1;
    for (const arrival& a : arrivals) {
      rtp_packet p;
      p.ssrc = 1;
      p.sequence = uint16_t(40000 + a.index);
      p.timestamp = uint32_t(160 * a.index);
      add_packet(table, p, a.at_ns);
      add_packet(numbers, p, a.at_ns);
      if (first_at[size_t(a.index)] >= 0) {
        ++duplicates;
        continue;
      }
      first_at[size_t(a.index)] = a.at_ns;
      reordered += a.index < highest;
      highest = std::max(highest, a.index);
    }
    int64_t first = n, last = -1, smallest = INT64_MAX;
    for (int64_t i = 0; i < n; ++i) {
      if (first_at[size_t(i)] < 0) continue;
      first = std::min(first, i);
      last = i;
      smallest = std::min(smallest, first_at[size_t(i)] - i * 20000000);
    }
    std::vector<int32_t> expected;
    uint64_t lost = 0;
    for (int64_t i = first; i <= last; ++i) {
      int64_t at = first_at[size_t(i)];
      lost += at < 0;
      int32_t ms = int32_t((at - i * 20000000 - smallest + 500000) / 1000000);
      expected.push_back(at < 0 || ms >= kTooLateMs ? -1 : ms);
    }
    stream_counts counts = sort_and_count(table.streams[0]);
    EXPECT_EQ(counts.lost, lost) << reach;
    EXPECT_EQ(counts.duplicates, duplicates) << reach;
    EXPECT_EQ(counts.reordered, reordered) << reach;
    // Kept as a list keeps it: the numbers' bits, no arrivals, the same counts.
    ASSERT_EQ(numbers.streams.size(), 1u);
    EXPECT_EQ(numbers.streams[0].state->arrivals.size, 0u);
    EXPECT_LE(numbers.streams[0].state->seen.capacity() * 8, size_t(n) / 8 * 2 + 64);
    stream_counts listed = sort_and_count(numbers.streams[0]);
    EXPECT_EQ(listed.first, counts.first) << reach;
    EXPECT_EQ(listed.last, counts.last) << reach;
    EXPECT_EQ(listed.lost, lost) << reach;
    EXPECT_EQ(listed.duplicates, duplicates) << reach;
    profile_settings settings;
    settings.clock_rate = 8000;
    EXPECT_EQ(make_profile(table.streams[0], settings).values, expected) << reach;
  }
}

// Three streams, three packets each: SSRC 5 from port 5004, SSRC 5 from
// port 5006 and SSRC 6 from port 5004, all to port 7000.
void add_three_streams(stream_table& table) {
  rtp_packet a;
  a.ssrc = 5;
  a.source.family = a.destination.family = 4;
  a.source.port = 5004;
  a.destination.port = 7000;
  rtp_packet b = a;
  b.source.port = 5006;
  rtp_packet c = a;
  c.ssrc = 6;
  for (uint16_t i = 0; i < 3; ++i) {
    a.sequence = b.sequence = c.sequence = i;
    add_packet(table, a, i);
    add_packet(table, b, i);
    add_packet(table, c, i);
  }
}

TEST(StreamTable, OneStreamPerSsrcAndEnds) {
  stream_table table;
  add_three_streams(table);
  ASSERT_EQ(table.streams.size(), 3u);
  for (const rtp_stream& s : table.streams) EXPECT_EQ(s.packets, 3u);
}

// A run that asks for one stream keeps the arrivals of that one only; the
// others are still counted, so that the run can say what else is there.
TEST(StreamTable, OnlyTheStreamsAskedForKeepTheirArrivals) {
  struct choice_case {
    const char* name;
    stream_choice keep;
    std::vector<size_t> kept;  // arrivals of the streams 5/5004, 5/5006, 6/5004
  } cases[] = {
      {"All", {}, {3, 3, 3}},
      {"BySsrc", {true, 6, -1}, {0, 0, 3}},
      {"ByPortAtEitherEnd", {false, 0, 5006}, {0, 3, 0}},
      {"ByTheOtherEnd", {false, 0, 7000}, {3, 3, 3}},
      {"BySsrcAndPort", {true, 5, 5004}, {3, 0, 0}},
  };
  for (const choice_case& c : cases) {
    stream_table table;
    table.keep = c.keep;
    add_three_streams(table);
    ASSERT_EQ(table.streams.size(), 3u) << c.name;
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(table.streams[i].packets, 3u) << c.name;
      EXPECT_EQ(table.streams[i].state->arrivals.size, c.kept[i]) << c.name << " " << i;
    }
  }
}

// A packet as a sender sends it: its number, timestamp and arrival.
struct sent {
  uint16_t sequence;
  uint32_t timestamp;
  int64_t arrival_ms;
};

// `count` packets of 20 ms PCMU from number `sequence`, timestamp
// `timestamp`, arriving from `at_ms` on.
std::vector<sent> run_of(int count, uint16_t sequence, uint32_t timestamp, int64_t at_ms) {
  std::vector<sent> packets;
  for (int i = 0; i < count; ++i)
    packets.push_back({uint16_t(sequence + i), timestamp + 160 * uint32_t(i), at_ms + 20 * i});
  return packets;
}

std::vector<sent> joined(std::vector<std::vector<sent>> runs) {
  std::vector<sent> all;
  for (const std::vector<sent>& r : runs) all.insert(all.end(), r.begin(), r.end());
  return all;
}

struct part_case {
  const char* name;
  std::vector<sent> packets;  // in the order of arrival
  uint8_t payload_type;
  uint32_t clock_rate;        // as -r gives it; 0: none
  std::vector<uint64_t> parts;  // the packets of each part, in order
  std::vector<int64_t> spans = {};  // where given, the numbers of each, first to last
};

void PrintTo(const part_case& c, std::ostream* os) { *os << c.name; }

class StreamParts : public testing::TestWithParam<part_case> {};

// Where a sender restarts, and where it only loses or delays packets.
TEST_P(StreamParts, ARestartStartsAPart) {
  const part_case& c = GetParam();
  stream_table table;
  table.clock_rate = c.clock_rate;
  for (const sent& a : c.packets) {
    rtp_packet p;
    p.ssrc = 7;
    p.payload_type = c.payload_type;
    p.sequence = a.sequence;
    p.timestamp = a.timestamp;
    add_packet(table, p, a.arrival_ms * 1000000);
  }
  std::vector<uint64_t> parts;
  std::vector<int64_t> spans;
  for (size_t i = 0; i < table.streams.size(); ++i) {
    const rtp_stream& s = table.streams[i];
    parts.push_back(s.packets);
    EXPECT_EQ(s.part, i + 1);
    EXPECT_EQ(parts_of(table, s), c.parts.size());
    // No part holds a discontinuity: its numbers run without a jump.
    rtp_stream& row = table.streams[i];
    stream_counts counts = sort_and_count(row);
    EXPECT_LE(counts.last - counts.first, kLargestJump + 100) << i;
    spans.push_back(counts.last - counts.first + 1);
  }
  EXPECT_EQ(parts, c.parts);
  if (!c.spans.empty()) {
    EXPECT_EQ(spans, c.spans);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StreamParts,
    testing::Values(
        part_case{"NumbersAndTimestampsBackToZero",
                  joined({run_of(50, 40000, 6400000, 0), run_of(150, 0, 0, 1000),
                          run_of(50, 0, 0, 4000)}),
                  0, 0, {50, 150, 50}},
        part_case{"TimestampsJumpWhileTheNumbersRunOn",
                  joined({run_of(50, 100, 0, 0), run_of(50, 150, 123456789, 1000)}), 0, 0,
                  {50, 50}},
        part_case{"JumpOf1713WhoseTimestampsAgreeIsLoss",
                  joined({run_of(50, 100, 0, 0), run_of(50, 1863, 1763 * 160, 1763 * 20)}), 0,
                  0, {100}},
        part_case{"JumpOfExactly3000IsLoss",
                  joined({run_of(5, 100, 0, 0), run_of(5, 3104, 3004 * 160, 3004 * 20)}), 0, 0,
                  {10}},
        part_case{"JumpOf3001IsARestart",
                  joined({run_of(5, 100, 0, 0), run_of(5, 3105, 3005 * 160, 3005 * 20)}), 0, 0,
                  {5, 5}},
        part_case{"HundredBehindIsReordering",
                  joined({run_of(150, 1000, 0, 0), {{1049, 49 * 160, 3000}},
                          run_of(5, 1150, 150 * 160, 3000)}),
                  0, 0, {156}},
        part_case{"HundredAndOneBehindIsARestart",
                  joined({run_of(150, 1000, 0, 0), run_of(5, 1048, 48 * 160, 3000)}), 0, 0,
                  {150, 5}},
        // Silence without packets: the timestamps follow the clock.
        part_case{"TimestampsThatFollowTheArrivals",
                  joined({run_of(50, 100, 0, 0), run_of(50, 150, 50 * 160 + 80000, 11000)}), 0,
                  0, {100}},
        // A dynamic type's rate, seen from its packets (48 kHz, 960 a
        // packet) once a second has passed, then its clock reset.
        part_case{"ClockResetOfADynamicType",
                  [] {
                    std::vector<sent> a;
                    for (int i = 0; i < 100; ++i)
                      a.push_back({uint16_t(i), 960 * uint32_t(i), 20 * i});
                    for (int i = 100; i < 150; ++i)
                      a.push_back({uint16_t(i), 555555555 + 960 * uint32_t(i), 20 * i});
                    return a;
                  }(),
                  111, 0, {100, 50}},
        // The same with the rate given as -r gives it.
        part_case{"ClockResetAtTheRateGiven",
                  [] {
                    std::vector<sent> a;
                    for (int i = 0; i < 10; ++i)
                      a.push_back({uint16_t(i), 960 * uint32_t(i), 20 * i});
                    for (int i = 10; i < 20; ++i)
                      a.push_back({uint16_t(i), 555555555 + 960 * uint32_t(i), 20 * i});
                    return a;
                  }(),
                  111, 48000, {10, 10}},
        // A packet of the part before a restart, late, joins that part.
        part_case{"LatePacketOfThePartBefore",
                  joined({run_of(49, 40000, 0, 0), {{40050, 50 * 160, 1000}},
                          run_of(3, 0, 777, 1001), {{40049, 49 * 160, 1070}},
                          run_of(3, 3, 777 + 480, 1081)}),
                  0, 0, {51, 6}},
        // The old part's last packets, late across the restart: one above
        // its highest, then a run of them.
        part_case{"LastPacketLateAcrossARestart",
                  joined({run_of(49, 40000, 0, 0), run_of(3, 0, 777, 1000),
                          {{40049, 49 * 160, 1065}}, run_of(3, 3, 777 + 480, 1070)}),
                  0, 0, {50, 6}, {50, 6}},
        part_case{"LastPacketsLateAcrossARestart",
                  joined({run_of(49, 40000, 0, 0), run_of(3, 0, 777, 1000),
                          run_of(4, 40049, 49 * 160, 1061), run_of(3, 3, 777 + 480, 1140)}),
                  0, 0, {53, 6}, {53, 6}},
        // One packet held back over 100 packet times starts a part of its
        // own; the sender's next packets go on with the part they belong to.
        part_case{"HeldBackPacketCutsNoPart",
                  joined({run_of(150, 1000, 0, 0), {{1020, 20 * 160, 2990}},
                          run_of(50, 1150, 150 * 160, 3000)}),
                  0, 0, {200, 1}, {200, 1}},
        // Held back so that its timestamps and arrival disagree by less
        // than 2 s with the next packet's: the nearer part takes that one.
        part_case{"HeldBackPacketTheTimestampsCannotTellFrom",
                  joined({run_of(150, 1000, 0, 0), {{1048, 48 * 160, 2940}},
                          run_of(50, 1150, 150 * 160, 3000)}),
                  0, 0, {200, 1}, {200, 1}},
        // The part a held-back packet cut short is the one a later restart
        // follows, and its late packet still finds it.
        part_case{"HeldBackThenRestartThenLateOfTheFirst",
                  joined({run_of(150, 1000, 0, 0), {{1020, 20 * 160, 2990}},
                          run_of(49, 1150, 150 * 160, 3000), run_of(3, 0, 777, 4000),
                          {{1199, 199 * 160, 4061}}, run_of(3, 3, 777 + 480, 4070)}),
                  0, 0, {200, 1, 6}, {200, 1, 6}},
        // A run of held-back packets, then the stream going on after a
        // loss: still one part for the sender that never restarted.
        part_case{"HeldBackRunThenLoss",
                  joined({run_of(150, 1000, 0, 0), run_of(3, 1020, 20 * 160, 2990),
                          run_of(50, 1300, 300 * 160, 6000)}),
                  0, 0, {200, 3}, {350, 3}},
        // A stray packet far behind the part before a restart is no late
        // packet of it: it must not stretch that part by a thousand numbers.
        part_case{"StrayFarBehindThePartBefore",
                  joined({run_of(200, 1000, 0, 0), run_of(3, 0, 777, 4000),
                          {{150, uint32_t(-850 * 160), 4061}}, run_of(3, 3, 777 + 480, 4070)}),
                  0, 0, {200, 6, 1}, {200, 6, 1}}),
    [](const testing::TestParamInfo<part_case>& i) { return std::string(i.param.name); });

TEST(StaticClockRate, StandardTableAndDynamicTypes) {
  EXPECT_EQ(static_clock_rate(0), 8000u);    // PCMU
  EXPECT_EQ(static_clock_rate(3), 8000u);    // GSM
  EXPECT_EQ(static_clock_rate(9), 8000u);    // G722: 8000 by the table, not 16000
  EXPECT_EQ(static_clock_rate(10), 44100u);  // L16 stereo
  EXPECT_EQ(static_clock_rate(18), 8000u);   // G729
  EXPECT_EQ(static_clock_rate(26), 90000u);  // JPEG
  EXPECT_EQ(static_clock_rate(19), 0u);      // unassigned
  EXPECT_EQ(static_clock_rate(96), 0u);
  EXPECT_EQ(static_clock_rate(127), 0u);
}

// Skew of +-100 ppm under exponential queueing jitter: the packets that
// see an empty queue lie on a line of the skew's slope, and the lower
// envelope finds it.  30,000 packets of 20 ms span 600 s; with a mean
// jitter of 5 ms about 0.2 % of them (60) lie within 10 us of the floor,
// spread over the run, so the slope is known to about 10 us / 300 s, well
// under the 2 ppm asked.
TEST(Skew, HundredPpmEitherWayIsRecoveredWithinTwoPpm) {
  for (double ppm : {100.0, -100.0, 0.0}) {
    std::mt19937_64 random(42);
    std::exponential_distribution<double> jitter(1 / 5e-3);
    stream_table table;
    for (int64_t i = 0; i < 30000; ++i) {
      rtp_packet p;
      p.ssrc = 1;
      p.sequence = uint16_t(i);
      p.timestamp = uint32_t(160 * i);
      double sent = double(i) * 0.02;
      double arrival = sent * (1 + ppm * 1e-6) + 0.03 + jitter(random);
      add_packet(table, p, int64_t(arrival * 1e9));
    }
    sort_and_count(table.streams[0]);
    profile_settings settings;
    settings.clock_rate = 8000;
    settings.estimate_skew = true;
    stream_profile profile = make_profile(table.streams[0], settings);
    EXPECT_NEAR(profile.skew_ppm, ppm, 2) << ppm;
    // With the skew removed, the fastest packets of the start and of the
    // end both come out near 0 ms.
    int32_t start = 2000, end = 2000;
    for (size_t i = 0; i < 3000; ++i) start = std::min(start, profile.values[i]);
    for (size_t i = 27000; i < 30000; ++i) end = std::min(end, profile.values[i]);
    EXPECT_EQ(start, 0) << ppm;
    EXPECT_EQ(end, 0) << ppm;
  }
}

// A floor flat for 15 s, then rising 2 ms a second: the line under the
// points closest to them is the hull's edge at the points' mean, the rising
// one (+2000 ppm) where it rises for 30 s (mean 22.5 s), the flat one (0)
// where it rises for 5 s (mean 10 s).  The edge beside it has the other
// slope, so an edge chosen one off shows either way.
TEST(Skew, HullEdgeUnderTheMean) {
  for (auto [rising_s, ppm] : {std::pair{30, 2000.0}, std::pair{5, 0.0}}) {
    stream_table table;
    // Every seventh packet of the flat part on the floor, the packets at
    // the corner (15 s) and at the end on it too, all others 1 to 6 ms
    // above it: the hull is the flat floor, then one rising edge.
    const int64_t kLast = 750 + rising_s * 50 - 3;
    for (int64_t i = 0; i <= kLast; ++i) {
      rtp_packet p;
      p.ssrc = 1;
      p.sequence = uint16_t(i);
      p.timestamp = uint32_t(160 * i);
      int64_t sent_ns = i * 20000000;
      int64_t floor_ns = sent_ns <= 15000000000 ? 0 : (sent_ns - 15000000000) / 500;
      bool on_floor = (sent_ns <= 15000000000 && i % 7 == 0) || i == 750 || i == kLast;
      add_packet(table, p, sent_ns + 30000000 + floor_ns + (on_floor ? 0 : 1 + i % 6) * 1000000);
    }
    sort_and_count(table.streams[0]);
    profile_settings settings;
    settings.clock_rate = 8000;
    settings.estimate_skew = true;
    EXPECT_NEAR(make_profile(table.streams[0], settings).skew_ppm, ppm, 1) << rising_s;
  }
}

// A stream as the sender and the receiver capture it (one clock): packets
// `from` to `to` of 20 ms sent from number `first`, each arriving after
// `delay_us(i)`.
template <class Delay>
void capture_run(stream_table& sender, stream_table& receiver, int64_t from, int64_t to,
                 uint16_t first, Delay delay_us) {
  for (int64_t i = from; i < to; ++i) {
    rtp_packet p;
    p.ssrc = 9;
    p.sequence = uint16_t(first + i);
    p.timestamp = uint32_t(160 * i);
    add_packet(sender, p, i * 20000000);
    int64_t d = delay_us(i);
    if (d >= 0) add_packet(receiver, p, i * 20000000 + d * 1000);
  }
}

stream_profile one_way(stream_table& sender, stream_table& receiver) {
  sort_and_count(sender.streams[0]);
  sort_and_count(receiver.streams[0]);
  profile_settings settings;
  settings.sender = &sender.streams[0];
  return make_profile(receiver.streams[0], settings);
}

// One-way delays from the two captures: rounded half a ms up, 2000 ms too
// late, a packet the sender capture lacks not seen sent.
TEST(SenderCapture, DelaysRoundedAndTooLate) {
  stream_table sender, receiver;
  const int64_t kDelays[] = {30600, 30400, 30500, 1999400, 1999500, 2000000, 0};
  capture_run(sender, receiver, 0, 7, 100, [&](int64_t i) { return kDelays[i]; });
  stream_profile p = one_way(sender, receiver);
  EXPECT_EQ(p.values, (std::vector<int32_t>{31, 30, 31, 1999, -1, -1, 0}));
  EXPECT_EQ(p.too_late, 2u);
  EXPECT_EQ(p.unmatched, 0u);
}

// The receiver's capture starts before a wrap and the sender's after it:
// their own numberings differ by a wrap, which the capture times settle,
// for short captures and for ones longer than a wrap.
TEST(SenderCapture, WrapFromTheCapturesTimes) {
  for (int64_t length : {int64_t(400), int64_t(70000)}) {
    SCOPED_TRACE(length);
    stream_table sender, receiver;
    // Sent from number 65436 on; the sender's capture starts 200 packets
    // in, after the wrap.
    stream_table early_sender;
    capture_run(early_sender, receiver, 0, 200, 65436, [](int64_t i) { return 30000 + i % 5 * 1000; });
    capture_run(sender, receiver, 200, 200 + length, 65436,
                [](int64_t i) { return 30000 + i % 5 * 1000; });
    stream_profile p = one_way(sender, receiver);
    ASSERT_EQ(p.values.size(), size_t(200 + length));
    EXPECT_EQ(p.unmatched, 200u);
    for (int64_t i = 200; i < 200 + length; ++i)
      ASSERT_EQ(p.values[size_t(i)], 30 + i % 5) << i;
  }
}

// No two packets with one 16-bit number among the first 64 of either
// capture: the wraps are those that bring the receiver's first number
// nearest the sender's numbers, capped at their last.  Sent from number
// 65000 on; the sender's capture starts 636 packets in (number 100, after
// the wrap), and the 64 packets from there are lost.
TEST(SenderCapture, FallbackWrapCappedAtTheSendersLast) {
  stream_table sender, receiver, early_sender;
  capture_run(early_sender, receiver, 0, 636, 65000, [](int64_t) { return 30000; });
  capture_run(sender, receiver, 636, 1000, 65000,
              [](int64_t i) { return i < 700 ? -1 : 30000 + i % 3 * 1000; });
  stream_profile p = one_way(sender, receiver);
  ASSERT_EQ(p.values.size(), 1000u);
  EXPECT_EQ(p.unmatched, 636u);
  for (int64_t i = 700; i < 1000; ++i) ASSERT_EQ(p.values[size_t(i)], 30 + i % 3) << i;
}

TEST(LowerEnvelope, SlopeOfTheHullEdgeUnderTheMean) {
  // Points above y = 2 x + 1, touching it at x = 0 and x = 10.
  std::vector<double> x = {0, 1, 2, 5, 9, 10}, y = {1, 5, 6, 12, 20, 21};
  EXPECT_DOUBLE_EQ(lower_envelope_slope(x, y), 2);
  EXPECT_EQ(lower_envelope_slope({3}, {4}), 0);
  EXPECT_EQ(lower_envelope_slope({3, 3}, {4, 2}), 0);
}

}  // namespace
