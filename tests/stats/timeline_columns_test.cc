// The timeline's reading of a window into columns, against the plain model
// of the window and against the first pass: the same values in the same
// columns, on one thread and on several in chunks that cut the file at
// every place, wrapped and shifted windows, and a value out of range
// stopping it where it stops the first pass.

#include "stats/timeline_columns.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "profile/window.h"
#include "support/test_files.h"
#include "support/window_model.h"

namespace {

struct read_both {
  window_result result;
  timeline_window w;
  window_result first_pass;
  delay_histogram h;
  window_shape shape;
};

read_both read_window(const std::string& path, int32_t shift, int32_t length, uint32_t columns,
                      const pass_threads& threads) {
  read_both got;
  owned_read_buffer storage(7);
  {
    int fd = open(path.c_str(), O_RDONLY);
    window_reader r;
    init_reader(r, fd, storage.buffer());
    got.result = read_timeline_window(r, shift, length, columns, threads, got.w);
    close(fd);
  }
  int fd = open(path.c_str(), O_RDONLY);
  window_reader r;
  init_reader(r, fd, storage.buffer());
  loss_candidates none;
  init_candidates(none, nullptr, 0, 0);
  got.first_pass = count_window(r, shift, length, got.h, got.shape, none, threads);
  close(fd);
  return got;
}

// What the columns must hold: the model's window cut at c n / C.
void expect_columns(const timeline_window& w, const std::vector<int32_t>& values,
                    uint32_t columns) {
  uint32_t n = uint32_t(values.size());
  ASSERT_EQ(w.length, n);
  ASSERT_EQ(w.columns.size(), std::min(n, columns));
  for (uint32_t c = 0; c < w.columns.size(); ++c) {
    uint64_t from = uint64_t(c) * n / w.columns.size(), to = uint64_t(c + 1) * n / w.columns.size();
    ASSERT_EQ(w.first_of(c), from);
    std::map<int32_t, uint32_t> delays;
    uint32_t lost = 0;
    for (uint64_t i = from; i < to; ++i) {
      if (values[i] == -1)
        ++lost;
      else
        ++delays[values[i]];
    }
    const timeline_column& got = w.columns[c];
    ASSERT_EQ(got.values, to - from) << "column " << c;
    ASSERT_EQ(got.lost, lost) << "column " << c;
    std::map<int32_t, uint32_t> got_delays;
    for (const delay_count& d : got.delays) got_delays[d.delay] += d.count;
    ASSERT_EQ(got_delays, delays) << "column " << c;
    ASSERT_TRUE(std::is_sorted(got.delays.begin(), got.delays.end(),
                               [](const delay_count& a, const delay_count& b) {
                                 return a.delay < b.delay;
                               }));
  }
}

TEST(TimelineColumns, OneThreadAndManyGiveTheModelsColumns) {
  // Whatever follows a number is its line's too, bytes that are newlines
  // but for their high bit (0x8a) among them.
  const std::string lines[] = {"5",  "-1",          "1999", "0",   "7\x8a ms",
                               "30", "-1", "12\x8a\xff", "2000", "31"};
  for (int round = 0; round < 24; ++round) {
    std::string content;
    // Every third round holds a value out of range ("2000").
    int kinds = round % 3 == 0 ? 10 : 8;
    for (int i = 0; i < 30 + round; ++i)
      content += lines[(i * 7 + round) % kinds] + (i % 11 == 10 ? "\r\n" : "\n");
    if (round % 4 == 1) content.pop_back();  // no final newline
    temp_dir dir;
    write_file(dir.file("profile"), content);
    for (int32_t shift : {0, 3}) {
      for (int32_t length : {0, 5, 30, 1000}) {
        model_window model = model_window_values(content, shift, length);
        for (uint32_t columns : {1u, 7u, 1000u}) {
          for (pass_threads threads : {pass_threads{}, pass_threads{2, 1}, pass_threads{3, 5},
                                       pass_threads{4, 13}}) {
            SCOPED_TRACE("round " + std::to_string(round) + ", shift " + std::to_string(shift) +
                         ", length " + std::to_string(length) + ", columns " +
                         std::to_string(columns) + ", threads " +
                         std::to_string(threads.threads) + ", chunk " +
                         std::to_string(threads.min_chunk_bytes));
            read_both got = read_window(dir.file("profile"), shift, length, columns, threads);
            ASSERT_EQ(got.result.error, got.first_pass.error);
            ASSERT_EQ(got.result.line, got.first_pass.line);
            ASSERT_EQ(got.result.error == window_error::none, model.status == 0);
            if (model.status != 0) continue;
            expect_columns(got.w, model.values, columns);
            ASSERT_EQ(got.w.histogram.processed_count, got.h.processed_count);
            for (int32_t d = 0; d < kDelayBins; ++d)
              ASSERT_EQ(got.w.histogram.bins[d], got.h.bins[d]) << d;
            ASSERT_EQ(got.w.wrapped_lines, got.shape.file_lines);
          }
        }
      }
    }
  }
}

// Late means a delay greater than the line; the median is the lower
// middle.
TEST(TimelineColumns, LateAndMedian) {
  timeline_column c;
  c.values = 6;
  c.lost = 1;
  c.delays = {{10, 1}, {20, 2}, {30, 2}};
  EXPECT_EQ(c.late_at(20), 2u);
  EXPECT_EQ(c.late_at(19), 4u);
  EXPECT_EQ(c.late_at(30), 0u);
  EXPECT_EQ(c.median(), 20);
  EXPECT_EQ(c.smallest(), 10);
  EXPECT_EQ(c.largest(), 30);
  timeline_column even;
  even.values = 4;
  even.delays = {{10, 1}, {20, 1}, {30, 1}, {40, 1}};
  EXPECT_EQ(even.median(), 20);
  timeline_column none;
  none.values = none.lost = 2;
  EXPECT_EQ(none.median(), -1);
  EXPECT_EQ(none.late_at(0), 0u);
}

}  // namespace
