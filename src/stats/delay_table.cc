/*
 * Turns counted delay histograms into CSV on standard output. Both table printers write a header
 * and leave the rows to print_rows, which carries a running late count from delay 0 upward and
 * appends ratings when step counts are given. The best-delay records are a separate call, made
 * after the table.
 */
#include "stats/delay_table.h"

#include "base/output.h"

namespace {

const char kHeader[] = "delay_ms,packets,late_packets,late_loss_percent";
const char kRatingColumns[] = ",r_factor,mos";

// The rows of `h`, each led by the field `name` if there is one.
void print_rows(output& out, const delay_histogram& h, const char* name,
                const step_counts* steps, const codec* k) {
  // One buffer for all calls: each rated profile refills it before its rows are printed.
  static delay_rating rated[kDelayBins];
  const delay_rating* ratings = nullptr;
  if (steps) {
    // `k` is dereferenced here, so steps must come with a codec.
    rate_every_delay(*steps, *k, rated);
    ratings = rated;
  }
  // Starts at the received packets; each row first takes off its own bin. With 10 processed, 2
  // lost and 5 in bin 0, row 0 shows 3 late, 30.000 percent.
  uint32_t late = h.processed_count - lost_count(h);
  for (int32_t d = 0, last = largest_delay(h); d <= last; ++d) {
    late -= h.bins[d];
    if (name) {
      put_csv_field(out, name);
      put(out, ',');
    }
    print(out, "%d,%u,%u,%.3f", d, h.bins[d], late, percentage(late, h.processed_count));
    if (ratings) print(out, ",%.3f,%.3f", ratings[d].r.r, ratings[d].r.mos);
    put(out, '\n');
  }
}

}  // namespace

void print_delay_table(const delay_histogram& h, const step_counts* steps, const codec* k) {
  output& out = standard_output();
  print(out, "%s%s\n", kHeader, steps ? kRatingColumns : "");
  print_rows(out, h, nullptr, steps, k);
}

void print_delay_tables(const delay_histogram* h, const char* const* names, size_t count,
                        const step_counts* steps, const codec* k) {
  output& out = standard_output();
  print(out, "profile,%s%s\n", kHeader, steps ? kRatingColumns : "");
  for (size_t i = 0; i < count; ++i)
    print_rows(out, h[i], names[i], steps ? &steps[i] : nullptr, k);
}

void print_best_delays(const best_delay* best, const char* const* names, size_t count) {
  output& out = standard_output();
  put(out, '\n');
  for (size_t i = 0; i < count; ++i) {
    put(out, "best,");
    if (count > 1) {
      put_csv_field(out, names[i]);
      put(out, ',');
    }
    if (best[i].found)
      print(out, "%u,%.3f,%.3f\n", best[i].at.delay, best[i].at.r.r, best[i].at.r.mos);
    else
      put(out, "none,,\n");
  }
}
