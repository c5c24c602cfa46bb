/// What jbmpattern and jbmpattern-stats print about a run: the selection
/// line and the loss report on standard output, and the message of what
/// went wrong with the window on standard error, with the status it ends
/// the run with.
#ifndef JBMPATTERN_REPORT_H_
#define JBMPATTERN_REPORT_H_

#include <stdint.h>

#include "profile/window.h"

/// "selected %ims to stay below %f late loss"
void print_selection(uint32_t delay, float target);

/// The four report lines.  A rate of 0/0 prints as "nan%".  "distorted
/// frames" is unsigned: it can pass 2^31.
void print_loss_report(uint32_t processed_count, uint32_t network_loss_count,
                       uint32_t late_loss_count, uint32_t frames_per_packet);

/// Prints the message of `r` (`profile` and `pattern` are the paths it may
/// name) and returns the run's exit status: 0 when nothing went wrong, 1 for
/// a value out of range, else -2.
int report_window_result(const window_result& r, const char* profile, const char* pattern);

#endif  // JBMPATTERN_REPORT_H_
