/// What went wrong with a window, as jbmpattern and jbmpattern-stats say
/// it: one line on standard error, and the status it ends the run with.
#ifndef JBMPATTERN_PROFILE_WINDOW_REPORT_H_
#define JBMPATTERN_PROFILE_WINDOW_REPORT_H_

#include "profile/window_shape.h"

/// Prints the message of `r` (`profile` and `pattern` are the paths it may
/// name) and returns the run's exit status: 0 when nothing went wrong, 1 for
/// a value out of range, else -2.
int report_window_result(const window_result& r, const char* profile, const char* pattern);

#endif  // JBMPATTERN_PROFILE_WINDOW_REPORT_H_
