/// Profile lines many at a time: the lines of 64 bytes that have the
/// shapes nearly every profile line has, found and converted together with
/// the vector instructions of the machine, where it has them (AVX2 on
/// x86-64, chosen at run time; elsewhere there are no blocks and the line
/// parser of profile/window_reader.h does it all).
///
/// A line of a block is one to four digits, nothing (a blank line), or
/// "-1", and its newline, within the data; its value is what the number
/// rule (profile/number.h) gives it: the digits' number, 0, or -1.  A
/// block's lines are the longest run of such lines from its start, so the
/// line after them, if the data goes on, has another shape or ends past
/// the 64 bytes.  Where a block holds nothing else (its last line goes on
/// into the next 64 bytes, digits so far), the next block decodes on from
/// it, so that a run of blocks steps through the data 64 bytes at a time,
/// each block's place known before the one before is decoded.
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
  /// Every newline of the 64 bytes that are data, and whether the next block decodes on
  /// from this one: its lines are all of its newlines, its 64 bytes are
  /// data, and after its last newline come at most four digits.
  uint64_t newlines = 0;
  bool goes_on = false;
  /// Of those, the lines "-1".
  uint64_t lost = 0;
  /// How many lines the block holds: the bits of `ends`.
  uint32_t count = 0;
  /// The largest value of a line that is not "-1", as unsigned; 0 without.
  uint16_t largest = 0;
  /// The value of the line whose newline is at offset j is at[j]; the
  /// other entries hold anything.
  int16_t at[kLineBlockBytes];
};

/// Whether this machine decodes blocks.
bool line_blocks_available();

/// Whether the line reader (profile/window_reader.h) decodes blocks: where
/// the machine can, unless a test or a fuzzer has turned them off, to
/// compare with the line-by-line parser.
extern bool line_blocks_on;

/// Turns blocks on (where the machine can) or off.
void use_line_blocks(bool on);

/// The `before` of a block that starts a line, the byte before it a newline.
constexpr uint64_t kLineStart = uint64_t(1) << 63;

/// Decodes the block that starts at `p`, of which `available` bytes are
/// data; the 64 bytes from `p` and the 4 before it must be readable,
/// whatever the bytes past the data hold.  `before` is kLineStart where
/// `p` starts a line after a newline, or the `newlines` of the block that
/// went on into this one, which lies right before it.  Only where
/// line_blocks_available().
void decode_line_block(const unsigned char* p, size_t available, uint64_t before, line_block& b);

/// Adds one to bins[v] for the value v of each line of `b` in `lines`
/// that is not "-1"; every such value is under the bins' count.
void count_block_lines(const line_block& b, uint64_t lines, uint32_t* bins);

/// Takes back what count_block_lines() counted.
void uncount_block_lines(const line_block& b, uint64_t lines, uint32_t* bins);

/// A bit at each offset j whose at[j], as unsigned, is above `limit` (all
/// 64 of them: a caller keeps the lines' bits); a "-1" is above any limit
/// under 65535.
uint64_t block_lanes_above(const line_block& b, uint32_t limit);

/// How many bits `bits` has, with the instruction the blocks' machines have.
uint32_t block_bits(uint64_t bits);

/// The values of the lines of `b` in `lines`, in order, to words[0], [1],
/// ..., each delay counted into `bins` as count_block_lines() counts it.
void copy_block_lines(const line_block& b, uint64_t lines, uint16_t* words, uint32_t* bins);

/// The values of the lines of `b` in `lines`, in order, to out[0], [1], ...
void store_block_values(const line_block& b, uint64_t lines, int32_t* out);

/// The same, one line at a time: the reference the fast one is tested
/// against, on every machine.
void decode_line_block_plainly(const unsigned char* p, size_t available, uint64_t before,
                               line_block& b);

#endif  // JBMPATTERN_PROFILE_LINE_BLOCK_H_
