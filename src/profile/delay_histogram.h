/// Counts the delay values of a window in one-millisecond bins and chooses
/// the jitter-buffer delay for a late-loss target.
///
/// A value is the lost marker -1 or a delay of 0..1999 ms; anything else is
/// out of range.  The counts are unsigned 32-bit, which holds any window a
/// signed 32-bit `length` can ask for.
#ifndef JBMPATTERN_PROFILE_DELAY_HISTOGRAM_H_
#define JBMPATTERN_PROFILE_DELAY_HISTOGRAM_H_

#include <stdint.h>

#include "profile/loss_candidates.h"
#include "profile/window_reader.h"

constexpr int32_t kLostMarker = -1;
constexpr int32_t kDelayBins = 2000;

struct delay_histogram {
  uint32_t bins[kDelayBins] = {};
  /// Every value taken, lost markers included: the divisor of the rates.
  uint32_t processed_count = 0;
};

/// Writes "value in line %i out of range - aborting" to standard error.
void report_out_of_range(uint32_t line);

/// Counts `v`, the value at `position` (from 1) in the window, into
/// `bins`.  For a value out of range, writes "value in line %i out of range
/// - aborting" with `position` and returns false; the run must then stop
/// at once.
inline bool add_value(uint32_t* bins, uint32_t position, int32_t v) {
  if (uint32_t(v) < uint32_t(kDelayBins)) {
    ++bins[v];
    return true;
  }
  if (v == kLostMarker) return true;
  report_out_of_range(position);
  return false;
}

/// The first pass: skips `shift` lines and counts the `length` values of
/// the window into `h`, records the loss candidates among them, and tells
/// the window's shape.  A window that wraps costs at most one more reading
/// of the file however often it goes round: one whole cycle is counted and
/// multiplied.  Returns status_ok; status_failed after "shift out of range"
/// or "unable to rewind and read file"; status_stopped after a value out
/// of range, which is the first one in window order.
int count_window(window_reader& r, int32_t shift, int32_t length,
                 delay_histogram& h, window_shape& shape,
                 loss_candidates& candidates);

/// `count` x 100 / `processed`, both first rounded to single precision and
/// the rest done in double.  0/0 is not a number.
inline double percentage(uint32_t count, uint32_t processed) {
  return double(float(count)) * 100.0 / double(float(processed));
}

/// The number of values that were the lost marker.
uint32_t lost_count(const delay_histogram& h);

/// The number of delays greater than `jbm_delay` (compared unsigned).
uint32_t late_count(const delay_histogram& h, uint32_t jbm_delay);

/// Scans down from 1999 ms and returns the first delay at which the share
/// of packets with that delay or more, rounded to single precision, exceeds
/// `late_loss_rate`; or -1 when there is none (a comparison with a value
/// that is not a number is false).
int32_t find_delay(const delay_histogram& h, float late_loss_rate);

/// Sets `jbm_delay` for the target and prints the selection line.  When no
/// delay exceeds the target, a delay given with -d (non-zero) stays in
/// force; without one, 0 ms already meets the target and is chosen.
void select_delay(const delay_histogram& h, float late_loss_rate,
                  uint32_t& jbm_delay);

#endif  // JBMPATTERN_PROFILE_DELAY_HISTOGRAM_H_
