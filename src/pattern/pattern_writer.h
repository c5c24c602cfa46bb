/// The error pattern: classifies delay values against the jitter-buffer
/// delay (in time, or lost or late) and writes their entries.
///
/// The pattern is the entries in window order and nothing else: per frame
/// "0\n" (in time) or "1\n" (lost or late) as text, or one G.192 byte, 0x21
/// or 0x20, with -b.  Entries collect in a fixed buffer that the caller owns
/// and go out in large writes.  The first failed write is remembered and
/// everything after it is dropped, so the caller checks once.
#ifndef JBMPATTERN_PATTERN_PATTERN_WRITER_H_
#define JBMPATTERN_PATTERN_PATTERN_WRITER_H_

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "profile/value.h"

/// The entries of one packet: its symbol `frames_per_packet` times, in the
/// first `size` bytes.  The other bytes hold ok symbols, so copying all four
/// over a buffer of ok entries leaves ok entries after it.
struct pattern_entry {
  char bytes[4];
  uint32_t size;
};

struct pattern_writer {
  int fd = -1;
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
  /// The entries of eight packets for each byte of loss bits, lowest bit
  /// first: 256 groups of 8 x ok_entry.size bytes (pattern/loss_bits.h).
  const char* entry_groups = nullptr;
  bool write_failed = false;
  /// Where the next write goes in the file, with pwrite(2); -1: on from the
  /// file's offset.
  int64_t at = -1;
  /// Where set, what goes to the file below offset `head_size` is kept
  /// here instead, for the run to write last (an output opened to be
  /// rewritten: base/files.h).  Writers of parts share it: their ranges
  /// are apart.
  char* head = nullptr;
  size_t head_size = 0;
};

/// The bytes of one packet's entries.
inline uint32_t pattern_entry_bytes(uint32_t frames_per_packet, bool byte_oriented) {
  return frames_per_packet * (byte_oriented ? 1 : 2);
}

/// `storage` must hold at least 16 bytes; `frames_per_packet` is 1 or 2.
void init_pattern_writer(pattern_writer& w, int fd, uint32_t frames_per_packet,
                         bool byte_oriented, char* storage, size_t storage_size);

/// Writes out what the buffer holds.  False once any write has failed.
bool flush_pattern(pattern_writer& w);

inline void write_frame_entries(pattern_writer& w, const pattern_entry& e) {
  if (w.capacity - w.used < sizeof e.bytes) flush_pattern(w);
  memcpy(w.buffer + w.used, e.bytes, sizeof e.bytes);
  w.used += e.size;
}

inline void classify_and_write(pattern_writer& w, int32_t v,
                               uint32_t jbm_delay) {
  write_frame_entries(w, is_loss(v, jbm_delay) ? w.loss_entry : w.ok_entry);
}

/// `count` ok entries.
void write_ok_entries(pattern_writer& w, uint32_t count);

/// Appends `count` packets' entries (at most 64), given as loss bits
/// (pattern/loss_bits.h): the i-th a loss entry where bit i of `losses` is
/// set, else an ok entry, eight at a time from `entry_groups`.
void write_loss_bits(pattern_writer& w, uint64_t losses, uint32_t count);

/// classify_and_write() for each of `count` values, given as 16-bit words.
void classify_values(pattern_writer& w, const uint16_t* values, uint32_t count,
                     uint32_t jbm_delay);
void classify_values_one_by_one(pattern_writer& w, const uint16_t* values, uint32_t count,
                                uint32_t jbm_delay);

/// Writes out the buffer, which holds the pattern of a whole cycle of the
/// file from its start (`cycle_bytes`), `cycles` times, and keeps its first
/// `head_bytes` in the buffer as the start of what follows.  The cycle
/// must fit in the buffer.
void repeat_cycle(pattern_writer& w, size_t cycle_bytes, uint32_t cycles, size_t head_bytes);

#endif  // JBMPATTERN_PATTERN_PATTERN_WRITER_H_
