/// Reads a delay and error profile as a window of delay values: `shift`
/// lines are skipped, then values are handed out one per line, and reading
/// goes round to the first line of the file whenever the file ends.
///
/// A line runs up to and including its newline, or to the end of the file,
/// and its value is the line by the text-to-integer rule (profile/number.h).
/// Lines are parsed as they stream through one fixed buffer that the caller
/// owns, so memory stays fixed however long a line or the window is.  The
/// range of a value is not checked here.
#ifndef JBMPATTERN_PROFILE_WINDOW_READER_H_
#define JBMPATTERN_PROFILE_WINDOW_READER_H_

#include <stddef.h>
#include <stdint.h>

#include "profile/number.h"

struct window_reader {
  int fd = -1;
  /// `capacity` bytes of file data, plus one byte after them that holds a
  /// sentinel, so the common line shapes are parsed without bounds checks.
  char* buffer = nullptr;
  size_t capacity = 0;
  size_t pos = 0;  ///< next unread byte
  size_t end = 0;  ///< bytes of file data in the buffer
  bool end_of_file = false;
  bool read_error = false;
};

enum class line_result { value, end_of_file, read_error };

/// `storage` must hold `storage_size` bytes, at least 2.
void init_reader(window_reader& r, int fd, char* storage, size_t storage_size);

/// Goes back to the first byte of the file.  Fails when the file cannot be
/// repositioned (a pipe).
bool rewind_profile(window_reader& r);

/// Skips `shift` lines; succeeds at once for 0 or less.  When the file ends
/// first, writes "shift out of range" to standard error and fails.
bool skip_shift(window_reader& r, int32_t shift);

/// The next value of the window, going round to the first line at the end
/// of the file.  A file without any byte writes "unable to rewind and read
/// file" to standard error and fails.
bool next_value(window_reader& r, int32_t& value);

/// Reads one line without wrapping.
line_result read_line(window_reader& r, int32_t& value);
line_result skip_line(window_reader& r);

// The general cases behind the inline fast paths below.
line_result read_line_slow(window_reader& r, int32_t& value);
bool wrap_around_value(window_reader& r, line_result got, int32_t& value);

inline line_result read_line(window_reader& r, int32_t& value) {
  // Most lines are one to four digits, or -1, and a newline.  The sentinel
  // after the data is neither a digit nor a newline, so these reads stay
  // inside the buffer; anything else is left to the general parser.
  const unsigned char* p =
      reinterpret_cast<const unsigned char*>(r.buffer) + r.pos;
  unsigned d = p[0] - unsigned('0');
  if (d < 10) {
    int32_t v = int32_t(d);
    for (int i = 1; i < 5; ++i) {
      d = p[i] - unsigned('0');
      if (d >= 10) {
        if (p[i] != '\n') break;
        r.pos += size_t(i) + 1;
        value = v;
        return line_result::value;
      }
      v = v * 10 + int32_t(d);
    }
  } else if (p[0] == '-' && p[1] == '1' && p[2] == '\n') {
    r.pos += 3;
    value = -1;
    return line_result::value;
  }
  return read_line_slow(r, value);
}

inline bool next_value(window_reader& r, int32_t& value) {
  line_result got = read_line(r, value);
  if (got == line_result::value) return true;
  return wrap_around_value(r, got, value);
}

#endif  // JBMPATTERN_PROFILE_WINDOW_READER_H_
