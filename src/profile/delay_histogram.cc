#include "profile/delay_histogram.h"

uint32_t lost_count(const delay_histogram& h) {
  uint32_t received = 0;
  for (uint32_t n : h.bins) received += n;
  return h.processed_count - received;
}

uint32_t late_count(const delay_histogram& h, uint32_t jbm_delay) {
  uint32_t late = 0;
  for (uint64_t d = first_late_delay(jbm_delay); d < uint64_t(kDelayBins); ++d) late += h.bins[d];
  return late;
}

int32_t largest_delay(const delay_histogram& h) {
  int32_t d = kDelayBins - 1;
  while (d >= 0 && h.bins[d] == 0) --d;
  return d;
}

delay_choice chosen_delay(const delay_histogram& h, float target, uint32_t given) {
  uint32_t at_or_above = 0;
  for (int32_t d = kDelayBins - 1; d >= 0; --d) {
    // Below the top a bin of 0 leaves the share as it was one step up,
    // where it did not exceed the target.
    if (h.bins[d] == 0 && d != kDelayBins - 1) continue;
    at_or_above += h.bins[d];
    float share = float(percentage(at_or_above, h.processed_count));
    if (share > target) return {uint32_t(d), true};
  }
  if (given != 0) return {given, false};
  return {0, true};
}
