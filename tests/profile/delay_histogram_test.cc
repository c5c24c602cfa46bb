#include "profile/delay_histogram.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <math.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "jbmpattern.h"
#include "output.h"
#include "test_files.h"

namespace {

std::string repeat_lines(const std::string& line, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += line + "\n";
  return s;
}

// (value, how many times) in window order.
using run_lengths = std::vector<std::pair<int32_t, int>>;

delay_histogram histogram_of(const run_lengths& values) {
  delay_histogram h;
  for (auto [v, n] : values)
    for (int i = 0; i < n; ++i) EXPECT_TRUE(add_value(h.bins, ++h.processed_count, v));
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
    delay_histogram h;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(add_value(h.bins, 5, bad));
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
  flush_output(standard_output());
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

namespace {

struct counted {
  int status;
  delay_histogram h;
  window_shape shape;
  std::string err;
  std::vector<std::pair<uint32_t, int32_t>> candidates;
  int32_t threshold;
  bool overflowed;
};

counted count(const std::string& content, int32_t shift, int32_t length,
              uint32_t candidate_capacity = 1024) {
  temp_dir dir;
  write_file(dir.file("profile"), content);
  int fd = open(dir.file("profile").c_str(), O_RDONLY);
  char storage[8];  // small, so that lines straddle refills
  window_reader r;
  init_reader(r, fd, "profile", storage, sizeof storage);
  std::vector<uint32_t> positions(candidate_capacity);
  std::vector<int16_t> values(candidate_capacity);
  loss_candidates c;
  init_candidates(c, positions.data(), values.data(), candidate_capacity,
                  length > 0 ? uint32_t(length) : 0);
  counted out;
  testing::internal::CaptureStderr();
  out.status = count_window(r, shift, length, out.h, out.shape, c);
  out.err = testing::internal::GetCapturedStderr();
  close(fd);
  for (uint32_t i = 0; i < c.size; ++i)
    out.candidates.push_back({candidate_position(c, i), c.values[i]});
  out.threshold = c.threshold;
  out.overflowed = c.overflowed;
  return out;
}

TEST(CountWindow, WindowInsideTheFile) {
  counted c = count("10\n20\n30\n40\n", 1, 2);
  EXPECT_EQ(c.status, status_ok);
  EXPECT_EQ(c.h.processed_count, 2u);
  EXPECT_EQ(c.h.bins[20] + c.h.bins[30], 2u);
  EXPECT_EQ(c.shape.tail, 2u);
  EXPECT_EQ(c.shape.file_lines, 0u);
}

TEST(CountWindow, WrappedWindowIsTailCyclesAndHead) {
  // 20 30 | 10 20 30 | 10 20 30 | 10 : tail 2, two cycles of 3, head 1.
  counted c = count("10\n20\n30\n", 1, 9);
  EXPECT_EQ(c.status, status_ok);
  EXPECT_EQ(c.shape.tail, 2u);
  EXPECT_EQ(c.shape.file_lines, 3u);
  EXPECT_EQ(c.shape.cycles, 2u);
  EXPECT_EQ(c.shape.head, 1u);
  EXPECT_EQ(c.h.processed_count, 9u);
  EXPECT_EQ(c.h.bins[10], 3u);
  EXPECT_EQ(c.h.bins[20], 3u);
  EXPECT_EQ(c.h.bins[30], 3u);
  // One reading of the file after the tail: positions in reading order.
  EXPECT_EQ(c.candidates, (std::vector<std::pair<uint32_t, int32_t>>{
                              {0, 20}, {1, 30}, {2, 10}, {3, 20}, {4, 30}}));
}

TEST(CountWindow, LongWindowCostsOneCycle) {
  counted c = count("-1\n7\n", 0, 2000000001);
  EXPECT_EQ(c.status, status_ok);
  EXPECT_EQ(c.shape.tail, 2u);
  EXPECT_EQ(c.shape.cycles, 999999999u);
  EXPECT_EQ(c.shape.head, 1u);
  EXPECT_EQ(c.h.bins[7], 1000000000u);
  EXPECT_EQ(lost_count(c.h), 1000000001u);
}

TEST(CountWindow, ShiftToTheEndWrapsAtOnce) {
  counted c = count("10\n20\n30", 3, 4);
  EXPECT_EQ(c.status, status_ok);
  EXPECT_EQ(c.shape.tail, 0u);
  EXPECT_EQ(c.shape.file_lines, 3u);
  EXPECT_EQ(c.shape.cycles, 1u);
  EXPECT_EQ(c.shape.head, 1u);
  EXPECT_EQ(c.h.bins[10], 2u);
}

struct failure_case {
  const char* name;
  std::string content;
  int32_t shift;
  int32_t length;
  int status;
  const char* err;
};

void PrintTo(const failure_case& c, std::ostream* os) { *os << c.name; }

class CountWindowFails : public testing::TestWithParam<failure_case> {};

TEST_P(CountWindowFails, WithItsMessage) {
  counted c = count(GetParam().content, GetParam().shift, GetParam().length);
  EXPECT_EQ(c.status, GetParam().status);
  EXPECT_EQ(c.err, GetParam().err);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CountWindowFails,
    testing::Values(
        failure_case{"ShiftPastTheEnd", "1\n2\n", 3, 1, status_failed, "shift out of range\n"},
        failure_case{"EmptyFile", "", 0, 1, status_failed, "unable to rewind and read file\n"},
        failure_case{"BadValueInTheTail", "1\n2000\n3\n", 0, 3, status_stopped,
                     "value in line 2 out of range - aborting\n"},
        // Skipped lines are not checked, until the window wraps onto them.
        failure_case{"BadValueInTheSkipIsNotChecked", "-2\n1\n", 1, 1, status_ok, ""},
        failure_case{"BadValueInTheWrappedHead", "-2\n1\n5\n", 1, 4, status_stopped,
                     "value in line 3 out of range - aborting\n"},
        failure_case{"BadValueInTheWrappedRest", "1\n-2\n5\n", 2, 30, status_stopped,
                     "value in line 3 out of range - aborting\n"},
        failure_case{"BadValueAfterTheWindowEnds", "1\n2\n-2\n", 0, 2, status_ok, ""},
        failure_case{"FirstOfTwoBadValues", "1\n3000\n-5\n", 0, 3, status_stopped,
                     "value in line 2 out of range - aborting\n"}),
    [](const testing::TestParamInfo<failure_case>& info) { return info.param.name; });

TEST(LossCandidates, ThresholdRisesAndKeepsEveryLossAboveIt) {
  std::string profile;
  for (int i = 0; i < 1000; ++i) profile += std::to_string(i % 10 == 0 ? -1 : i % 200) + "\n";
  counted c = count(profile, 0, 1000, 256);
  ASSERT_FALSE(c.overflowed);
  EXPECT_GT(c.threshold, 0);
  uint32_t expected = 0;
  for (int i = 0; i < 1000; ++i) {
    int v = i % 10 == 0 ? -1 : i % 200;
    if (v == -1 || v >= c.threshold) ++expected;
  }
  EXPECT_EQ(c.candidates.size(), expected);
  for (auto [position, v] : c.candidates) {
    int i = int(position);
    EXPECT_EQ(v, i % 10 == 0 ? -1 : i % 200);
  }
}

// Found by fuzzing: a full record of two lost markers kept both when it
// "made room", and the third was written past its end.
TEST(LossCandidates, TinyRecordAlwaysMakesRoom) {
  for (uint32_t room : {2u, 3u, 5u}) {
    counted lost = count(repeat_lines("-1", 6), 0, 6, room);
    EXPECT_TRUE(lost.overflowed) << room;
    counted delays = count("8\n9\n-1\n1\n9\n-1\n", 0, 6, room);
    EXPECT_LE(delays.candidates.size(), room);
  }
}

TEST(LossCandidates, TooManyLostMarkersOverflow) {
  counted c = count(repeat_lines("-1", 300), 0, 300, 256);
  EXPECT_TRUE(c.overflowed);
  EXPECT_EQ(c.status, status_ok);
}

}  // namespace
