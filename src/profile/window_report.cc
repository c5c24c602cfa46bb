/*
 * Turns the outcome of a pass over a window into at most one message and the exit status of the
 * run.
 */
#include "profile/window_report.h"

#include "base/exit_status.h"
#include "base/output.h"

int report_window_result(const window_result& r, const char* profile, const char* pattern) {
  switch (r.error) {
    case window_error::none: return status_ok;
    case window_error::shift_out_of_range: print_error("shift out of range\n"); break;
    case window_error::unreadable: print_error("unable to rewind and read file\n"); break;
    // Returns at once, since this error alone ends with status_stopped; the others leave the
    // switch for status_failed.
    case window_error::out_of_range:
      print_error("value in line %i out of range - aborting\n", int(r.line));
      return status_stopped;
    case window_error::changed:
      print_error("unable to read %s: it changed during the run\n", profile);
      break;
    case window_error::write_failed: print_error("unable to write %s\n", pattern); break;
  }
  return status_failed;
}
