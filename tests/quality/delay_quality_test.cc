// The rating of a window at every jitter-buffer delay: BurstR of sequences
// made by hand, the counts read from a file (on one thread and in parts,
// wrapped and shifted windows) against the plain model's values, and the
// best delay against a loop that rates every delay from the values
// themselves.

#include "quality/delay_quality.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "support/test_files.h"
#include "support/window_model.h"

namespace {

step_counts counts_of(const std::vector<int32_t>& values) {
  step_counts c;
  for (int32_t v : values) c.add_value(v);
  return c;
}

codec named(const char* name) {
  codec k;
  EXPECT_TRUE(parse_codec(name, k));
  return k;
}

// Good is 10 ms, bad 500 ms or lost, at a buffer of 100 ms.
TEST(BurstRatio, OfSequencesMadeByHand) {
  struct burst_case {
    const char* name;
    std::vector<int32_t> values;
    double burst_r, ppl;
  } cases[] = {
      {"AllGood", {10, 10, 10, 10}, 1, 0},
      {"AllBad", {500, -1, 500, -1}, 1, 100},
      {"Alternating", {10, 500, 10, -1, 10, 500, 10, -1, 10, 500}, 0.5, 50},
      // p = 1/6 (six steps from good, one to bad), q = 1/3.
      {"OneBurst", {10, 10, 10, 500, -1, 500, 10, 10, 10, 10}, 2, 30},
      {"OneValue", {500}, 1, 100},
      {"None", {}, 1, 0},
  };
  codec k = named("g711");
  for (const burst_case& c : cases) {
    delay_rating d = rate_delay(counts_of(c.values), 100, k);
    EXPECT_DOUBLE_EQ(d.burst_r, c.burst_r) << c.name;
    EXPECT_DOUBLE_EQ(d.ppl_percent, c.ppl) << c.name;
  }
  // A delay equal to the buffer's is in time.
  EXPECT_DOUBLE_EQ(rate_delay(counts_of({100, 101}), 100, k).ppl_percent, 50);
}

// What a buffer of `delay` makes of the values, counted the obvious way.
delay_rating plain_rating(const std::vector<int32_t>& v, uint32_t delay, const codec& k) {
  auto bad = [&](int32_t x) { return x == -1 || uint32_t(x) > delay; };
  double lost = 0, from_good = 0, good_bad = 0, from_bad = 0, bad_good = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    lost += bad(v[i]);
    if (i == 0) continue;
    if (bad(v[i - 1])) {
      ++from_bad;
      bad_good += !bad(v[i]);
    } else {
      ++from_good;
      good_bad += bad(v[i]);
    }
  }
  delay_rating d;
  d.delay = delay;
  double p = from_good ? good_bad / from_good : 0, q = from_bad ? bad_good / from_bad : 0;
  d.burst_r = p + q > 0 ? 1 / (p + q) : 1;
  d.ppl_percent = v.empty() ? 0 : 100 * lost / double(v.size());
  d.r = e_model(delay + k.ms, d.ppl_percent, d.burst_r, k.ie, k.bpl);
  return d;
}

std::string random_profile(std::mt19937& random, int lines) {
  std::string content;
  for (int i = 0; i < lines; ++i) {
    unsigned kind = random() % 30;
    int v = kind == 0 ? -1 : kind < 3 ? 100 + int(random() % 400) : 20 + int(random() % 15);
    if (kind == 4 && i + 6 < lines) {  // a burst of losses
      for (int k = 0; k < 5; ++k, ++i) content += "-1\n";
    }
    content += std::to_string(v) + "\n";
  }
  return content;
}

struct window_case {
  const char* name;
  int lines;
  int32_t shift, length;
};

// The counts read from a file, on one thread and in parts small enough to
// cut it anywhere, are the model window's; the best delay is the one a
// loop over every delay finds, from the median up; every delay's rating is
// the plain one.
TEST(DelayQuality, BestDelayAgainstEveryDelayRated) {
  const window_case cases[] = {{"Whole", 3000, 0, 3000},       {"Shifted", 3000, 700, 1500},
                               {"Wrapped", 800, 0, 3000},      {"ShiftedAndWrapped", 900, 850, 2000},
                               {"OneValue", 5, 2, 1},          {"Short", 40, 0, 40}};
  std::mt19937 random(2026);
  for (const window_case& w : cases) {
    SCOPED_TRACE(w.name);
    temp_dir dir;
    std::string content = random_profile(random, w.lines);
    write_file(dir.file("p.txt"), content);
    model_window m = model_window_values(content, w.shift, w.length);
    ASSERT_EQ(m.status, 0);
    step_counts want = counts_of(m.values);
    for (pass_threads threads : {pass_threads{1, 1}, pass_threads{3, 97}}) {
      int fd = open(dir.file("p.txt").c_str(), O_RDONLY);
      owned_read_buffer storage(4096);
      window_reader r;
      init_reader(r, fd, storage.buffer());
      step_counts got;
      window_result result = count_steps(r, w.shift, w.length, threads, got);
      close(fd);
      ASSERT_EQ(result.error, window_error::none);
      ASSERT_EQ(got.n, want.n);
      ASSERT_EQ(got.first, want.first);
      ASSERT_EQ(got.last, want.last);
      for (int32_t b = 0; b <= kDelayBins; ++b) {
        ASSERT_EQ(got.values[b], want.values[b]) << b;
        ASSERT_EQ(got.smaller[b], want.smaller[b]) << b;
      }
    }
    for (const char* name : {"g711", "g711plc", "g729a", "g7231"}) {
      codec k = named(name);
      std::vector<int32_t> received;
      for (int32_t v : m.values)
        if (v != -1) received.push_back(v);
      std::sort(received.begin(), received.end());
      uint32_t median = uint32_t(received[(received.size() - 1) / 2]);
      delay_rating best;
      bool found = false;
      static delay_rating every[kDelayBins];
      rate_every_delay(want, k, every);
      for (uint32_t d = 0; d < kDelayBins; ++d) {
        delay_rating plain = plain_rating(m.values, d, k);
        ASSERT_NEAR(every[d].r.r, plain.r.r, 1e-9) << name << " at " << d;
        ASSERT_DOUBLE_EQ(every[d].burst_r, plain.burst_r) << name << " at " << d;
        if (d >= median && (!found || plain.r.r > best.r.r)) best = plain, found = true;
      }
      best_delay got = best_rated_delay(want, k);
      ASSERT_TRUE(got.found);
      EXPECT_EQ(got.at.delay, best.delay) << name;
      EXPECT_NEAR(got.at.r.r, best.r.r, 1e-9) << name;
    }
  }
}

// Below the median a buffer drops most of what arrives, and is never the
// best; a window that received nothing has no best delay.
TEST(DelayQuality, NoBestDelayBelowTheMedianOrWithoutAPacket) {
  codec k = named("g711plc");
  // Half the packets at 1 ms, half at 400 ms, bursty: a buffer of 1 ms
  // loses half of them, but never less than the median is tried.
  std::vector<int32_t> values;
  for (int i = 0; i < 1000; ++i) values.push_back(i % 100 < 50 ? 1 : 400);
  best_delay b = best_rated_delay(counts_of(values), k);
  ASSERT_TRUE(b.found);
  EXPECT_GE(b.at.delay, 1u);
  EXPECT_FALSE(best_rated_delay(counts_of({-1, -1, -1}), k).found);
  EXPECT_FALSE(best_rated_delay(counts_of({}), k).found);
  // One received packet: it is the median.
  best_delay one = best_rated_delay(counts_of({-1, 37, -1}), k);
  ASSERT_TRUE(one.found);
  EXPECT_EQ(one.at.delay, 37u);
}

TEST(DelayQuality, MedianOfTheReceivedPackets) {
  struct median_case {
    std::vector<int32_t> values;
    int32_t median;
  } cases[] = {{{}, -1},           {{-1, -1}, -1},          {{7}, 7},
               {{10, 1500}, 10},   {{30, 10, 20}, 20},      {{10, -1, 10, 20, 20}, 10},
               {{5, 5, 9, 9, -1, 9}, 9}, {{1999, 0}, 0}};
  for (const median_case& c : cases) EXPECT_EQ(median_delay(counts_of(c.values)), c.median);
}

// Counted in parts and joined in order, the counts are those counted whole.
TEST(StepCounts, JoinedPartsAreTheWhole) {
  std::mt19937 random(9);
  for (int round = 0; round < 200; ++round) {
    std::vector<int32_t> v(random() % 50);
    for (int32_t& x : v) x = random() % 4 == 0 ? -1 : int32_t(random() % 2000);
    size_t cut = v.empty() ? 0 : random() % (v.size() + 1);
    step_counts joined = counts_of(std::vector<int32_t>(v.begin(), v.begin() + long(cut)));
    joined.join(counts_of(std::vector<int32_t>(v.begin() + long(cut), v.end())));
    step_counts whole = counts_of(v);
    ASSERT_EQ(joined.n, whole.n);
    ASSERT_EQ(joined.first, whole.first);
    ASSERT_EQ(joined.last, whole.last);
    for (int32_t b = 0; b <= kDelayBins; ++b) {
      ASSERT_EQ(joined.values[b], whole.values[b]);
      ASSERT_EQ(joined.smaller[b], whole.smaller[b]);
    }
  }
}

}  // namespace
