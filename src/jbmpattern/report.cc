/*
 * Formats a run's results on standard output from figures the caller has already worked out,
 * keeping no state between calls. The selection lines name the chosen delay and what it was chosen
 * for; print_loss_report() gives the counts, with print_rate() turning each loss count into a
 * share of the processed values.
 */
#include "jbmpattern/report.h"

#include <math.h>

#include "base/output.h"
#include "profile/delay_histogram.h"

namespace {

void print_rate(const char* label, uint32_t count, uint32_t processed_count) {
  double rate = percentage(count, processed_count);
  // 0/0 carries the sign bit on common hardware; "-nan%" would suggest a
  // negative rate.
  if (isnan(rate))
    print(standard_output(), "%snan%%\n", label);
  else
    print(standard_output(), "%s%.3f%%\n", label, rate);
}

}  // namespace

void print_selection(uint32_t delay, float target) {
  print(standard_output(), "selected %ims to stay below %f late loss\n", int(delay),
        double(target));
}

void print_quality_selection(uint32_t delay, double r, double mos, const char* codec) {
  print(standard_output(), "selected %ums for the best rating: R %.2f, MOS %.2f (%s)\n", delay,
        r, mos, codec);
}

void print_loss_report(uint32_t processed_count, uint32_t network_loss_count,
                       uint32_t late_loss_count, uint32_t frames_per_packet) {
  output& out = standard_output();
  print(out, "#processed delay and error values: %i\n", int(processed_count));
  print_rate("network loss rate:   ", network_loss_count, processed_count);
  print_rate("late loss rate:      ", late_loss_count, processed_count);
  // A lost or late packet spoils all its frames: 3 late and 2 lost packets of 2 frames make 10.
  print(out, "distorted frames:    %u\n",
        (late_loss_count + network_loss_count) * frames_per_packet);
}
