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

/// Every value of the window in window order, to `sink(value, ordinal)`
/// (which returns false to stop), reading the file again at each wrap, as
/// often as the window goes round: for passes that need the values in
/// order rather than counted.  Values are not range-checked here.
template <class Sink>
window_result walk_window(window_reader& r, int32_t shift, int32_t length, Sink& sink) {
  skip_result skipped = skip_shift(r, shift);
  if (skipped != skip_result::ok)
    return {skipped == skip_result::short_file ? window_error::shift_out_of_range
                                               : window_error::unreadable, 0};
  uint32_t left = length > 0 ? uint32_t(length) : 0;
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

#endif  // JBMPATTERN_PROFILE_WINDOW_H_
