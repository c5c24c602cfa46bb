// The losses of an exact condition: every count met on a table of
// conditions and their edges, the arrangements inside the guards and
// different from seed to seed, each arrangement of a small condition as
// likely as any other, and the bounded random numbers.

#include "synth/exact_loss.h"

#include <gtest/gtest.h>
#include <math.h>

#include <map>
#include <string>
#include <vector>

#include "support/case_name.h"

namespace {

decimal_value decimal(const char* text) {
  decimal_value v;
  EXPECT_TRUE(decimal_value_of(text, v)) << text;
  return v;
}

exact_condition condition(uint64_t n, const char* percent, const char* mean, uint64_t head,
                          uint64_t tail) {
  exact_condition c;
  c.packets = n;
  c.head = head;
  c.tail = tail;
  c.percent = decimal(percent);
  c.in_bursts = mean != nullptr;
  if (mean) c.mean = decimal(mean);
  return c;
}

std::vector<bool> losses_of(const exact_condition& c, uint64_t seed) {
  random_source r = seeded(seed);
  exact_counts k = count_exact(c);
  exact_losses losses(c, k, r);
  std::vector<bool> lost;
  for (uint64_t i = 0; i < c.packets; ++i) lost.push_back(losses.next());
  return lost;
}

struct count_case {
  const char* name;
  uint64_t n;
  const char* percent;
  const char* mean;  ///< null: --loss
  uint64_t head, tail;
  uint64_t lost, bursts;
  bool fits;
};

void PrintTo(const count_case& c, std::ostream* os) { *os << c.name; }

class ExactCounts : public testing::TestWithParam<count_case> {};

// The counts a condition asks for, and on 30 seeds the losses that meet
// them: that many lost, in that many bursts a received packet apart, none
// in the guards.
TEST_P(ExactCounts, MetOnEverySeed) {
  const count_case& c = GetParam();
  exact_condition e = condition(c.n, c.percent, c.mean, c.head, c.tail);
  exact_counts k = count_exact(e);
  EXPECT_EQ(k.lost, c.lost);
  EXPECT_EQ(k.bursts, c.bursts);
  EXPECT_EQ(k.fits(), c.fits);
  if (!k.fits()) return;
  for (uint64_t seed = 1; seed <= 30; ++seed) {
    std::vector<bool> lost = losses_of(e, seed);
    uint64_t count = 0, bursts = 0;
    for (size_t i = 0; i < lost.size(); ++i) {
      count += lost[i];
      bursts += lost[i] && (i == 0 || !lost[i - 1]);
      if (lost[i]) {
        ASSERT_GE(i, c.head) << seed;
        ASSERT_LT(i, c.n - c.tail) << seed;
      }
    }
    ASSERT_EQ(count, c.lost) << seed;
    if (c.mean) {
      ASSERT_EQ(bursts, c.bursts) << seed;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExactCounts,
    testing::Values(
        count_case{"ThreePercent", 400, "3", nullptr, 0, 0, 12, 0, true},
        count_case{"SixInBurstsOfTwo", 400, "6", "2", 0, 0, 24, 12, true},
        count_case{"NoLoss", 400, "0", "2", 0, 0, 0, 0, true},
        count_case{"All", 50, "100", nullptr, 0, 0, 50, 0, true},
        count_case{"AllInOneBurst", 50, "100", "50", 0, 0, 50, 1, true},
        count_case{"AllInBurstsCannotBeApart", 50, "100", "10", 0, 0, 50, 5, false},
        count_case{"MeanOfOne", 100, "10", "1", 0, 0, 10, 10, true},
        count_case{"MeanLargerThanTheLoss", 100, "3", "20", 0, 0, 3, 1, true},
        // Half up: 2.5 lost is 3, 14.5 % of 10 (1.45) is 1, 5 lost in
        // bursts of 2 make 3 bursts (2.5).
        count_case{"HalfUp", 100, "2.5", nullptr, 0, 0, 3, 0, true},
        count_case{"HalfUpFromAFraction", 10, "14.5", nullptr, 0, 0, 1, 0, true},
        count_case{"BurstsHalfUp", 100, "5", "2", 0, 0, 5, 3, true},
        count_case{"GuardsTakeTheirShare", 400, "3", nullptr, 50, 50, 9, 0, true},
        count_case{"TailGuardOfItsOwn", 400, "6", "2", 10, 90, 18, 9, true},
        count_case{"GuardsLeaveNoRoom", 10, "50", "2", 5, 5, 0, 0, true},
        count_case{"GuardsPassThePackets", 10, "50", "2", 6, 5, 0, 0, false},
        count_case{"BurstsThatFitExactly", 10, "60", "1", 0, 1, 5, 5, true},
        count_case{"BurstsThatDoNotFit", 10, "60", "1", 0, 0, 6, 6, false},
        count_case{"OnePacket", 1, "100", nullptr, 0, 0, 1, 0, true},
        count_case{"OnePacketHalfLost", 1, "50", "1", 0, 0, 1, 1, true},
        count_case{"OnePacketGuarded", 1, "100", nullptr, 1, 0, 0, 0, true}),
    case_name());

// The arrangements of a small condition, each as likely as any other:
// 2 lost anywhere in 5 packets (10 ways); 3 lost in 2 bursts in 6 packets
// (2 ways to cut them, 6 to place the 2 free received packets in 3 gaps:
// 12).  Of 12,000 seeds each is drawn Binomial(12000, 1/ways) times, within
// five of its standard deviations.
TEST(ExactLosses, EveryArrangementAsLikely) {
  struct small_case {
    exact_condition c;
    int ways;
  } cases[] = {{condition(5, "40", nullptr, 0, 0), 10}, {condition(6, "50", "1.5", 0, 0), 12}};
  for (const small_case& s : cases) {
    std::map<std::vector<bool>, int> seen;
    const int seeds = 12000;
    for (int seed = 0; seed < seeds; ++seed) ++seen[losses_of(s.c, uint64_t(seed) + 100)];
    EXPECT_EQ(int(seen.size()), s.ways);
    double p = 1.0 / s.ways, sd = sqrt(seeds * p * (1 - p));
    for (const auto& [shape, times] : seen) EXPECT_NEAR(times, seeds * p, 5 * sd);
  }
}

// Different seeds give different shapes; the same seed the same.
TEST(ExactLosses, ShapesVaryWithTheSeed) {
  exact_condition c = condition(400, "6", "2", 20, 20);
  std::map<std::vector<bool>, int> shapes;
  for (uint64_t seed = 1; seed <= 20; ++seed) ++shapes[losses_of(c, seed)];
  EXPECT_EQ(shapes.size(), 20u);
  EXPECT_EQ(losses_of(c, 7), losses_of(c, 7));
}

TEST(ExactLosses, UniformBelowStaysBelowAndSpreads) {
  random_source r = seeded(5);
  int counts[3] = {};
  for (int i = 0; i < 30000; ++i) {
    uint64_t v = uniform_below(r, 3);
    ASSERT_LT(v, 3u);
    ++counts[v];
  }
  // Binomial(30000, 1/3): a standard deviation of 82.
  for (int c : counts) EXPECT_NEAR(c, 10000, 5 * 82);
  EXPECT_EQ(uniform_below(r, 1), 0u);
  random_source a = seeded(9), b = seeded(9);
  EXPECT_EQ(uniform_below(a, 1000003), uniform_below(b, 1000003));
}

TEST(DecimalValue, DigitsAndScale) {
  decimal_value v;
  EXPECT_TRUE(decimal_value_of("14.5", v));
  EXPECT_EQ(v.digits, 145u);
  EXPECT_EQ(v.scale, 1);
  EXPECT_TRUE(decimal_value_of(".25", v));
  EXPECT_EQ(v.digits, 25u);
  EXPECT_EQ(v.scale, 2);
  EXPECT_TRUE(decimal_value_of("100", v));
  EXPECT_EQ(v.digits, 100u);
  EXPECT_EQ(v.scale, 0);
  for (const char* bad : {"", ".", "1e2", "-1", "1.2.3", "1234567890123456789"})
    EXPECT_FALSE(decimal_value_of(bad, v)) << bad;
}

}  // namespace
