#include "stats/delay_table.h"

#include "base/output.h"

namespace {

// The rows of `h`, each led by the field `name` if there is one.
void print_rows(output& out, const delay_histogram& h, const char* name) {
  uint32_t late = h.processed_count - lost_count(h);
  for (int32_t d = 0, last = largest_delay(h); d <= last; ++d) {
    late -= h.bins[d];
    if (name) {
      put_csv_field(out, name);
      put(out, ',');
    }
    print(out, "%d,%u,%u,%.3f\n", d, h.bins[d], late, percentage(late, h.processed_count));
  }
}

}  // namespace

void print_delay_table(const delay_histogram& h) {
  output& out = standard_output();
  print(out, "delay_ms,packets,late_packets,late_loss_percent\n");
  print_rows(out, h, nullptr);
}

void print_delay_tables(const delay_histogram* h, const char* const* names, size_t count) {
  output& out = standard_output();
  print(out, "profile,delay_ms,packets,late_packets,late_loss_percent\n");
  for (size_t i = 0; i < count; ++i) print_rows(out, h[i], names[i]);
}
