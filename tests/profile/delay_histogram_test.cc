/*
 * Checks the counts read from a histogram of packet delays, and the delay chosen from it for a
 * target percentage of late packets. Inputs are written as run lengths, which histogram_of expands
 * into the bins and the processed count. Both the count test and the table of selection cases
 * build their input through it, so the expected numbers can be worked out from the listed runs.
 */
#include "profile/delay_histogram.h"

#include <gtest/gtest.h>
#include <math.h>

#include <utility>
#include <vector>

#include "support/case_name.h"

namespace {

// (value, how many times) in window order.
using run_lengths = std::vector<std::pair<int32_t, int>>;

delay_histogram histogram_of(const run_lengths& values) {
  delay_histogram h;
  for (auto [v, n] : values)
    for (int i = 0; i < n; ++i) {
      EXPECT_TRUE(in_range(v));
      ++h.processed_count;
      // A lost value, -1, raises only the processed count, so losses show as processed values that
      // no bin holds.
      if (is_delay(v)) ++h.bins[v];
    }
  return h;
}

TEST(DelayHistogram, CountsOfLostAndLateAndTheLargestDelay) {
  delay_histogram h = histogram_of({{-1, 1}, {20, 3}, {100, 1}, {1999, 2}});
  EXPECT_EQ(lost_count(h), 1u);
  EXPECT_EQ(largest_delay(h), 1999);
  EXPECT_EQ(late_count(h, 19), 6u);
  EXPECT_EQ(late_count(h, 20), 3u);
  EXPECT_EQ(late_count(h, 100), 2u);
  EXPECT_EQ(late_count(h, 1998), 2u);
  EXPECT_EQ(late_count(h, 1999), 0u);
  // Converted to unsigned, -5 becomes 4294967291, past the largest delay, so nothing counts as
  // late.
  EXPECT_EQ(late_count(h, uint32_t(-5)), 0u);  // a negative -d
  EXPECT_EQ(largest_delay(histogram_of({{-1, 3}})), -1);
}

// Every rule of the selection, in one table.
struct selection_case {
  const char* name;
  run_lengths values;
  float target;
  uint32_t given;  // -d; 0: not given
  uint32_t delay;
  bool selected;  // the selection line is printed
};

// Without this, GoogleTest would print a failing parameter as raw bytes.
void PrintTo(const selection_case& c, std::ostream* os) { *os << c.name; }

class ChosenDelay : public testing::TestWithParam<selection_case> {};

TEST_P(ChosenDelay, IsTheSmallestDelayThatMeetsTheTarget) {
  const selection_case& c = GetParam();
  delay_choice got = chosen_delay(histogram_of(c.values), c.target, c.given);
  EXPECT_EQ(got.delay, c.delay);
  EXPECT_EQ(got.selected, c.selected);
}

// With 98 values at 20 ms and 2 at 200, a delay of 20 leaves 2 % late: above a target of 1, so 200
// is chosen, but not above a target of 2. A target of -1 is exceeded even by 0 %, so the choice
// ends at 1999.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChosenDelay,
    testing::Values(
        selection_case{"TwoPercentTailAboveOnePercent", {{20, 98}, {200, 2}}, 1, 0, 200, true},
        selection_case{"ExactlyTheTargetIsNotAbove", {{20, 98}, {200, 2}}, 2, 0, 20, true},
        // 100/3 rounds to the same float as 33.333332: not above it.
        selection_case{"QuotientRoundedToFloat", {{10, 2}, {500, 1}}, 33.333332f, 0, 10, true},
        selection_case{"JustBelowTheThird", {{10, 2}, {500, 1}}, 33.3f, 0, 500, true},
        selection_case{"AllZeroDelays", {{0, 10}}, 50, 0, 0, true},
        selection_case{"LossesEnlargeTheDivisorOnly", {{-1, 10}, {10, 90}}, 89.9f, 0, 10, true},
        selection_case{"NegativeTarget", {{10, 5}}, -1, 0, 1999, true},
        selection_case{"ChosenDelayReplacesAGivenOne", {{10, 2}, {500, 1}}, 33.333332f, 40, 10,
                       true},
        // No delay exceeds the target: 0 ms meets it, unless -d was given.
        selection_case{"AllLost", {{-1, 10}}, 5, 0, 0, true},
        selection_case{"TargetAtTheReceivedShare", {{-1, 10}, {10, 90}}, 90, 0, 0, true},
        selection_case{"HundredPercent", {{10, 5}}, 100, 0, 0, true},
        selection_case{"NoValues", {}, 1, 0, 0, true},
        selection_case{"NotANumber", {{10, 5}}, NAN, 0, 0, true},
        selection_case{"GivenDelayStaysWhenNoneIsChosen", {{10, 5}}, 100, 40, 40, false}),
    case_name());

}  // namespace
