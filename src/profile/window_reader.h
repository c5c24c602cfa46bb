/// Reads a delay and error profile line by line: skips lines, hands out
/// the value of each line to a sink, and goes back to the start of the file
/// for another reading.  How the lines make up a window is profile/window.h.
///
/// A line runs up to and including its newline, or to the end of the file,
/// and its value is the line by the text-to-integer rule (profile/number.h).
/// Lines are parsed as they stream through one fixed buffer that the caller
/// owns, so memory stays fixed however long a line is.  The range of a value
/// is not checked here, and nothing is printed: results say what happened.
#ifndef JBMPATTERN_PROFILE_WINDOW_READER_H_
#define JBMPATTERN_PROFILE_WINDOW_READER_H_

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "base/files.h"
#include "profile/line_block.h"
#include "profile/number.h"

/// The read buffer the programs use.
constexpr size_t kReadBufferBytes = 64 * 1024;

/// A reader's storage: `capacity` bytes of file data and, after them, the
/// sentinel that keeps the line parser's fast path from reading past the
/// data, and room for a line block to read 64 bytes from any place in the
/// data; before them, the newlines a line block reads before its start
/// (profile/line_block.h).  Made by the types below, which count them;
/// `bytes` is where the data goes.
struct read_buffer {
  char* bytes;
  size_t capacity;
};

/// The bytes before and after the data.
constexpr size_t kReadFront = kLineBlockBefore;
constexpr size_t kReadSlack = kLineBlockBytes;

/// Storage without the heap, for a program's run.
template <size_t Capacity>
struct static_read_buffer {
  char bytes[kReadFront + Capacity + kReadSlack];
  read_buffer buffer() { return {bytes + kReadFront, Capacity}; }
};

/// Storage of a size chosen at run time (tests and tools).
struct owned_read_buffer {
  explicit owned_read_buffer(size_t capacity) : bytes(kReadFront + capacity + kReadSlack) {}
  read_buffer buffer() { return {bytes.data() + kReadFront, bytes.size() - kReadFront - kReadSlack}; }
  std::vector<char> bytes;
};

struct window_reader;

/// A seam for tests: called before every rewind of a reader that has one,
/// so that a test can change the file exactly there.
using rewind_hook = void (*)(window_reader& r);

struct window_reader {
  int fd = -1;
  file_state opened;  ///< the profile as it was when the run began
  char* buffer = nullptr;  ///< `capacity` bytes and the sentinel
  size_t capacity = 0;
  size_t pos = 0;  ///< next unread byte
  size_t end = 0;  ///< bytes of file data in the buffer
  bool end_of_file = false;
  bool read_error = false;
  /// A reader of a range of the file reads [range_at, range_end) with
  /// pread(2); the others read on from the file's offset (range_end < 0).
  int64_t range_at = 0;
  int64_t range_end = -1;
  rewind_hook before_rewind = nullptr;
};

enum class line_result { value, end_of_file, read_error };

/// `storage` holds at least one byte of data.  The file's state now is
/// what later checks compare with.
void init_reader(window_reader& r, int fd, read_buffer storage);

/// A reader of the bytes [`begin`, `end`) of the file alone, which leaves
/// the file's offset alone, so that readers on several threads can share
/// the file.
void init_range_reader(window_reader& r, int fd, read_buffer storage, int64_t begin,
                       int64_t end);

/// The offset in the file of the next byte the reader hands out; -1 when
/// the file has no offset (a pipe).
int64_t reader_offset(const window_reader& r);

enum class rewind_result { ok, not_seekable, changed };

/// Goes back to the first byte of the file, to read it again, unless the
/// file cannot be repositioned (a pipe) or has changed since init_reader().
rewind_result rewind_profile(window_reader& r);

/// False when the file has changed since init_reader().
bool profile_unchanged(const window_reader& r);

enum class skip_result { ok, short_file, read_error };

/// Skips `shift` lines; succeeds at once for 0 or less.
skip_result skip_shift(window_reader& r, int32_t shift);

/// Reads one line in the general way: any length, any shape, across
/// buffer refills.  read_lines() uses it for the lines its fast path
/// leaves.
line_result read_line_slow(window_reader& r, int32_t& value);

line_result skip_line(window_reader& r);

/// Parses, at `p`, a line of one to four digits or "-1" with its newline,
/// the shapes nearly every profile line has, and returns the byte after it;
/// nullptr for any other shape.  Each byte is looked at only if the one
/// before it was a digit or the sign, so the sentinel after the data stops
/// it before it can read past the buffer.
inline const unsigned char* parse_simple_line(const unsigned char* p,
                                              int32_t& value) {
  // Digits become 0..9; a newline becomes kNewline.
  constexpr unsigned kNewline = unsigned('\n') - unsigned('0');
  unsigned d0 = p[0] - unsigned('0');
  if (d0 < 10) {
    unsigned d1 = p[1] - unsigned('0');
    if (d1 >= 10) {
      value = int32_t(d0);
      return d1 == kNewline ? p + 2 : nullptr;
    }
    unsigned d2 = p[2] - unsigned('0');
    if (d2 >= 10) {
      value = int32_t(d0 * 10 + d1);
      return d2 == kNewline ? p + 3 : nullptr;
    }
    unsigned d3 = p[3] - unsigned('0');
    if (d3 >= 10) {
      value = int32_t(d0 * 100 + d1 * 10 + d2);
      return d3 == kNewline ? p + 4 : nullptr;
    }
    value = int32_t(d0 * 1000 + d1 * 100 + d2 * 10 + d3);
    return p[4] == '\n' ? p + 5 : nullptr;
  }
  if (p[0] == '-' && p[1] == '1' && p[2] == '\n') {
    value = -1;
    return p + 3;
  }
  return nullptr;
}

enum class lines_end { count_reached, sink_stopped, end_of_file, read_error };

/// Reads up to `left` lines from the current position, without wrapping,
/// and hands each value to `sink(value, ordinal)`, `ordinal` counting the
/// values handed before it in this call; the sink returns false to stop,
/// and keeps its own reason for it.  `left` counts down as values are
/// handed over.  A sink may also take a block of lines whole:
/// `take_block(block, lines, count, first_ordinal)` takes the `count`
/// lines whose bits are set in `lines`, or returns false, having taken
/// none, to have them handed over one by one.
template <class Sink>
lines_end read_lines(window_reader& r, uint32_t& left, Sink& sink) {
  const unsigned char* const base =
      reinterpret_cast<const unsigned char*>(r.buffer);
  const uint32_t count = left;
  // A local copy of the sink can live in registers; the caller's object
  // could be aliased by the bytes the loop reads.
  Sink s = sink;
  lines_end end = lines_end::count_reached;
  uint32_t n = left;
  const unsigned char* p = base + r.pos;
  const bool blocks = line_blocks_on;
  // Lines to parse one by one before a block is tried again, after a block
  // that held none: a file of other shapes costs no block a line.
  uint32_t one_by_one = 0;
  while (n != 0) {
    if (blocks && one_by_one == 0) {
      // A run of blocks 64 bytes apart, while each goes on into the next;
      // `p` follows the last line taken.
      const unsigned char* at = p;
      uint64_t before = kLineStart;
      bool any = false, stopped = false;
      for (;;) {
        line_block b;
        decode_line_block(at, size_t(base + r.end - at), before, b);
        uint64_t lines = b.ends;
        if (lines != 0) {
          any = true;
          // No more lines than are left.
          uint32_t in_block = b.count;
          while (in_block > n) {
            lines &= ~(uint64_t(1) << (63 - __builtin_clzll(lines)));
            --in_block;
          }
          uint32_t last = 63 - uint32_t(__builtin_clzll(lines));
          bool taken = false;
          // A sink that takes a block whole, where it can.
          if constexpr (requires { s.take_block(b, lines, in_block, count - n); }) {
            taken = s.take_block(b, lines, in_block, count - n);
            if (taken) n -= in_block;
          }
          if (!taken) {
            do {
              last = uint32_t(__builtin_ctzll(lines));
              lines &= lines - 1;
              --n;
              if (!s(int32_t(b.at[last]), count - n - 1)) {
                stopped = true;
                break;
              }
            } while (lines != 0);
          }
          p = at + last + 1;
          if (stopped || n == 0) break;
        }
        if (!b.goes_on) break;
        before = b.newlines;
        at += kLineBlockBytes;
      }
      if (stopped) {
        end = lines_end::sink_stopped;
        break;
      }
      if (any) continue;
      one_by_one = 16;
    }
    if (one_by_one != 0) --one_by_one;
    int32_t v;
    const unsigned char* next = parse_simple_line(p, v);
    if (next != nullptr) {
      p = next;
    } else {
      // Another line shape, or the end of the buffered data.  The slow
      // path gets a value of its own: taking the address of `v` would
      // keep it out of a register.
      r.pos = size_t(p - base);
      int32_t slow_value;
      line_result got = read_line_slow(r, slow_value);
      p = base + r.pos;
      if (got != line_result::value) {
        end = got == line_result::end_of_file ? lines_end::end_of_file
                                              : lines_end::read_error;
        break;
      }
      v = slow_value;
    }
    --n;
    if (!s(v, count - n - 1)) {
      end = lines_end::sink_stopped;
      break;
    }
  }
  r.pos = size_t(p - base);
  left = n;
  sink = s;
  return end;
}

#endif  // JBMPATTERN_PROFILE_WINDOW_READER_H_
