/// A window of a profile, as the passes over it see it, and what went
/// wrong with one.
///
/// The window skips `shift` lines, then takes `length` values; when the
/// file ends it goes on from the file's first line (not from line `shift`),
/// as often as it needs.  So a window is a tail (the lines after the skip),
/// then whole cycles of the file, then a head (its first lines once more):
/// `window_shape`.  The passes return what went wrong, if anything; the
/// caller prints it (profile/window_report.h).
#ifndef JBMPATTERN_PROFILE_WINDOW_SHAPE_H_
#define JBMPATTERN_PROFILE_WINDOW_SHAPE_H_

#include <stdint.h>

#include "profile/window_reader.h"

struct window_shape {
  uint32_t tail = 0;
  uint32_t file_lines = 0;  ///< 0 when the window does not wrap
  uint32_t cycles = 0;
  uint32_t head = 0;
};

enum class window_error : uint8_t {
  none,
  shift_out_of_range,  ///< the file has fewer than `shift` lines
  unreadable,          ///< no value where one was needed: empty, a pipe, a read error
  out_of_range,        ///< a value out of range, at `line` of the window
  changed,             ///< the profile changed during the run
  write_failed,        ///< the pattern could not be written
};

struct window_result {
  window_error error = window_error::none;
  uint32_t line = 0;  ///< for out_of_range: the place in the window, from 1
};

/// What a failed skip of the first lines means for the window.
inline window_result skip_failure(skip_result s) {
  return {s == skip_result::short_file ? window_error::shift_out_of_range
                                       : window_error::unreadable, 0};
}

/// What a failed rewind of the profile means for the window.
inline window_result rewind_failure(rewind_result r) {
  return {r == rewind_result::changed ? window_error::changed : window_error::unreadable, 0};
}

#endif  // JBMPATTERN_PROFILE_WINDOW_SHAPE_H_
