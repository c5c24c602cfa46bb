#include "profile/loss_candidates.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

struct record {
  explicit record(uint32_t capacity, uint32_t planned = 0) : words(capacity) {
    init_candidates(c, words.data(), capacity, planned);
  }
  // Reads `v` as the first pass does: counted, then offered to the record.
  void read(int32_t v) {
    if (is_delay(v)) ++bins[v];
    if (candidate_wanted(c, v)) record_candidate(c, bins, read_so_far, v);
    ++read_so_far;
  }
  std::vector<std::pair<uint32_t, int32_t>> entries() const {
    std::vector<std::pair<uint32_t, int32_t>> all;
    if (c.dense) {
      for (uint32_t i = 0; i < c.used; ++i) all.push_back({i, dense_value(c, i)});
      return all;
    }
    candidate_cursor at;
    uint32_t position;
    int32_t v;
    while (next_candidate(c, at, position, v)) all.push_back({position, v});
    return all;
  }
  std::vector<uint16_t> words;
  loss_candidates c;
  uint32_t bins[kDelayBins] = {};
  uint32_t read_so_far = 0;
};

TEST(LossCandidates, KeepsEveryValueWhileThereIsRoom) {
  record r(16);
  for (int32_t v : {5, -1, 30, 0}) r.read(v);
  EXPECT_TRUE(r.c.dense);
  EXPECT_EQ(r.c.used, 4u);
  EXPECT_EQ(r.entries(), (std::vector<std::pair<uint32_t, int32_t>>{{0, 5}, {1, -1}, {2, 30}, {3, 0}}));
  EXPECT_TRUE(candidates_cover(r.c, 0));
}

TEST(LossCandidates, FullRecordRaisesItsThresholdAndKeepsPositions) {
  record r(16, 32);
  for (int32_t i = 0; i < 32; ++i) r.read(i % 4 == 0 ? -1 : i);
  EXPECT_FALSE(r.c.dense);
  EXPECT_FALSE(r.c.overflowed);
  EXPECT_GT(r.c.threshold, 0);
  // Every lost marker and every delay at or above the threshold is there,
  // at its place, in order.
  std::vector<std::pair<uint32_t, int32_t>> wanted;
  for (int32_t i = 0; i < 32; ++i)
    if (i % 4 == 0 || i >= r.c.threshold) wanted.push_back({uint32_t(i), i % 4 == 0 ? -1 : i});
  EXPECT_EQ(r.entries(), wanted);
  EXPECT_TRUE(candidates_cover(r.c, uint32_t(r.c.threshold - 1)));
  EXPECT_FALSE(candidates_cover(r.c, uint32_t(r.c.threshold - 2)));
}

// Distances of every size between entries, each given the words it needs.
TEST(LossCandidates, LongDistancesAreKept) {
  record r(64);
  for (int i = 0; i < 65; ++i) r.read(1);  // fills it: the threshold rises past 1
  ASSERT_GT(r.c.threshold, 1);
  std::vector<std::pair<uint32_t, int32_t>> wanted;
  uint32_t position = 64;
  for (uint32_t gap : {0u, 31u, 32u, 1023u, 1024u, 40000u, 2000000u}) {
    for (uint32_t i = 0; i < gap; ++i) r.read(0);
    r.read(-1);
    wanted.push_back({position + gap + 1, -1});
    position += gap + 1;
  }
  EXPECT_FALSE(r.c.overflowed);
  EXPECT_EQ(r.entries(), wanted);
}

// A record that knows the delay keeps, once it thins out, just the losses
// at that delay; one that knows a target, about twice the late share it
// allows.
TEST(LossCandidates, AimedRecordKeepsWhatCanMatter) {
  const uint32_t planned = 400000;
  record by_delay(70000, planned), by_target(70000, planned);
  aim_candidates(by_delay.c, 0, true, 990);
  aim_candidates(by_target.c, 1, false, 0);
  for (uint32_t i = 0; i < planned; ++i) {
    int32_t v = i % 50 == 0 ? -1 : int32_t(i * 7919 % 1000);  // 2 % lost, delays 0..999
    by_delay.read(v);
    by_target.read(v);
  }
  EXPECT_FALSE(by_delay.c.dense);
  EXPECT_EQ(by_delay.c.threshold, 991);
  EXPECT_TRUE(candidates_cover(by_delay.c, 990));
  EXPECT_FALSE(by_target.c.overflowed);
  // 1 % late is the delays from about 990 up; twice that share starts
  // about 980 ms.
  EXPECT_GE(by_target.c.threshold, 975);
  EXPECT_LE(by_target.c.threshold, 985);
  EXPECT_TRUE(candidates_cover(by_target.c, 989));
}

TEST(LossCandidates, LostMarkersThatFillItOverflowIt) {
  record r(16);
  for (int i = 0; i < 17; ++i) r.read(-1);
  EXPECT_TRUE(r.c.overflowed);
  EXPECT_FALSE(candidates_cover(r.c, 1999));
}

TEST(LossCandidates, TooSmallToRecordAnything) {
  for (uint32_t capacity : {0u, 2u, 15u}) {
    record r(capacity);
    EXPECT_TRUE(r.c.overflowed) << capacity;
    EXPECT_FALSE(candidates_cover(r.c, 5));
  }
}

}  // namespace
