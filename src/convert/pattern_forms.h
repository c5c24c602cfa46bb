/// The forms an error pattern comes in, and streaming conversion between
/// them.  A pattern is a sequence of frames, each good or erased:
///
///   text  "0\n" good, "1\n" erased (jbmpattern's default)
///   byte  0x21 good, 0x20 erased (the G.192 byte form, jbmpattern -b)
///   word  the G.192 16-bit words 0x6B21 good, 0x6B20 erased, in either
///         byte order
///   bit   one bit a frame, the first frame in the lowest bit of the first
///         byte, 1 erased; the last byte is padded with good frames
///
/// Between decoding and encoding, frames travel packed as in the bit form,
/// eight to a byte, so that each form is turned into the others a word or a
/// table entry at a time.  Decoding reads any number of bytes at a time and
/// says where the first byte that does not belong to the form is.  Nothing
/// here reads, writes or prints.
#ifndef JBMPATTERN_CONVERT_PATTERN_FORMS_H_
#define JBMPATTERN_CONVERT_PATTERN_FORMS_H_

#include <stddef.h>
#include <stdint.h>

enum class pattern_form : uint8_t { text, byte, word, bit };

/// "text", "byte", "word" or "bit"; false for anything else.
bool form_of_name(const char* name, pattern_form& form);
const char* name_of_form(pattern_form form);

/// The form the first bytes of a pattern show (text, byte, or word in
/// either order: `big_endian`); false when they fit none.  The bit form
/// cannot be told from its content.  Needs at least one byte, two for a
/// word.
bool detect_form(const uint8_t* p, size_t n, pattern_form& form, bool& big_endian);

/// Frames packed eight to a byte, the first in the lowest bit, 1 erased.
struct packed_frames {
  uint8_t bits = 0;     ///< frames of a byte not yet full
  unsigned count = 0;   ///< how many, 0 to 7
};

struct pattern_decoder {
  pattern_form form = pattern_form::text;
  bool big_endian = false;
  uint64_t offset = 0;  ///< bytes taken so far
  int pending = -1;     ///< text: the digit awaiting its newline; word: its first byte
  packed_frames partial;
};

/// Decodes `n` bytes; writes the full bytes of frames to `packed` (room
/// for n) and returns how many; the frames of a byte not yet full stay in
/// the decoder.  When a byte does not belong to the form, stops there, sets
/// `bad` and `bad_offset` (from the start of the pattern).
size_t decode_pattern(pattern_decoder& d, const uint8_t* p, size_t n, uint8_t* packed,
                      bool& bad, uint64_t& bad_offset);

/// At the end of the input: false, with `bad_offset`, when it ends inside
/// a word.  `last` gets the frames of the last byte not yet full (a text
/// line without its newline included).
bool finish_decoding(const pattern_decoder& d, packed_frames& last, uint64_t& bad_offset);

struct pattern_encoder {
  pattern_form form = pattern_form::text;
  bool big_endian = false;
};

/// The most bytes encode_pattern() writes for `bytes` bytes of frames.
constexpr size_t encoded_size(size_t bytes) { return 16 * bytes; }

/// Encodes `bytes` full bytes of frames into `out`; returns the bytes
/// written.
size_t encode_pattern(const pattern_encoder& e, const uint8_t* packed, size_t bytes, uint8_t* out);

/// Encodes the last frames (fewer than eight); the bit form pads them to a
/// byte with good frames.  Returns the bytes written, at most 16.
size_t finish_encoding(const pattern_encoder& e, const packed_frames& last, uint8_t* out);

#endif  // JBMPATTERN_CONVERT_PATTERN_FORMS_H_
