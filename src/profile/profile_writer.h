/// The writing twin of window_reader: a delay and error profile as the
/// programs write it, one value a line, -1 for a packet that never arrived
/// and 0..1999 for a delay in ms, each followed by a newline.  Every value
/// comes from one table, eight bytes at a time, so that writing millions
/// costs a copy each.
#ifndef JBMPATTERN_PROFILE_PROFILE_WRITER_H_
#define JBMPATTERN_PROFILE_PROFILE_WRITER_H_

#include <stdint.h>
#include <string.h>

#include "base/output.h"
#include "profile/value.h"

struct profile_lines {
  char text[kDelayBins + 1][8];  ///< of -1, 0, 1, ... 1999, newline included
  uint8_t size[kDelayBins + 1];
};

extern const profile_lines kProfileLines;

/// Writes `v`, which must be -1 or a delay in range, and its newline.
inline void put_profile_value(output& out, int32_t v) {
  const char* line = kProfileLines.text[v + 1];
  size_t size = kProfileLines.size[v + 1];
  if (!out.failed && out.capacity - out.used >= sizeof kProfileLines.text[0]) {
    memcpy(out.buffer + out.used, line, sizeof kProfileLines.text[0]);
    out.used += size;
    return;
  }
  put(out, line, size);
}

#endif  // JBMPATTERN_PROFILE_PROFILE_WRITER_H_
