/// The first pass over the window of a profile, and the walks that passes
/// needing the values in order take.
///
/// The first pass reads the tail and then the file once more at most,
/// however often the window goes round (window_shape.h), in that order; the
/// second pass (pattern/second_pass.h) and the loss record both follow that
/// reading order.  It counts the window into a histogram, checks the range
/// of every value, and keeps the loss record; a large tail is read in parts
/// on the cores given (tail_parts.h).
#ifndef JBMPATTERN_PROFILE_WINDOW_H_
#define JBMPATTERN_PROFILE_WINDOW_H_

#include <stdint.h>

#include "profile/delay_histogram.h"
#include "profile/loss_candidates.h"
#include "profile/tail_parts.h"
#include "profile/window_reader.h"
#include "profile/window_shape.h"

/// The first pass.  A value out of range is the first one in window order.
/// With `layout` (for a second pass that can write the pattern in ranges),
/// a tail read on several threads is counted without the record, which is
/// given up, and `layout` says where its parts lie, so that the second
/// pass reads them again on those threads; else its `parts` is 0.
window_result count_window(window_reader& r, int32_t shift, int32_t length,
                           delay_histogram& h, window_shape& shape,
                           loss_candidates& candidates, const pass_threads& threads = {},
                           tail_layout* layout = nullptr);

/// The values from the reader's place on, `left` of them, in window order
/// to `sink(value, ordinal)` (which returns false to stop), reading the
/// file again at each wrap, as often as the window goes round: for passes
/// that need the values in order rather than counted.  Values are not
/// range-checked here.  With `before_wrap`, the values read before the
/// first rewind are stored there when the window wraps.
template <class Sink>
window_result walk_window_from(window_reader& r, uint32_t left, Sink& sink,
                               uint32_t* before_wrap = nullptr) {
  bool whole_file_read = false;  // since the last rewind
  const uint32_t asked = left;
  while (left > 0) {
    uint32_t before = left;
    lines_end end = read_lines(r, left, sink);
    if (end == lines_end::sink_stopped || end == lines_end::count_reached) break;
    if (end == lines_end::read_error) return {window_error::unreadable, 0};
    // The end of the file: round again, unless a whole reading gave nothing.
    if (before == left && whole_file_read) return {window_error::unreadable, 0};
    if (before_wrap && !whole_file_read) *before_wrap = asked - left;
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
