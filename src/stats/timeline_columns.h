/// The window of a profile in the order of its values, cut into columns of
/// consecutive values for the timeline picture: what each column holds
/// (its lost values and its delays, counted), and the window's histogram
/// from the same reading.
///
/// What a caller may rely on: the columns partition the window (column c
/// holds the values [c n / C, (c + 1) n / C) of a window of n values in C
/// columns, so no column is empty and none holds more than one value more
/// than another); their counts add up to the histogram's, which is the
/// first pass's (profile/window.h) for the same window; a large tail is
/// read on several threads and gives what one thread gives.
#ifndef JBMPATTERN_STATS_TIMELINE_COLUMNS_H_
#define JBMPATTERN_STATS_TIMELINE_COLUMNS_H_

#include <stdint.h>

#include <vector>

#include "profile/delay_histogram.h"
#include "profile/tail_parts.h"
#include "profile/window_reader.h"
#include "profile/window_shape.h"
#include "picture/timeline_picture.h"

/// A delay and how many of a column's values have it.
struct delay_count {
  int32_t delay;
  uint32_t count;
};

struct timeline_column {
  uint32_t values = 0;  ///< lost included
  uint32_t lost = 0;
  std::vector<delay_count> delays;  ///< ascending, each delay once

  uint32_t received() const { return values - lost; }
  /// The values late at `jbm_delay`: a delay greater than it.
  uint32_t late_at(uint32_t jbm_delay) const;
  /// The smallest, the largest and the median delay (the lower middle of an
  /// even count); -1 when the column received nothing.
  int32_t smallest() const { return delays.empty() ? -1 : delays.front().delay; }
  int32_t largest() const { return delays.empty() ? -1 : delays.back().delay; }
  int32_t median() const;
};

struct timeline_window {
  uint32_t length = 0;  ///< values in the window
  std::vector<timeline_column> columns;
  delay_histogram histogram;
  /// The profile's lines when the window wrapped round it, else 0.
  uint32_t wrapped_lines = 0;

  /// The first value of column `c` (c == columns.size(): the window's end).
  uint32_t first_of(uint32_t c) const {
    return uint32_t(uint64_t(c) * length / columns.size());
  }
};

/// The window in its columns summed up for the picture at `deadline_ms`:
/// what a panel keeps while the other profiles are read, so that a run's
/// memory grows with one window's columns, not with the profiles'.
timeline_summary summarize(const timeline_window& w, uint32_t deadline_ms);

/// The columns a window of `length` values is drawn in: one a value up to
/// `most`, else `most`.
uint32_t timeline_column_count(uint32_t length, uint32_t most);

/// Reads the window (`shift` lines skipped, `length` values, wrapped as
/// every pass wraps it) into `columns` columns of `w`.  A value out of
/// range stops it, as it stops the first pass, at the same place.
window_result read_timeline_window(window_reader& r, int32_t shift, int32_t length,
                                   uint32_t columns, const pass_threads& threads,
                                   timeline_window& w);

#endif  // JBMPATTERN_STATS_TIMELINE_COLUMNS_H_
