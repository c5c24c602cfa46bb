/// The window of a profile and the two passes over it.
///
/// The window skips `shift` lines, then takes `length` values; when the
/// file ends it goes on from the file's first line (not from line `shift`),
/// as often as it needs.  So a window is a tail (the lines after the skip),
/// then whole cycles of the file, then a head (its first lines once more):
/// `window_shape`.  The first pass reads the tail and then the file once
/// more at most, however often the window goes round, in that order; the
/// second pass and the loss record both follow that reading order.
///
/// The first pass counts the window into a histogram, checks the range of
/// every value, and keeps the loss record.  The second writes the pattern,
/// from the record where it covers the delay, else by reading the file
/// again and checking that it gives what the first pass counted.  Both
/// return what went wrong, if anything; the caller prints it.
#ifndef JBMPATTERN_PROFILE_WINDOW_H_
#define JBMPATTERN_PROFILE_WINDOW_H_

#include <stdint.h>

#include "pattern/pattern_writer.h"
#include "profile/delay_histogram.h"
#include "profile/loss_candidates.h"
#include "profile/window_reader.h"

struct window_shape {
  uint32_t tail = 0;
  uint32_t file_lines = 0;  ///< 0 when the window does not wrap
  uint32_t cycles = 0;
  uint32_t head = 0;
};

enum class window_error : uint8_t {
  none,
  shift_out_of_range,  ///< the file has fewer than `shift` lines
  unreadable,          ///< no value where one was needed: empty, a pipe, a read error
  out_of_range,        ///< a value out of range, at `line` of the window
  changed,             ///< the profile changed during the run
  write_failed,        ///< the pattern could not be written
};

struct window_result {
  window_error error = window_error::none;
  uint32_t line = 0;  ///< for out_of_range: the place in the window, from 1
};

/// What a failed skip of the first lines means for the window.
inline window_result skip_failure(skip_result s) {
  return {s == skip_result::short_file ? window_error::shift_out_of_range
                                       : window_error::unreadable, 0};
}

/// How the first pass may use the machine's cores.  Without a record to
/// keep, a tail of at least `min_chunk_bytes` for each of two or more
/// threads is counted in parallel, by at most `threads` threads (and at
/// most kMaxPassThreads).
struct pass_threads {
  uint32_t threads = 1;
  uint64_t min_chunk_bytes = 2 << 20;
};

constexpr uint32_t kMaxPassThreads = 8;

/// The cores this process may run on (sched_getaffinity), as threads.
pass_threads threads_of_this_process();

/// A large tail read in parts on several threads.  The tail, from the
/// reader's place to the end of a regular file, is cut into ranges of whole
/// lines, more ranges than threads, and each thread takes the next range
/// left until none is, so that a thread that starts late costs little.
constexpr uint32_t kMaxTailParts = 4 * kMaxPassThreads;

struct tail_plan {
  uint32_t parts = 0, threads = 0;
  int64_t begin[kMaxTailParts] = {}, end[kMaxTailParts] = {};
};

/// Plans `tail` for up to `left` lines; false when one thread would do.
bool plan_tail(window_reader& r, uint32_t left, const pass_threads& threads, tail_plan& tail);

/// Calls `read_part(context, i, reader)` for every part `i` of the plan,
/// with a reader over the part alone, on the plan's threads (the caller's
/// among them); with `only` < parts, for that part alone, on the caller's.
void read_tail_parts(int fd, const tail_plan& tail,
                     void (*read_part)(void*, uint32_t, window_reader&), void* context,
                     uint32_t only = kMaxTailParts);

/// What reading a part gave: lines read, a value out of range (which
/// stopped it, counted among the lines), a read error.
struct part_read {
  uint32_t lines = 0;
  bool out_of_range = false;
  bool read_error = false;
};

/// A part of a pass: `Part` has start(tail, i) (a fresh state for part `i`
/// of the plan) and read(reader, left), which reads lines as read_lines()
/// does, stopping at a value out of range (sink_stopped); it is joined to
/// what comes before it by `whole.join(part)`.
template <class Part>
struct tail_part {
  Part part;
  part_read got;
};

struct tail_result {
  bool in_parts = false;  ///< false: one thread would do; nothing was read
  window_result result;   ///< what went wrong; a line counted from the tail's start
  uint32_t lines = 0;     ///< lines of the window read, a bad one included
  bool window_ended = false;  ///< else the file ended first
};

namespace tail_detail {

template <class Part>
struct context {
  tail_part<Part>* parts;
  const tail_plan* tail;
  uint32_t most;
};

template <class Part>
void read_part(void* c, uint32_t i, window_reader& r) {
  context<Part>& work = *static_cast<context<Part>*>(c);
  tail_part<Part>& p = work.parts[i];
  p.part.start(*work.tail, i);
  uint32_t left = work.most;
  lines_end end = p.part.read(r, left);
  p.got = {work.most - left, end == lines_end::sink_stopped, end == lines_end::read_error};
}

}  // namespace tail_detail

/// Reads up to `left` lines of the tail in parts (`parts`: kMaxTailParts of
/// them) and joins them, in window order, to `whole`.  A part in which the
/// window ends is read again up to its end.  When the file ends inside the
/// window the reader is left at its end.
template <class Part, class Whole>
tail_result read_tail_in_parts(window_reader& r, uint32_t left, const pass_threads& threads,
                               tail_part<Part>* parts, Whole& whole) {
  tail_plan tail;
  tail_result t;
  if (!plan_tail(r, left, threads, tail)) return t;
  t.in_parts = true;
  tail_detail::context<Part> work{parts, &tail, left};
  read_tail_parts(r.fd, tail, &tail_detail::read_part<Part>, &work);
  uint32_t before = 0;
  for (uint32_t i = 0; i < tail.parts; ++i) {
    const part_read& got = parts[i].got;
    uint32_t through = before + got.lines;
    if (got.read_error && through < left) {
      t.result = {window_error::unreadable, 0};
      return t;
    }
    if (got.out_of_range && through <= left) {
      t.lines = through;
      t.result = {window_error::out_of_range, through};
      return t;
    }
    if (through >= left) {
      if (through > left) {
        work.most = left - before;
        read_tail_parts(r.fd, tail, &tail_detail::read_part<Part>, &work, i);
      }
      whole.join(parts[i].part);
      t.lines = left;
      t.window_ended = true;
      return t;
    }
    whole.join(parts[i].part);
    before = through;
  }
  t.lines = before;
  r.pos = r.end;
  r.end_of_file = true;
  return t;
}

/// The first pass.  A value out of range is the first one in window order.
window_result count_window(window_reader& r, int32_t shift, int32_t length,
                           delay_histogram& h, window_shape& shape,
                           loss_candidates& candidates, const pass_threads& threads = {});

/// The second pass: writes the pattern of the window that count_window()
/// read into `counted` and `candidates`, classified at `jbm_delay`, and
/// writes it all out.
window_result write_window(window_reader& r, int32_t shift, const window_shape& shape,
                           const delay_histogram& counted, const loss_candidates& candidates,
                           pattern_writer& w, uint32_t jbm_delay);

/// The values from the reader's place on, `left` of them, in window order
/// to `sink(value, ordinal)` (which returns false to stop), reading the
/// file again at each wrap, as often as the window goes round: for passes
/// that need the values in order rather than counted.  Values are not
/// range-checked here.
template <class Sink>
window_result walk_window_from(window_reader& r, uint32_t left, Sink& sink) {
  bool whole_file_read = false;  // since the last rewind
  while (left > 0) {
    uint32_t before = left;
    lines_end end = read_lines(r, left, sink);
    if (end == lines_end::sink_stopped || end == lines_end::count_reached) break;
    if (end == lines_end::read_error) return {window_error::unreadable, 0};
    // The end of the file: round again, unless a whole reading gave nothing.
    if (before == left && whole_file_read) return {window_error::unreadable, 0};
    rewind_result rewound = rewind_profile(r);
    if (rewound != rewind_result::ok)
      return {rewound == rewind_result::changed ? window_error::changed : window_error::unreadable,
              0};
    whole_file_read = true;
  }
  return {};
}

/// Skips `shift` lines and walks the window of `length` values after them.
template <class Sink>
window_result walk_window(window_reader& r, int32_t shift, int32_t length, Sink& sink) {
  skip_result skipped = skip_shift(r, shift);
  if (skipped != skip_result::ok) return skip_failure(skipped);
  return walk_window_from(r, length > 0 ? uint32_t(length) : 0, sink);
}

#endif  // JBMPATTERN_PROFILE_WINDOW_H_
