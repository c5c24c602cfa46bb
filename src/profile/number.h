/// The text-to-integer rule shared by the profile lines and the numeric
/// options: leading white space is skipped, then an optional sign and
/// decimal digits are read, and whatever follows is ignored.  Text without
/// digits gives 0.  Unlike atoi(3) the result never wraps: a number beyond
/// the signed 32-bit range clamps to INT32_MIN or INT32_MAX, however many
/// digits it has.
///
/// `number_parser` takes the text one byte at a time, so a caller may feed
/// it a line that arrives in pieces and never store the line.
#ifndef JBMPATTERN_PROFILE_NUMBER_H_
#define JBMPATTERN_PROFILE_NUMBER_H_

#include <stdint.h>

struct number_parser {
  enum phase_t : uint8_t { leading_space, after_sign, in_digits, done };
  phase_t phase = leading_space;
  bool negative = false;
  // Saturates at 2^31, the largest magnitude that still matters.
  uint32_t magnitude = 0;
};

inline bool is_number_space(unsigned char c) {
  // The C locale's isspace(3), without the locale lookup.
  return c == ' ' || (c >= '\t' && c <= '\r');
}

/// Takes the next byte.  Returns false once the number has ended; later
/// bytes cannot change the value and need not be fed.
inline bool feed_number(number_parser& p, unsigned char c) {
  unsigned digit = c - unsigned('0');
  switch (p.phase) {
    case number_parser::leading_space:
      if (is_number_space(c)) return true;
      if (c == '+' || c == '-') {
        p.negative = c == '-';
        p.phase = number_parser::after_sign;
        return true;
      }
      break;
    case number_parser::after_sign:
    case number_parser::in_digits:
      break;
    case number_parser::done:
      return false;
  }
  if (digit > 9) {
    p.phase = number_parser::done;
    return false;
  }
  p.phase = number_parser::in_digits;
  uint64_t next = uint64_t(p.magnitude) * 10 + digit;
  p.magnitude = next > 0x80000000u ? 0x80000000u : uint32_t(next);
  return true;
}

inline int32_t number_value(const number_parser& p) {
  if (p.negative) return int32_t(-int64_t(p.magnitude));
  return p.magnitude > 0x7fffffffu ? INT32_MAX : int32_t(p.magnitude);
}

/// The rule applied to a whole NUL-terminated string (an option argument).
int32_t text_to_int(const char* text);

#endif  // JBMPATTERN_PROFILE_NUMBER_H_
