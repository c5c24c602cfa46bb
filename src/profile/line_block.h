/// Profile lines many at a time: the lines at the start of 64 bytes that
/// have the shapes nearly every profile line has, found and converted
/// together with the vector instructions of the machine, where it has
/// them (AVX2 on x86-64, chosen at run time; elsewhere there are no blocks
/// and the line parser of profile/window_reader.h does it all).
///
/// A line of a block is one to four digits, nothing (a blank line), or
/// "-1", and its newline, within the block's 64 bytes and the data; its
/// value is what the number rule (profile/number.h) gives it: the digits'
/// number, 0, or -1.  A block is the longest run of such lines from its
/// start, so the line after it, if the data goes on, has another shape or
/// ends past the 64 bytes, and a caller parses it the general way.
#ifndef JBMPATTERN_PROFILE_LINE_BLOCK_H_
#define JBMPATTERN_PROFILE_LINE_BLOCK_H_

#include <stddef.h>
#include <stdint.h>

/// The bytes a block reads from its start, past the data it is given: the
/// storage after a reader's data holds at least this many, and before it
/// the bytes a block reads before its start, newlines
/// (profile/window_reader.h).
constexpr size_t kLineBlockBytes = 64;
constexpr size_t kLineBlockBefore = 4;

struct line_block {
  /// A bit for each line of the block, at the offset of its newline from
  /// the block's start; 0 when the first line is none of the shapes.
  uint64_t ends = 0;
  /// Of those, the lines "-1".
  uint64_t lost = 0;
  /// How many lines the block holds: the bits of `ends`.
  uint32_t count = 0;
  /// The largest value of a line that is not "-1", as unsigned; 0 without.
  uint16_t largest = 0;
  /// The value of the line whose newline is at offset j is at[j] (1 for
  /// "-1": see `lost`); the other entries hold anything.
  int16_t at[kLineBlockBytes];

  int32_t value(uint32_t j) const { return lost >> j & 1 ? -1 : at[j]; }
};

/// Whether this machine decodes blocks.
bool line_blocks_available();

/// Whether the line reader (profile/window_reader.h) decodes blocks: where
/// the machine can, unless a test or a fuzzer has turned them off, to
/// compare with the line-by-line parser.
extern bool line_blocks_on;

/// Turns blocks on (where the machine can) or off.
void use_line_blocks(bool on);

/// Decodes the block that starts at `p`, the start of a line, of which
/// `available` bytes are data; the 64 bytes from `p` and the 4 before it
/// must be readable, whatever the bytes past the data hold, and the byte
/// before `p` a newline.  Only where line_blocks_available().
void decode_line_block(const unsigned char* p, size_t available, line_block& b);

/// Adds one to bins[v] for the value v of each line of `b` in `lines`
/// that is not "-1"; every such value is under the bins' count.
void count_block_lines(const line_block& b, uint64_t lines, uint32_t* bins);

/// The same, one line at a time: the reference the fast one is tested
/// against, on every machine.
void decode_line_block_plainly(const unsigned char* p, size_t available, line_block& b);

#endif  // JBMPATTERN_PROFILE_LINE_BLOCK_H_
