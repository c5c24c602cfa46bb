// The window reader, the number rule and both passes over arbitrary bytes,
// against the plain model of tests/window_model.h.  The read buffer size
// varies so that numbers, white space and newlines fall on buffer edges.
//
// Input: 6 bytes of settings, then the profile.
//   [0] read buffer size   [1] shift + 16   [2,3] length + 3
//   [4] candidate room and delay   [5] frames per packet and -b

#include <stddef.h>
#include <stdint.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fuzz_util.h"
#include "jbmpattern.h"
#include "pattern/pattern_writer.h"
#include "profile/delay_histogram.h"
#include "window_model.h"

namespace {

struct collecting_sink {
  std::vector<int32_t>* values;
  bool operator()(int32_t v, uint32_t) {
    values->push_back(v);
    return true;
  }
};

// Every line after the skip, as the reader parses it.
void check_lines(const std::string& content, int32_t shift, size_t storage_size) {
  int fd = memory_file(content);
  std::vector<char> storage(storage_size);
  window_reader r;
  init_reader(r, fd, "profile", storage.data(), storage.size());
  std::vector<int32_t> got;
  captured_stream err(2);
  bool skipped = skip_shift(r, shift);
  if (skipped) {
    uint32_t left = UINT32_MAX;
    collecting_sink sink{&got};
    FUZZ_CHECK(read_lines(r, left, sink) == lines_end::end_of_file);
  }
  std::string message = err.take();
  close(fd);

  std::vector<int32_t> lines = model_lines(content);
  size_t first = shift > 0 ? size_t(shift) : 0;
  if (first > lines.size()) {
    FUZZ_CHECK(!skipped && message == "shift out of range\n");
    return;
  }
  FUZZ_CHECK(skipped && message.empty());
  FUZZ_CHECK(got == std::vector<int32_t>(lines.begin() + long(first), lines.end()));
}

// Both passes, against the model's window and pattern.
void check_passes(const std::string& content, int32_t shift, int32_t length,
                  size_t storage_size, uint32_t candidate_room, uint32_t jbm_delay,
                  uint32_t frames_per_packet, bool byte_oriented) {
  int in = memory_file(content);
  int out = memory_file("");
  std::vector<char> storage(storage_size);
  window_reader r;
  init_reader(r, in, "profile", storage.data(), storage.size());
  std::vector<uint32_t> positions(candidate_room);
  std::vector<int16_t> values(candidate_room);
  loss_candidates c;
  init_candidates(c, positions.data(), values.data(), candidate_room,
                  length > 0 ? uint32_t(length) : 0);
  delay_histogram h;
  window_shape shape;
  captured_stream err(2);
  int status = count_window(r, shift, length, h, shape, c);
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
      uint32_t wanted = 0;
      for (uint32_t p = 0; p < read; ++p)
        wanted += expected.values[p] == -1 || expected.values[p] >= c.threshold;
      FUZZ_CHECK(c.size == wanted);
      for (uint32_t i = 0; i < c.size; ++i) {
        uint32_t p = candidate_position(c, i);
        FUZZ_CHECK(p < read && c.values[i] == expected.values[p]);
      }
    }

    std::vector<char> pattern_storage(16 + storage_size * 4);
    pattern_writer w;
    init_pattern_writer(w, out, "pattern", frames_per_packet, byte_oriented,
                        pattern_storage.data(), pattern_storage.size());
    captured_stream err2(2);
    FUZZ_CHECK(write_window(r, shift, shape, h, c, w, jbm_delay) == status_ok);
    FUZZ_CHECK(err2.take().empty());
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
  if (size < 6) return 0;
  size_t storage_size = data[0] >= 240 ? 65537 : 2 + data[0] % 40;
  int32_t shift = int32_t(data[1]) - 16;
  int32_t length = int32_t((data[2] | data[3] << 8) % 3000) - 3;
  static const uint32_t kRooms[] = {0, 2, 3, 24, 4096};
  uint32_t candidate_room = kRooms[data[4] % 5];
  uint32_t jbm_delay = uint32_t(data[4]) * 9;
  uint32_t frames_per_packet = 1 + (data[5] & 1);
  bool byte_oriented = data[5] & 2;
  std::string content(reinterpret_cast<const char*>(data) + 6, size - 6);

  check_lines(content, shift, storage_size);
  check_passes(content, shift, length, storage_size, candidate_room, jbm_delay,
               frames_per_packet, byte_oriented);
  return 0;
}
