// The window and its two passes: the shape of a wrapped window, the first
// pass's counts, messages and record, and every way the second pass makes
// the pattern, against the plain model of tests/window_model.h.

#include "profile/window.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/exit_status.h"
#include "base/output.h"
#include "profile/line_block.h"
#include "support/case_name.h"
#include "support/test_files.h"
#include "support/window_messages.h"
#include "support/window_model.h"

namespace {

std::string repeat_lines(const std::string& line, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += line + "\n";
  return s;
}

// The record's entries as (position, value).
std::vector<std::pair<uint32_t, int32_t>> entries_of(const loss_candidates& c) {
  std::vector<std::pair<uint32_t, int32_t>> entries;
  if (c.dense) {
    for (uint32_t i = 0; i < c.used; ++i) entries.push_back({i, dense_value(c, i)});
    return entries;
  }
  candidate_cursor at;
  uint32_t position;
  int32_t v;
  while (next_candidate(c, at, position, v)) entries.push_back({position, v});
  return entries;
}

struct counted {
  int status;
  delay_histogram h;
  window_shape shape;
  std::string err;
  std::vector<std::pair<uint32_t, int32_t>> candidates;
  int32_t threshold;
  bool overflowed;
};

// The first pass through a read buffer of `buffer_bytes` (small by default,
// so that lines straddle refills; large enough for blocks of lines from
// 64 on), the record aimed at late loss `aim` percent where not negative.
counted count(const std::string& content, int32_t shift, int32_t length,
              uint32_t candidate_capacity = 1024, size_t buffer_bytes = 7, float aim = -1) {
  temp_dir dir;
  write_file(dir.file("profile"), content);
  int fd = open(dir.file("profile").c_str(), O_RDONLY);
  owned_read_buffer storage(buffer_bytes);
  window_reader r;
  init_reader(r, fd, storage.buffer());
  std::vector<uint16_t> words(candidate_capacity);
  loss_candidates c;
  init_candidates(c, words.data(), candidate_capacity, length > 0 ? uint32_t(length) : 0);
  if (aim >= 0) aim_candidates(c, aim, false, 0);
  counted out;
  window_result result = count_window(r, shift, length, out.h, out.shape, c);
  out.status = status_of(result);
  out.err = message_of(result);
  close(fd);
  out.candidates = entries_of(c);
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
    case_name());

TEST(FirstPassRecord, ThresholdRisesAndKeepsEveryLossAboveIt) {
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
TEST(FirstPassRecord, TinyRecordAlwaysMakesRoom) {
  for (uint32_t room : {2u, 3u, 5u}) {
    counted lost = count(repeat_lines("-1", 6), 0, 6, room);
    EXPECT_TRUE(lost.overflowed) << room;
    counted delays = count("8\n9\n-1\n1\n9\n-1\n", 0, 6, room);
    EXPECT_LE(delays.candidates.size(), room);
  }
}

// Lines read in blocks keep the record that lines read one by one keep:
// the same entries, threshold and overflow, and the same counts, however
// the record's room and aim make its threshold rise (from 0 at once, or
// after its dense start), and with values out of range among them.
TEST(FirstPassRecord, BlocksKeepWhatLinesOneByOneKeep) {
  std::mt19937 random(3);
  struct record_case {
    uint32_t values, room;
    float aim;
    int lost_in_100, spikes_in_1000;
    bool out_of_range;
  } const cases[] = {
      {5000, 1024, -1, 2, 10, false},   {5000, 64, -1, 2, 10, false},
      {5000, 16, -1, 5, 10, false},     {200000, 70000, 1, 2, 5, false},
      {200000, 70000, 0.1f, 1, 20, false}, {200000, 4096, 1, 2, 5, false},
      {100000, 1024, 5, 30, 100, false}, {50000, 70000, 1, 2, 5, true},
  };
  for (const record_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.values) + " values, room " + std::to_string(c.room));
    std::string profile;
    for (uint32_t i = 0; i < c.values; ++i) {
      uint32_t r = uint32_t(random() % 1000);
      int v = r < uint32_t(c.lost_in_100) * 10 ? -1
              : r >= 1000 - uint32_t(c.spikes_in_1000) ? int(100 + random() % 1800)
                                                        : int(20 + random() % 15);
      if (c.out_of_range && i == c.values * 3 / 4) v = 2000;
      profile += std::to_string(v) + "\n";
    }
    use_line_blocks(false);
    counted one_by_one = count(profile, 0, int32_t(c.values), c.room, kReadBufferBytes, c.aim);
    use_line_blocks(true);
    counted in_blocks = count(profile, 0, int32_t(c.values), c.room, kReadBufferBytes, c.aim);
    EXPECT_EQ(in_blocks.status, one_by_one.status);
    EXPECT_EQ(in_blocks.err, one_by_one.err);
    EXPECT_EQ(in_blocks.overflowed, one_by_one.overflowed);
    EXPECT_EQ(in_blocks.threshold, one_by_one.threshold);
    EXPECT_EQ(in_blocks.candidates, one_by_one.candidates);
    EXPECT_EQ(in_blocks.h.processed_count, one_by_one.h.processed_count);
    EXPECT_TRUE(std::equal(in_blocks.h.bins, in_blocks.h.bins + kDelayBins, one_by_one.h.bins));
  }
}

TEST(FirstPassRecord, TooManyLostMarkersOverflow) {
  counted c = count(repeat_lines("-1", 300), 0, 300, 256);
  EXPECT_TRUE(c.overflowed);
  EXPECT_EQ(c.status, status_ok);
}


// The tail counted on several threads, in chunks that cut the file at
// every place, gives what one thread gives: counts, shape, and the first
// value out of range in window order.
TEST(CountWindowOnThreads, GivesWhatOneThreadGives) {
  const std::string lines[] = {"5", "-1", "1999", "", "  7 ms", "2000", "0042", "12:", "-2", "31"};
  for (int round = 0; round < 40; ++round) {
    std::string content;
    for (int i = 0; i < 30 + round; ++i)
      content += lines[(i * 7 + round) % (round % 3 == 0 ? 10 : 5)] + (i % 11 == 10 ? "\r\n" : "\n");
    if (round % 4 == 1) content.pop_back();  // no final newline
    for (int32_t shift : {0, 3}) {
      for (int32_t length : {5, 30, 1000}) {
        temp_dir dir;
        write_file(dir.file("profile"), content);
        auto pass = [&](const pass_threads& threads, delay_histogram& h, window_shape& shape) {
          int fd = open(dir.file("profile").c_str(), O_RDONLY);
          owned_read_buffer storage(7);
          window_reader r;
          init_reader(r, fd, storage.buffer());
          loss_candidates none;
          init_candidates(none, nullptr, 0, 0);
          window_result got = count_window(r, shift, length, h, shape, none, threads);
          close(fd);
          return got;
        };
        delay_histogram one, many;
        window_shape one_shape, many_shape;
        window_result expected = pass({}, one, one_shape);
        for (uint32_t threads = 2; threads <= 4; ++threads) {
          for (uint64_t chunk = 1; chunk <= 24; chunk += 1 + chunk / 4) {
            many = delay_histogram();
            window_result got = pass({threads, chunk}, many, many_shape);
            SCOPED_TRACE("round " + std::to_string(round) + ", shift " + std::to_string(shift) +
                         ", length " + std::to_string(length) + ", threads " +
                         std::to_string(threads) + ", chunk " + std::to_string(chunk));
            ASSERT_EQ(got.error, expected.error);
            ASSERT_EQ(got.line, expected.line);
            if (expected.error != window_error::none) continue;
            ASSERT_EQ(many.processed_count, one.processed_count);
            for (int32_t d = 0; d < kDelayBins; ++d) ASSERT_EQ(many.bins[d], one.bins[d]) << d;
            ASSERT_EQ(many_shape.tail, one_shape.tail);
            ASSERT_EQ(many_shape.cycles, one_shape.cycles);
            ASSERT_EQ(many_shape.head, one_shape.head);
          }
        }
      }
    }
  }
}

// The record kept in parts on several threads and joined in order keeps
// what the rule says: every lost marker and every delay at or above its
// threshold, at its place in reading order, and nothing else; or it has
// overflowed.  Small records make the parts raise their thresholds and
// the joins raise them again, or make the parts give up to one thread;
// counts and shape are one thread's, and a record aimed at a delay covers
// it whenever one thread's does.
TEST(RecordOnThreads, KeepsWhatItsRuleSays) {
  std::mt19937 random(13);
  for (int round = 0; round < 60; ++round) {
    std::vector<int32_t> values;
    int lines = round % 4 == 3 ? 20000 : 50 + int(random() % 2000);
    for (int i = 0; i < lines; ++i) {
      bool burst = random() % 40 == 0;
      for (int b = burst ? 1 + int(random() % 6) : 1; b > 0 && i < lines; --b, i += b > 1)
        values.push_back(burst ? -1 : int32_t(random() % 4 == 0 ? random() % 2000 : random() % 60));
    }
    std::string content;
    for (int32_t v : values) content += std::to_string(v) + "\n";
    int32_t n = int32_t(values.size());
    int32_t shift = int32_t(random() % uint32_t(n / 2 + 1));
    int32_t length = round % 3 == 0 ? n / 3 : round % 3 == 1 ? n - shift : 3 * n;
    uint32_t capacity = std::vector<uint32_t>{16, 64, 300, 4096, 100000}[random() % 5];
    temp_dir dir;
    write_file(dir.file("profile"), content);
    struct pass_result {
      window_result result;
      delay_histogram h;
      window_shape shape;
      std::vector<std::pair<uint32_t, int32_t>> entries;
      int32_t threshold = 0;
      bool overflowed = false;
    };
    auto pass = [&](const pass_threads& threads) {
      pass_result out;
      int fd = open(dir.file("profile").c_str(), O_RDONLY);
      owned_read_buffer storage(64);
      window_reader r;
      init_reader(r, fd, storage.buffer());
      std::vector<uint16_t> words(capacity);
      loss_candidates c;
      init_candidates(c, words.data(), capacity, uint32_t(length));
      aim_candidates(c, round % 2 ? 5.0f : 0, round % 2 == 0, 40);
      out.result = count_window(r, shift, length, out.h, out.shape, c, threads);
      close(fd);
      out.entries = entries_of(c);
      out.threshold = c.threshold;
      out.overflowed = c.overflowed;
      return out;
    };
    pass_result one = pass({});
    ASSERT_EQ(one.result.error, window_error::none);
    // The first pass reads the tail, then the file once more at most.
    std::vector<int32_t> order(values.begin() + shift, values.end());
    if (int32_t(order.size()) > length) order.resize(size_t(length));
    if (one.shape.file_lines != 0) {
      uint32_t more = one.shape.head + (one.shape.cycles > 0 ? n - one.shape.head : 0);
      order.insert(order.end(), values.begin(), values.begin() + more);
    }
    for (uint32_t threads = 2; threads <= 4; ++threads) {
      for (uint64_t chunk : {uint64_t(1), uint64_t(7), uint64_t(64), uint64_t(700)}) {
        pass_result many = pass({threads, chunk});
        SCOPED_TRACE("round " + std::to_string(round) + ", capacity " +
                     std::to_string(capacity) + ", threads " + std::to_string(threads) +
                     ", chunk " + std::to_string(chunk));
        ASSERT_EQ(many.result.error, window_error::none);
        ASSERT_EQ(many.h.processed_count, one.h.processed_count);
        for (int32_t d = 0; d < kDelayBins; ++d) ASSERT_EQ(many.h.bins[d], one.h.bins[d]) << d;
        ASSERT_EQ(many.shape.tail, one.shape.tail);
        ASSERT_EQ(many.shape.cycles, one.shape.cycles);
        bool aimed_at_delay = round % 2 == 0;
        bool one_covers = !one.overflowed && one.threshold <= 41;
        if (aimed_at_delay && one_covers) {
          ASSERT_FALSE(many.overflowed);
          ASSERT_LE(many.threshold, 41);
        }
        if (many.overflowed) continue;
        std::vector<std::pair<uint32_t, int32_t>> expected;
        for (uint32_t i = 0; i < order.size(); ++i)
          if (order[i] == kLostMarker || order[i] >= many.threshold)
            expected.push_back({i, order[i]});
        ASSERT_EQ(many.entries, expected);
      }
    }
  }
}

// Joining a part rewrites its record in the storage the parts share, and
// an entry across the seam may take more words than it took in its part.
// Here the first part's record ends two words short of its share: after
// the dense start of 64 Ki delays under the threshold, a run of lost
// markers, then one more after 2^20 delays under the threshold (5 words).
// 2^20 more such delays lead to the seam, and the second part begins with
// two lost markers.  Across the seam the first of them needs 5 words where
// its part gave it one; without room between the parts, the join would
// overwrite the second before reading it.
TEST(RecordOnThreads, SeamAfterANearlyFullPart) {
  constexpr uint32_t kCapacity = 1088 * 1024;
  // jbmpattern's record in two shares: as the parts get them (the join's
  // room taken off the whole), and as they would get them with no room
  // taken at all.  With either share, parts packed end to end lose an
  // entry at the seam.
  for (uint32_t share : {(kCapacity - 2 * kJoinSlack) / 2, kCapacity / 2}) {
    SCOPED_TRACE(share);
    std::vector<int32_t> values(64 * 1024, 5);
    // The first lost marker takes 4 words (after 64 Ki values), the others
    // one each: 7 words of the share are left.
    values.insert(values.end(), share - 10, -1);
    values.insert(values.end(), (1 << 20) + 8, 5);
    values.push_back(-1);
    values.insert(values.end(), (1 << 20) + 100, 5);
    values.back() = 40;  // under the threshold too, a byte longer: the halves can be equal
    size_t seam = values.size();
    values.insert(values.end(), 2, -1);
    std::string first, second;
    for (size_t i = 0; i < values.size(); ++i)
      (i < seam ? first : second) += std::to_string(values[i]) + "\n";
    // The second part as long in bytes as the first, so that two threads
    // cut the tail at the seam.
    while (second.size() < first.size()) {
      second += "5\n";
      values.push_back(5);
    }
    ASSERT_EQ(second.size(), first.size());
    temp_dir dir;
    write_file(dir.file("profile"), first + second);
    const uint32_t n = uint32_t(values.size());
    for (uint32_t threads : {1u, 2u}) {
      SCOPED_TRACE(threads);
      int fd = open(dir.file("profile").c_str(), O_RDONLY);
      owned_read_buffer storage(65536);
      window_reader r;
      init_reader(r, fd, storage.buffer());
      std::vector<uint16_t> words(kCapacity);
      loss_candidates c;
      init_candidates(c, words.data(), kCapacity, n);
      aim_candidates(c, 0, true, 40);
      delay_histogram h;
      window_shape shape;
      window_result result =
          count_window(r, 0, int32_t(n), h, shape, c, pass_threads{threads, first.size()});
      close(fd);
      ASSERT_EQ(result.error, window_error::none);
      ASSERT_FALSE(c.overflowed);
      std::vector<std::pair<uint32_t, int32_t>> expected;
      for (uint32_t i = 0; i < n; ++i)
        if (values[i] == -1 || values[i] >= c.threshold) expected.push_back({i, values[i]});
      EXPECT_TRUE(entries_of(c) == expected) << "a record of " << entries_of(c).size()
                                             << " entries for " << expected.size();
    }
  }
}

}  // namespace
