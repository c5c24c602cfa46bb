/// What jbmpattern prints about a run on standard output: the selection
/// line and the loss report.
#ifndef JBMPATTERN_JBMPATTERN_REPORT_H_
#define JBMPATTERN_JBMPATTERN_REPORT_H_

#include <stdint.h>

/// "selected %ims to stay below %f late loss"
void print_selection(uint32_t delay, float target);

/// "selected %ums for the best rating: R %.2f, MOS %.2f (%s)": the delay
/// --quality chose, its rating and the codec.
void print_quality_selection(uint32_t delay, double r, double mos, const char* codec);

/// The four report lines.  A rate of 0/0 prints as "nan%".  "distorted
/// frames" is unsigned: it can pass 2^31.
void print_loss_report(uint32_t processed_count, uint32_t network_loss_count,
                       uint32_t late_loss_count, uint32_t frames_per_packet);

#endif  // JBMPATTERN_JBMPATTERN_REPORT_H_
