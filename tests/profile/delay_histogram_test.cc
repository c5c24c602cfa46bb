#include "profile/delay_histogram.h"

#include <gtest/gtest.h>

#include <math.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// (value, how many times) in window order.
using run_lengths = std::vector<std::pair<int32_t, int>>;

delay_histogram histogram_of(const run_lengths& values) {
  delay_histogram h;
  for (auto [v, n] : values)
    for (int i = 0; i < n; ++i) EXPECT_TRUE(add_value(h, v));
  return h;
}

TEST(AddValue, CountsDelaysAndLostMarkers) {
  delay_histogram h = histogram_of({{-1, 2}, {0, 1}, {1999, 3}});
  EXPECT_EQ(h.processed_count, 6u);
  EXPECT_EQ(h.bins[0], 1u);
  EXPECT_EQ(h.bins[1999], 3u);
  EXPECT_EQ(lost_count(h), 2u);
}

TEST(AddValue, RefusesValuesOutOfRangeWithTheirPlace) {
  for (int32_t bad : {-2, 2000, INT32_MIN, INT32_MAX}) {
    delay_histogram h = histogram_of({{5, 4}});
    testing::internal::CaptureStderr();
    EXPECT_FALSE(add_value(h, bad));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "value in line 5 out of range - aborting\n")
        << bad;
  }
}

TEST(LateCount, ComparesUnsigned) {
  delay_histogram h = histogram_of({{-1, 1}, {20, 3}, {100, 1}, {1999, 2}});
  EXPECT_EQ(late_count(h, 19), 6u);
  EXPECT_EQ(late_count(h, 20), 3u);
  EXPECT_EQ(late_count(h, 100), 2u);
  EXPECT_EQ(late_count(h, 1998), 2u);
  EXPECT_EQ(late_count(h, 1999), 0u);
  EXPECT_EQ(late_count(h, uint32_t(-5)), 0u);  // a negative -d
}

struct selection_case {
  const char* name;
  run_lengths values;
  float late_loss_rate;
  int32_t delay;  // -1: none exceeds the target
};

void PrintTo(const selection_case& c, std::ostream* os) { *os << c.name; }

class FindDelay : public testing::TestWithParam<selection_case> {};

TEST_P(FindDelay, ChoosesTheSmallestDelayThatMeetsTheTarget) {
  const selection_case& c = GetParam();
  EXPECT_EQ(find_delay(histogram_of(c.values), c.late_loss_rate), c.delay);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindDelay,
    testing::Values(
        selection_case{"TwoPercentTailAboveOnePercent", {{20, 98}, {200, 2}}, 1, 200},
        selection_case{"ExactlyTheTargetIsNotAbove", {{20, 98}, {200, 2}}, 2, 20},
        // 100/3 rounds to the same float as 33.333332: not above it.
        selection_case{"QuotientRoundedToFloat", {{10, 2}, {500, 1}}, 33.333332f, 10},
        selection_case{"JustBelowTheThird", {{10, 2}, {500, 1}}, 33.3f, 500},
        selection_case{"AllZeroDelays", {{0, 10}}, 50, 0},
        selection_case{"AllLost", {{-1, 10}}, 5, -1},
        selection_case{"LossesEnlargeTheDivisorOnly", {{-1, 10}, {10, 90}}, 89.9f, 10},
        selection_case{"TargetAtTheReceivedShare", {{-1, 10}, {10, 90}}, 90, -1},
        selection_case{"HundredPercent", {{10, 5}}, 100, -1},
        selection_case{"NegativeTarget", {{10, 5}}, -1, 1999},
        selection_case{"NoValues", {}, 1, -1},
        selection_case{"NotANumber", {{10, 5}}, NAN, -1}),
    [](const testing::TestParamInfo<selection_case>& info) { return info.param.name; });

struct select_result {
  uint32_t jbm_delay;
  std::string out;
};

select_result select(const run_lengths& values, float rate, uint32_t jbm_delay) {
  delay_histogram h = histogram_of(values);
  testing::internal::CaptureStdout();
  select_delay(h, rate, jbm_delay);
  fflush(stdout);
  return {jbm_delay, testing::internal::GetCapturedStdout()};
}

TEST(SelectDelay, PrintsTheChosenDelayWithTheTarget) {
  select_result r = select({{20, 98}, {200, 2}}, 1, 0);
  EXPECT_EQ(r.jbm_delay, 200u);
  EXPECT_EQ(r.out, "selected 200ms to stay below 1.000000 late loss\n");
}

TEST(SelectDelay, ChosenDelayReplacesAGivenOne) {
  select_result r = select({{10, 2}, {500, 1}}, 33.333332f, 40);
  EXPECT_EQ(r.jbm_delay, 10u);
  EXPECT_EQ(r.out, "selected 10ms to stay below 33.333332 late loss\n");
}

TEST(SelectDelay, GivenDelayStaysWhenNoneIsChosen) {
  select_result r = select({{10, 5}}, 100, 40);
  EXPECT_EQ(r.jbm_delay, 40u);
  EXPECT_EQ(r.out, "");
}

TEST(SelectDelay, ZeroMeetsATargetThatNoDelayExceeds) {
  for (const run_lengths& values : {run_lengths{{-1, 4}}, run_lengths{}, run_lengths{{7, 3}}}) {
    select_result r = select(values, 100, 0);
    EXPECT_EQ(r.jbm_delay, 0u);
    EXPECT_EQ(r.out, "selected 0ms to stay below 100.000000 late loss\n");
  }
}

}  // namespace
