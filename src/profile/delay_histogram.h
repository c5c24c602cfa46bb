/// The delay histogram of a window: one counter per millisecond of delay,
/// and the number of values counted, lost markers included.  And the delay
/// that a late-loss target chooses from it.
///
/// The counts are unsigned 32-bit, which holds any window a signed 32-bit
/// `length` can ask for.  Nothing here reads or prints.
#ifndef JBMPATTERN_PROFILE_DELAY_HISTOGRAM_H_
#define JBMPATTERN_PROFILE_DELAY_HISTOGRAM_H_

#include <stdint.h>

#include "profile/value.h"

struct delay_histogram {
  uint32_t bins[kDelayBins] = {};
  /// Every value taken, lost markers included: the divisor of the rates.
  uint32_t processed_count = 0;
};

/// `count` x 100 / `processed`, both first rounded to single precision and
/// the rest done in double.  0/0 is not a number.
inline double percentage(uint32_t count, uint32_t processed) {
  return double(float(count)) * 100.0 / double(float(processed));
}

/// The number of values that were the lost marker.
uint32_t lost_count(const delay_histogram& h);

/// The number of delays late at `jbm_delay`.
uint32_t late_count(const delay_histogram& h, uint32_t jbm_delay);

/// The largest delay counted, or -1 when there is none.
int32_t largest_delay(const delay_histogram& h);

/// The jitter-buffer delay a late-loss target gives, and whether the
/// selection line is printed for it.
struct delay_choice {
  uint32_t delay;
  bool selected;
};

/// Scans down from 1999 ms for the first delay at which the share of
/// packets with that delay or more, rounded to single precision, exceeds
/// `target`: the smallest delay whose late share is at most the target.
/// When there is none (a comparison with a value that is not a number is
/// false), a delay `given` with -d (non-zero) stays in force, unselected;
/// without one, 0 ms already meets the target and is selected.
delay_choice chosen_delay(const delay_histogram& h, float target, uint32_t given);

/// The counting rule of every pass: counts a delay into `bins` and lets
/// the lost marker pass; false for a value out of range, which stops a
/// pass.
inline bool count_value(uint32_t* bins, int32_t v) {
  if (is_delay(v)) {
    ++bins[v];
    return true;
  }
  return v == kLostMarker;
}


#endif  // JBMPATTERN_PROFILE_DELAY_HISTOGRAM_H_
