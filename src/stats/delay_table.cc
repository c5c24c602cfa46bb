#include "stats/delay_table.h"

#include "output.h"

void print_delay_table(const delay_histogram& h) {
  output& out = standard_output();
  print(out, "delay_ms,packets,late_packets,late_loss_percent\n");
  uint32_t late = h.processed_count - lost_count(h);
  for (int32_t d = 0, last = largest_delay(h); d <= last; ++d) {
    late -= h.bins[d];
    print(out, "%d,%u,%u,%.3f\n", d, h.bins[d], late, percentage(late, h.processed_count));
  }
}
