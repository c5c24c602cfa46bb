/// Classifies each delay value of a window against the jitter-buffer delay
/// (in time, lost in the network, or late), writes its error pattern
/// entries, and prints the loss report.
///
/// The pattern is the entries in window order and nothing else: per frame
/// "0\n" (in time) or "1\n" (lost or late) as text, or one G.192 byte, 0x21
/// or 0x20, with -b.  Entries collect in a fixed buffer that the caller owns
/// and go out in large writes.  The first failed write is remembered and
/// everything after it is dropped, so it is reported once.
#ifndef JBMPATTERN_PATTERN_PATTERN_WRITER_H_
#define JBMPATTERN_PATTERN_PATTERN_WRITER_H_

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "profile/delay_histogram.h"
#include "profile/loss_candidates.h"
#include "profile/window_reader.h"

/// The entries of one packet: its symbol `frames_per_packet` times, in the
/// first `size` bytes.  The other bytes hold ok symbols, so copying all four
/// over a buffer of ok entries leaves ok entries after it.
struct pattern_entry {
  char bytes[4];
  uint32_t size;
};

struct pattern_writer {
  int fd = -1;
  const char* path = nullptr;  ///< for the message
  pattern_entry ok_entry = {};
  pattern_entry loss_entry = {};
  char* buffer = nullptr;
  size_t capacity = 0;
  size_t used = 0;
  /// Bytes from `used` up to here hold ok entries already, so a run of them
  /// is written by counting it.
  size_t ok_until = 0;
  /// Ok entries side by side, to fill the buffer from.
  const char* ok_run = nullptr;
  bool write_failed = false;
};

/// `storage` must hold at least 16 bytes; `frames_per_packet` is 1 or 2.
void init_pattern_writer(pattern_writer& w, int fd, const char* path,
                         uint32_t frames_per_packet, bool byte_oriented,
                         char* storage, size_t storage_size);

/// Writes out what the buffer holds.  False once any write has failed.
bool flush_pattern(pattern_writer& w);

inline void write_frame_entries(pattern_writer& w, const pattern_entry& e) {
  if (w.capacity - w.used < sizeof e.bytes) flush_pattern(w);
  memcpy(w.buffer + w.used, e.bytes, sizeof e.bytes);
  w.used += e.size;
}

/// Lost (-1), late (greater than `jbm_delay`, compared unsigned, so a
/// negative -d never makes a packet late), or in time.
inline bool is_loss(int32_t v, uint32_t jbm_delay) {
  return (v == -1) | (uint32_t(v) > jbm_delay);
}

inline void classify_and_write(pattern_writer& w, int32_t v,
                               uint32_t jbm_delay) {
  write_frame_entries(w, is_loss(v, jbm_delay) ? w.loss_entry : w.ok_entry);
}

/// The second pass: writes the pattern of the window that count_window()
/// read and `counted`.  When `candidates` cover `jbm_delay`, the pattern
/// follows from them; else the file is read again (skipping `shift` lines
/// first), and what it gives must be what the first pass counted, value
/// for value in range and bin for bin.  The pattern of a whole cycle of the
/// file is made once and repeated.  Everything is written out at the end.
/// Returns status_ok, or status_failed after "unable to rewind and read
/// file", "unable to read %s: it changed during the run" or "unable to
/// write %s".
int write_window(window_reader& r, int32_t shift, const window_shape& shape,
                 const delay_histogram& counted, const loss_candidates& candidates,
                 pattern_writer& w, uint32_t jbm_delay);

/// The four report lines on standard output.  A rate of 0/0 prints as
/// "nan%".  "distorted frames" is unsigned: it can pass 2^31.
void print_loss_report(uint32_t processed_count, uint32_t network_loss_count,
                       uint32_t late_loss_count, uint32_t frames_per_packet);

#endif  // JBMPATTERN_PATTERN_PATTERN_WRITER_H_
