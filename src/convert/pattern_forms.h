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
/// Decoding reads any number of bytes at a time and says where the first
/// byte that does not belong to the form is; encoding writes any number of
/// frames at a time.  Nothing here reads, writes or prints.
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

struct pattern_decoder {
  pattern_form form = pattern_form::text;
  bool big_endian = false;
  uint64_t offset = 0;   ///< bytes taken so far
  int pending = -1;      ///< text: the digit awaiting its newline; word: the first byte
};

/// Decodes `n` bytes into `frames` (one byte a frame, 0 good, 1 erased;
/// room for 8 n); returns the frames written.  When a byte does not belong
/// to the form, stops there, sets `bad` and `bad_offset` (from the start of
/// the pattern) and returns the frames before it.
size_t decode_pattern(pattern_decoder& d, const uint8_t* p, size_t n, uint8_t* frames,
                      bool& bad, uint64_t& bad_offset);

/// At the end of the input: false, with `bad_offset`, when it ends inside
/// a word; a text line without its newline is a frame, returned in `frame`
/// (then `has_frame`).
bool finish_decoding(const pattern_decoder& d, bool& has_frame, uint8_t& frame,
                     uint64_t& bad_offset);

struct pattern_encoder {
  pattern_form form = pattern_form::text;
  bool big_endian = false;
  uint8_t bits = 0;      ///< bit: the byte being filled
  unsigned filled = 0;   ///< bit: frames in it
};

/// The most bytes encode_pattern() writes for `frames` frames.
inline size_t encoded_size(size_t frames) { return 2 * frames + 1; }

/// Encodes `n` frames into `out`; returns the bytes written.
size_t encode_pattern(pattern_encoder& e, const uint8_t* frames, size_t n, uint8_t* out);

/// The last, padded byte of the bit form, if any: returns 0 or 1 bytes.
size_t finish_encoding(pattern_encoder& e, uint8_t* out);

#endif  // JBMPATTERN_CONVERT_PATTERN_FORMS_H_
