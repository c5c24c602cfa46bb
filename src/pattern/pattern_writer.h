/// Classifies each delay value of a window against the jitter-buffer delay
/// (in time, lost in the network, or late), writes its error pattern
/// entries, and prints the loss report.
///
/// The pattern is the entries in window order and nothing else: per frame
/// "0\n" (in time) or "1\n" (lost or late) as text, or one G.192 byte, 0x21
/// or 0x20, with -b.  Entries collect in a fixed buffer that the caller owns
/// and go out in large writes; the first failed write is remembered and
/// everything after it is dropped, so the caller reports it once.
#ifndef JBMPATTERN_PATTERN_PATTERN_WRITER_H_
#define JBMPATTERN_PATTERN_PATTERN_WRITER_H_

#include <stddef.h>
#include <stdint.h>
#include <string.h>

/// The entries of one packet: its symbol `frames_per_packet` times.
struct pattern_entry {
  char bytes[4];
  uint32_t size;
};

struct pattern_writer {
  int fd = -1;  ///< -1 when no pattern file is written; counting goes on
  pattern_entry ok_entry = {};
  pattern_entry loss_entry = {};
  uint32_t network_loss_count = 0;
  uint32_t late_loss_count = 0;
  char* buffer = nullptr;
  size_t capacity = 0;
  size_t used = 0;
  bool write_failed = false;
};

/// `storage` must hold at least 4 bytes; `frames_per_packet` is 1 or 2.
void init_pattern_writer(pattern_writer& w, int fd, uint32_t frames_per_packet,
                         bool byte_oriented, char* storage, size_t storage_size);

/// Writes out what the buffer holds.  False once any write has failed.
bool flush_pattern(pattern_writer& w);

inline void write_frame_entries(pattern_writer& w, const pattern_entry& e) {
  if (w.fd < 0) return;
  if (w.capacity - w.used < sizeof e.bytes) flush_pattern(w);
  memcpy(w.buffer + w.used, e.bytes, sizeof e.bytes);
  w.used += e.size;
}

/// Lost (-1), late (greater than `jbm_delay`, compared unsigned, so a
/// negative -d never makes a packet late), or in time.
inline void classify_and_write(pattern_writer& w, int32_t v,
                               uint32_t jbm_delay) {
  if (v == -1) {
    ++w.network_loss_count;
    write_frame_entries(w, w.loss_entry);
  } else if (uint32_t(v) > jbm_delay) {
    ++w.late_loss_count;
    write_frame_entries(w, w.loss_entry);
  } else {
    write_frame_entries(w, w.ok_entry);
  }
}

/// The four report lines on standard output.  A rate of 0/0 prints as
/// "nan%".  "distorted frames" is unsigned: it can pass 2^31.
void print_loss_report(uint32_t processed_count, uint32_t network_loss_count,
                       uint32_t late_loss_count, uint32_t frames_per_packet);

#endif  // JBMPATTERN_PATTERN_PATTERN_WRITER_H_
