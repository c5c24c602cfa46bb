/// The rating of a call at every jitter-buffer delay of a window, and the
/// delay that rates best: the E-model (quality/e_model.h) with the loss a
/// buffer of delay D sees (the lost packets and those later than D) and
/// how bursty it is, over the window's packets in order.
///
/// At D: Ta = D + the codec's MS; Ppl = the percent of the window's values
/// lost or late; BurstR = 1 / (p + q), p the share of steps from a good
/// packet to a bad one among the steps from a good one (0 where none
/// starts at a good one), q the same from bad to good, over the n - 1
/// steps between consecutive values of the window; 1 where p + q is 0.
/// Every count for every D comes from one reading: a value is bad at D
/// when lost or later than D, and a step is bad to bad when the smaller of
/// its two values is, so the values' histogram and the histogram of each
/// step's smaller value give them all.
#ifndef JBMPATTERN_QUALITY_DELAY_QUALITY_H_
#define JBMPATTERN_QUALITY_DELAY_QUALITY_H_

#include <stdint.h>

#include "profile/delay_histogram.h"
#include "profile/tail_parts.h"
#include "profile/window_reader.h"
#include "profile/window_shape.h"
#include "quality/e_model.h"

/// A lost value counts as later than every delay: bin kDelayBins.
constexpr int32_t kLostBin = kDelayBins;

/// The counts of a window (or of a part of one, joined in order).
struct step_counts {
  uint32_t values[kDelayBins + 1] = {};   ///< each delay, and the lost ones
  uint32_t smaller[kDelayBins + 1] = {};  ///< each step's smaller value
  uint32_t n = 0;
  int32_t first = -1, last = -1;          ///< bins of the first and last value

  void add_value(int32_t v) {
    int32_t bin = v == kLostMarker ? kLostBin : v;
    ++values[bin];
    if (n > 0) ++smaller[bin < last ? bin : last];
    else first = bin;
    last = bin;
    ++n;
  }
  /// Adds `next`, the part that follows.
  void join(const step_counts& next);
  /// The window's histogram, as the first pass counts it.
  delay_histogram histogram() const;
};

/// Reads the window (`shift` lines skipped, `length` values, wrapped as
/// every pass wraps it) into `counts`, a large tail in parts on the threads
/// given.  A value out of range stops it where the first pass stops.  With
/// `wrapped_lines`, the profile's lines are stored there where the window
/// went round it, else 0.
window_result count_steps(window_reader& r, int32_t shift, int32_t length,
                          const pass_threads& threads, step_counts& counts,
                          uint32_t* wrapped_lines = nullptr);

/// What a buffer of delay D makes of the window.
struct delay_rating {
  uint32_t delay = 0;
  double ppl_percent = 0, burst_r = 1;
  rating r;
};

delay_rating rate_delay(const step_counts& c, uint32_t delay, const codec& k);

/// rate_delay() at every delay from 0 to 1999 ms (`at` holds kDelayBins),
/// from one pass over the counts.
void rate_every_delay(const step_counts& c, const codec& k, delay_rating* at);

/// The median delay of the window's received packets: the
/// floor((k - 1) / 2)-th smallest of k, from 0; -1 when none was received.
int32_t median_delay(const step_counts& c);

/// The delay with the highest R from the median delay of the window's
/// received packets (the floor((k - 1) / 2)-th smallest of k, from 0) up to
/// 1999 ms, the smallest such delay on a tie; `found` false when the window
/// received nothing.  Below the median a buffer drops most of what
/// arrives, where Ie,eff's formula can rate heavy bursty loss above a
/// working buffer.
struct best_delay {
  bool found = false;
  delay_rating at;
};

best_delay best_rated_delay(const step_counts& c, const codec& k);

/// A best R under this gives no usable call.
constexpr double kUsableRating = 50;

#endif  // JBMPATTERN_QUALITY_DELAY_QUALITY_H_
