#include "pattern/second_pass.h"

namespace {

window_result failed(window_error e) { return {e, 0}; }

// The second pass.

// The pattern of the values read at positions [from, to) of the first
// pass: in time except where a recorded candidate is a loss.  A sparse
// record is read on from `at`, which is left at the first entry at `to`
// or later.
void write_recorded(pattern_writer& w, const loss_candidates& c, candidate_cursor& at,
                    uint32_t from, uint32_t to, uint32_t jbm_delay) {
  if (c.dense) {
    classify_values(w, c.words + from, to - from, jbm_delay);
    return;
  }
  uint32_t next = from;
  for (;;) {
    candidate_cursor before = at;
    uint32_t position;
    int32_t v;
    if (!next_candidate(c, at, position, v)) break;
    if (position >= to) {
      at = before;
      break;
    }
    if (!is_loss(v, jbm_delay)) continue;
    write_ok_entries(w, position - next);
    write_frame_entries(w, w.loss_entry);
    next = position + 1;
  }
  write_ok_entries(w, to - next);
}

// Writes the pattern of the file's lines `cycles` times, then the pattern of
// its first `head` lines.  In the first pass the file's lines followed the
// tail, from the record's place `at`.
void write_cycles(pattern_writer& w, const loss_candidates& c, candidate_cursor at,
                  const window_shape& shape, uint32_t jbm_delay) {
  uint32_t first = shape.tail;
  size_t entry_size = w.ok_entry.size;
  size_t cycle_bytes = size_t(shape.file_lines) * entry_size;
  if (!flush_pattern(w)) return;
  if (cycle_bytes > w.capacity - sizeof w.ok_entry.bytes) {
    for (uint32_t n = 0; n < shape.cycles; ++n) {
      candidate_cursor cycle = at;
      write_recorded(w, c, cycle, first, first + shape.file_lines, jbm_delay);
    }
    write_recorded(w, c, at, first, first + shape.head, jbm_delay);
    return;
  }
  // One cycle fills the buffer from its start without a flush.
  write_recorded(w, c, at, first, first + shape.file_lines, jbm_delay);
  repeat_cycle(w, cycle_bytes, shape.cycles, size_t(shape.head) * entry_size);
}

// Classifies values as the file gives them, and counts them as the first
// pass did, so that a profile rewritten in between is caught.
// read_lines() works on a copy; the caller takes the writer back from it.
struct pattern_sink {
  pattern_writer w;
  uint32_t jbm_delay;
  uint32_t* bins;
  uint32_t values;
  bool out_of_range;
  bool operator()(int32_t v, uint32_t) {
    if (!count_value(bins, v)) {
      out_of_range = true;
      return false;
    }
    ++values;
    classify_and_write(w, v, jbm_delay);
    return !w.write_failed;
  }
};

// The next `count` lines; what went wrong if they cannot all be read as
// the first pass read them.
window_error stream_lines(window_reader& r, uint32_t count, pattern_writer& w,
                          uint32_t jbm_delay, delay_histogram& seen) {
  pattern_sink sink{w, jbm_delay, seen.bins, seen.processed_count, false};
  lines_end end = read_lines(r, count, sink);
  w = sink.w;
  seen.processed_count = sink.values;
  if (w.write_failed) return window_error::write_failed;
  if (end == lines_end::count_reached) return window_error::none;
  if (end == lines_end::read_error) return window_error::unreadable;
  return window_error::changed;  // a value out of range, or fewer lines than before
}

// Reads the window from the file again, as the first pass did, and checks
// that it holds what the first pass counted.
window_result stream_window(window_reader& r, int32_t shift, const window_shape& shape,
                            const delay_histogram& counted, pattern_writer& w,
                            uint32_t jbm_delay) {
  rewind_result rewound = rewind_profile(r);
  if (rewound != rewind_result::ok) return rewind_failure(rewound);
  skip_result skipped = skip_shift(r, shift);
  if (skipped != skip_result::ok) return skip_failure(skipped);
  delay_histogram seen;
  window_error e = stream_lines(r, shape.tail, w, jbm_delay, seen);
  for (uint32_t n = 0; e == window_error::none && shape.file_lines != 0 && n <= shape.cycles;
       ++n) {
    rewound = rewind_profile(r);
    if (rewound != rewind_result::ok) return rewind_failure(rewound);
    e = stream_lines(r, n < shape.cycles ? shape.file_lines : shape.head, w, jbm_delay, seen);
  }
  if (e != window_error::none) return failed(e);
  bool same = seen.processed_count == counted.processed_count;
  for (int32_t d = 0; same && d < kDelayBins; ++d) same = seen.bins[d] == counted.bins[d];
  return same ? window_result() : failed(window_error::changed);
}

}  // namespace

window_result write_window(window_reader& r, int32_t shift, const window_shape& shape,
                           const delay_histogram& counted, const loss_candidates& candidates,
                           pattern_writer& w, uint32_t jbm_delay) {
  if (!candidates_cover(candidates, jbm_delay)) {
    window_result streamed = stream_window(r, shift, shape, counted, w, jbm_delay);
    if (streamed.error != window_error::none) return streamed;
  } else {
    candidate_cursor at;
    write_recorded(w, candidates, at, 0, shape.tail, jbm_delay);
    if (shape.cycles > 0)
      write_cycles(w, candidates, at, shape, jbm_delay);
    else
      write_recorded(w, candidates, at, shape.tail, shape.tail + shape.head, jbm_delay);
  }
  return flush_pattern(w) ? window_result() : failed(window_error::write_failed);
}
