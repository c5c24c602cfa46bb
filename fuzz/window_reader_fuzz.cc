// The window reader, the number rule and both passes over arbitrary bytes,
// against the plain model of tests/window_model.h.  The read buffer size
// varies so that numbers, white space and newlines fall on buffer edges.
//
// Input: 7 bytes of settings, then the profile.
//   [0] read buffer size   [1] shift + 16   [2,3] length + 3
//   [4] candidate room and delay   [5] frames per packet, -b, and the
//   first pass's threads (which count only without a record) and their
//   chunk size   [6] what the record is told it is for

#include <stddef.h>
#include <stdint.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "base/exit_status.h"
#include "fuzz_util.h"
#include "pattern/pattern_writer.h"
#include "pattern/second_pass.h"
#include "profile/delay_histogram.h"
#include "profile/window.h"
#include "profile/window_report.h"
#include "support/window_model.h"

namespace {

struct collecting_sink {
  std::vector<int32_t>* values;
  bool operator()(int32_t v, uint32_t) {
    values->push_back(v);
    return true;
  }
};

// Every line after the skip, as the reader parses it.
void check_lines(const std::string& content, int32_t shift, size_t capacity) {
  int fd = memory_file(content);
  owned_read_buffer storage(capacity);
  window_reader r;
  init_reader(r, fd, storage.buffer());
  std::vector<int32_t> got;
  skip_result skipped = skip_shift(r, shift);
  if (skipped == skip_result::ok) {
    uint32_t left = UINT32_MAX;
    collecting_sink sink{&got};
    FUZZ_CHECK(read_lines(r, left, sink) == lines_end::end_of_file);
  }
  close(fd);

  std::vector<int32_t> lines = model_lines(content);
  size_t first = shift > 0 ? size_t(shift) : 0;
  if (first > lines.size()) {
    FUZZ_CHECK(skipped == skip_result::short_file);
    return;
  }
  FUZZ_CHECK(skipped == skip_result::ok);
  FUZZ_CHECK(got == std::vector<int32_t>(lines.begin() + long(first), lines.end()));
}

// Both passes, against the model's window and pattern.
void check_passes(const std::string& content, int32_t shift, int32_t length,
                  size_t capacity, uint32_t candidate_room, uint32_t jbm_delay,
                  uint32_t frames_per_packet, bool byte_oriented, const pass_threads& threads,
                  uint8_t aim) {
  int in = memory_file(content);
  int out = memory_file("");
  owned_read_buffer storage(capacity);
  window_reader r;
  init_reader(r, in, storage.buffer());
  std::vector<uint16_t> words(candidate_room);
  loss_candidates c;
  init_candidates(c, words.data(), candidate_room, length > 0 ? uint32_t(length) : 0);
  if (aim % 3 == 1) aim_candidates(c, float(aim / 3 % 40), false, 0);
  if (aim % 3 == 2) aim_candidates(c, 0, true, jbm_delay);
  delay_histogram h;
  window_shape shape;
  window_result counted = count_window(r, shift, length, h, shape, c, threads);
  captured_stream err(2);
  int status = report_window_result(counted, "profile", "pattern");
  std::string message = err.take();

  model_window expected = model_window_values(content, shift, length);
  FUZZ_CHECK(message == expected.err);
  FUZZ_CHECK(status == (expected.status == 1 ? status_stopped : expected.status));
  if (status == status_ok) {
    delay_histogram model;
    for (int32_t v : expected.values)
      if (v >= 0) ++model.bins[v];
    FUZZ_CHECK(h.processed_count == expected.values.size());
    for (int32_t d = 0; d < kDelayBins; ++d) FUZZ_CHECK(h.bins[d] == model.bins[d]);

    // The record holds what it says, at the places the first pass read.
    uint32_t read = shape.tail + (shape.cycles > 0 ? shape.file_lines : shape.head);
    if (!c.overflowed) {
      std::vector<std::pair<uint32_t, int32_t>> wanted, recorded;
      for (uint32_t p = 0; p < read; ++p)
        if (candidate_wanted(c, expected.values[p])) wanted.push_back({p, expected.values[p]});
      if (c.dense) {
        for (uint32_t i = 0; i < c.used; ++i) recorded.push_back({i, dense_value(c, i)});
      } else {
        candidate_cursor at;
        uint32_t p;
        int32_t v;
        while (next_candidate(c, at, p, v)) recorded.push_back({p, v});
      }
      FUZZ_CHECK(recorded == wanted);
    }

    std::vector<char> pattern_storage(16 + capacity * 4);
    pattern_writer w;
    init_pattern_writer(w, out, frames_per_packet, byte_oriented, pattern_storage.data(),
                        pattern_storage.size());
    FUZZ_CHECK(write_window(r, shift, shape, h, c, w, jbm_delay).error == window_error::none);
    FUZZ_CHECK(file_content(out) ==
          model_pattern(expected.values, jbm_delay, frames_per_packet, byte_oriented));
  }
  close(in);
  close(out);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  keep_reports_visible();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 7) return 0;
  size_t capacity = data[0] >= 240 ? 65536 : 1 + data[0] % 40;
  int32_t shift = int32_t(data[1]) - 16;
  int32_t length = int32_t((data[2] | data[3] << 8) % 3000) - 3;
  static const uint32_t kRooms[] = {0, 16, 17, 40, 4096};
  uint32_t candidate_room = kRooms[data[4] % 5];
  uint32_t jbm_delay = uint32_t(data[4]) * 9;
  uint32_t frames_per_packet = 1 + (data[5] & 1);
  bool byte_oriented = data[5] & 2;
  pass_threads threads{1 + uint32_t(data[5] >> 2) % 4, 1 + uint64_t(data[5] >> 4) * 3};
  std::string content(reinterpret_cast<const char*>(data) + 7, size - 7);

  check_lines(content, shift, capacity);
  check_passes(content, shift, length, capacity, candidate_room, jbm_delay,
               frames_per_packet, byte_oriented, threads, data[6]);
  return 0;
}
