#include "profile/loss_candidates.h"

#include <gtest/gtest.h>

#include <vector>

#include "profile/delay_histogram.h"

namespace {

struct record {
  explicit record(uint32_t capacity, uint32_t planned = 0)
      : positions(capacity), values(capacity) {
    init_candidates(c, positions.data(), values.data(), capacity, planned);
  }
  // Reads `v` as the pass would: counted, then recorded if it may be a loss.
  void read(int32_t v) {
    if (v >= 0) ++bins[v];
    if (!c.overflowed && (v == -1 || v >= c.threshold)) record_candidate(c, bins, read_so_far, v);
    ++read_so_far;
  }
  std::vector<uint32_t> positions;
  std::vector<int16_t> values;
  loss_candidates c;
  uint32_t bins[kDelayBins] = {};
  uint32_t read_so_far = 0;
};

TEST(LossCandidates, KeepsEveryValueWhileThereIsRoom) {
  record r(8);
  for (int32_t v : {5, -1, 30, 0}) r.read(v);
  EXPECT_TRUE(r.c.dense);
  EXPECT_EQ(r.c.size, 4u);
  EXPECT_EQ(r.c.lost_markers, 1u);
  EXPECT_EQ(candidate_position(r.c, 2), 2u);
  EXPECT_EQ(first_candidate_at(r.c, 3), 3u);
  EXPECT_EQ(first_candidate_at(r.c, 9), 4u);
  EXPECT_TRUE(candidates_cover(r.c, 0));
}

TEST(LossCandidates, FullRecordRaisesItsThresholdAndKeepsPositions) {
  record r(16, 32);
  for (int32_t i = 0; i < 32; ++i) r.read(i % 4 == 0 ? -1 : i);
  EXPECT_FALSE(r.c.dense);
  EXPECT_FALSE(r.c.overflowed);
  EXPECT_GT(r.c.threshold, 0);
  for (uint32_t i = 0; i < r.c.size; ++i) {
    uint32_t p = r.c.positions[i];
    EXPECT_EQ(r.c.values[i], p % 4 == 0 ? -1 : int32_t(p));
    if (i > 0) {
      EXPECT_GT(p, r.c.positions[i - 1]);
    }
  }
  // Every lost marker and every delay at or above the threshold is there.
  uint32_t wanted = 0;
  for (int32_t i = 0; i < 32; ++i) wanted += i % 4 == 0 || i >= r.c.threshold;
  EXPECT_EQ(r.c.size, wanted);
  EXPECT_TRUE(candidates_cover(r.c, uint32_t(r.c.threshold - 1)));
  EXPECT_FALSE(candidates_cover(r.c, uint32_t(r.c.threshold - 2)));
  EXPECT_EQ(first_candidate_at(r.c, r.c.positions[3]), 3u);
  EXPECT_EQ(first_candidate_at(r.c, r.c.positions[3] + 1), 4u);
}

TEST(LossCandidates, LostMarkersThatFillItOverflowIt) {
  record r(16);
  for (int i = 0; i < 17; ++i) r.read(-1);
  EXPECT_TRUE(r.c.overflowed);
  EXPECT_FALSE(candidates_cover(r.c, 1999));
}

TEST(LossCandidates, NoRoomRecordsNothing) {
  record r(0);
  EXPECT_TRUE(r.c.overflowed);
  EXPECT_FALSE(candidates_cover(r.c, 5));
}

}  // namespace
