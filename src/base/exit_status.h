/// What a run of any of the programs ends with.  The shell sees -1 and -2
/// as 255 and 254; a run stopped by a signal ends by it (128 + its number).
#ifndef JBMPATTERN_BASE_EXIT_STATUS_H_
#define JBMPATTERN_BASE_EXIT_STATUS_H_

enum exit_status : int {
  status_ok = 0,
  status_invalid = -1,  ///< the command line was refused
  status_failed = -2,   ///< a file could not be read, written or used
  status_stopped = 1,   ///< stopped at once: a value out of range, no usable input
};

#endif  // JBMPATTERN_BASE_EXIT_STATUS_H_
