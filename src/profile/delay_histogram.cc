#include "profile/delay_histogram.h"

#include <stdio.h>

void report_out_of_range(uint32_t line) {
  fprintf(stderr, "value in line %i out of range - aborting\n", int(line));
}

uint32_t lost_count(const delay_histogram& h) {
  uint32_t received = 0;
  for (uint32_t n : h.bins) received += n;
  return h.processed_count - received;
}

uint32_t late_count(const delay_histogram& h, uint32_t jbm_delay) {
  uint32_t late = 0;
  for (uint32_t d = jbm_delay < uint32_t(kDelayBins) ? jbm_delay + 1 : kDelayBins;
       d < uint32_t(kDelayBins); ++d)
    late += h.bins[d];
  return late;
}

int32_t find_delay(const delay_histogram& h, float late_loss_rate) {
  uint32_t at_or_above = 0;
  for (int32_t d = kDelayBins - 1; d >= 0; --d) {
    at_or_above += h.bins[d];
    float share = float(percentage(at_or_above, h.processed_count));
    if (share > late_loss_rate) return d;
  }
  return -1;
}

void select_delay(const delay_histogram& h, float late_loss_rate,
                  uint32_t& jbm_delay) {
  int32_t d = find_delay(h, late_loss_rate);
  if (d < 0) {
    if (jbm_delay != 0) return;
    d = 0;
  }
  jbm_delay = uint32_t(d);
  printf("selected %ims to stay below %f late loss\n", d,
         double(late_loss_rate));
}
