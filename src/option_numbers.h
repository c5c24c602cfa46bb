/// The numbers of the siblings' command lines (jbmpattern-stats,
/// -convert, -synth, -capture), each the whole of its argument and always
/// decimal: a leading zero is still decimal, and hexadecimal, octal, "inf",
/// "nan" or anything left over is refused.  jbmpattern's own options keep
/// their text-to-integer rule (profile/number.h).
#ifndef JBMPATTERN_OPTION_NUMBERS_H_
#define JBMPATTERN_OPTION_NUMBERS_H_

#include <stdint.h>

/// Decimal digits alone, at most `most`; no sign.
bool whole_number(const char* text, uint64_t most, uint64_t& value);

/// A decimal number with an optional sign, fraction and exponent ("-1.5",
/// ".5", "2e-3"), finite.
bool decimal_number(const char* text, double& value);

/// Up to `most` decimal numbers separated by commas, at least `least` of
/// them, none empty; `given` says how many.
bool decimal_list(const char* text, double* values, int least, int most, int& given);

#endif  // JBMPATTERN_OPTION_NUMBERS_H_
