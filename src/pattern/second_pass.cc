#include "pattern/second_pass.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>

#include "base/files.h"
#include "pattern/loss_bits.h"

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
  // A block of values in range, counted and written as loss bits.
  bool take_block(const line_block& b, uint64_t lines, uint32_t count, uint32_t) {
    if (b.largest >= kDelayBins || w.write_failed) return false;
    count_block_lines(b, lines, bins);
    values += count;
    uint64_t losses = loss_bits(reinterpret_cast<const uint16_t*>(b.at), kLineBlockBytes, jbm_delay);
    write_loss_bits(w, select_bits(losses, lines), count);
    return true;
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

// After the tail, the file's lines `cycles` times and then its first
// `head` lines, read again, as the first pass read them.
window_result stream_rounds(window_reader& r, const window_shape& shape, pattern_writer& w,
                            uint32_t jbm_delay, delay_histogram& seen) {
  for (uint32_t n = 0; shape.file_lines != 0 && n <= shape.cycles; ++n) {
    rewind_result rewound = rewind_profile(r);
    if (rewound != rewind_result::ok) return rewind_failure(rewound);
    window_error e =
        stream_lines(r, n < shape.cycles ? shape.file_lines : shape.head, w, jbm_delay, seen);
    if (e != window_error::none) return failed(e);
  }
  return {};
}

// Whether what the second pass read is what the first pass counted.
window_result same_as_counted(const delay_histogram& seen, const delay_histogram& counted) {
  bool same = seen.processed_count == counted.processed_count;
  for (int32_t d = 0; same && d < kDelayBins; ++d) same = seen.bins[d] == counted.bins[d];
  return same ? window_result() : failed(window_error::changed);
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
  if (e != window_error::none) return failed(e);
  window_result rounds = stream_rounds(r, shape, w, jbm_delay, seen);
  if (rounds.error != window_error::none) return rounds;
  return same_as_counted(seen, counted);
}

// The tail read again in the parts the first pass read it in, on threads:
// each part's pattern has a known place in the file (its first value's
// place in the window, times the bytes of an entry), so each part writes
// its own range.
struct part_patterns {
  const tail_layout* layout;
  const pattern_writer* like;  ///< the entries, and the file
  uint32_t jbm_delay;
  uint64_t first_value[kMaxTailParts];
  delay_histogram seen[kMaxTailParts];
  window_error error[kMaxTailParts];
};

void write_part_pattern(void* context, uint32_t i, window_reader& r) {
  part_patterns& c = *static_cast<part_patterns*>(context);
  // Each thread's own buffer for the part it writes.
  thread_local char storage[16 * 1024];
  pattern_writer w = *c.like;
  w.buffer = storage;
  w.capacity = sizeof storage;
  w.used = w.ok_until = 0;
  w.at = c.like->at + int64_t(c.first_value[i] * w.ok_entry.size);
  c.seen[i] = delay_histogram();
  window_error e = stream_lines(r, c.layout->lines[i], w, c.jbm_delay, c.seen[i]);
  if (e == window_error::none && !flush_pattern(w)) e = window_error::write_failed;
  c.error[i] = e;
}

window_result stream_tail_in_parts(window_reader& r, const tail_layout& layout,
                                   const window_shape& shape, const delay_histogram& counted,
                                   pattern_writer& w, uint32_t jbm_delay) {
  // Back to the start, as every second reading goes, which also makes sure
  // the profile is the one counted; the parts then read at their offsets.
  rewind_result rewound = rewind_profile(r);
  if (rewound != rewind_result::ok) return rewind_failure(rewound);
  static part_patterns c;
  c.layout = &layout;
  c.like = &w;
  c.jbm_delay = jbm_delay;
  tail_plan plan;
  plan.parts = layout.parts;
  plan.threads = layout.threads;
  uint64_t first = 0;
  for (uint32_t i = 0; i < layout.parts; ++i) {
    plan.begin[i] = layout.begin[i];
    plan.end[i] = layout.end[i];
    c.first_value[i] = first;
    first += layout.lines[i];
  }
  // The run's signals wait until every part is written, so that a stop
  // empties the pattern after the last write, not between two threads'.
  sigset_t mask = block_run_signals();
  // Its parts keep no memory of their own.
  bool read = read_tail_parts(r.fd, plan, &write_part_pattern, &c);
  restore_signals(mask);
  if (!read) throw std::bad_alloc();
  delay_histogram seen;
  for (uint32_t i = 0; i < layout.parts; ++i) {
    if (c.error[i] != window_error::none) return failed(c.error[i]);
    seen.processed_count += c.seen[i].processed_count;
    for (int32_t d = 0; d < kDelayBins; ++d) seen.bins[d] += c.seen[i].bins[d];
  }
  // What follows the tail goes on after its pattern.
  w.at += int64_t(first * w.ok_entry.size);
  window_result rounds = stream_rounds(r, shape, w, jbm_delay, seen);
  if (rounds.error != window_error::none) return rounds;
  return same_as_counted(seen, counted);
}

// Whether the pattern may be written in ranges: a regular file, nothing
// buffered, its place known.
bool writable_in_ranges(pattern_writer& w) {
  struct stat st;
  if (w.used != 0 || fstat(w.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  off_t at = lseek(w.fd, 0, SEEK_CUR);
  if (at < 0) return false;
  w.at = at;
  return true;
}

}  // namespace

window_result write_window(window_reader& r, int32_t shift, const window_shape& shape,
                           const delay_histogram& counted, const loss_candidates& candidates,
                           pattern_writer& w, uint32_t jbm_delay, const tail_layout* layout) {
  if (!candidates_cover(candidates, jbm_delay)) {
    bool in_parts = layout && layout->parts > 1 && writable_in_ranges(w);
    window_result streamed =
        in_parts ? stream_tail_in_parts(r, *layout, shape, counted, w, jbm_delay)
                 : stream_window(r, shift, shape, counted, w, jbm_delay);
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
