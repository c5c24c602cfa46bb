/// What the programs' command lines share: getopt started afresh, the three
/// ways a parse ends, a refusal's one line, the version line, and numbers.
///
/// The siblings' numbers (jbmpattern-stats, -convert, -synth, -capture)
/// are each the whole of their argument and always decimal: a leading zero
/// is still decimal, and hexadecimal, octal, "inf", "nan" or anything left
/// over is refused.  jbmpattern's own options keep their text-to-integer
/// rule (profile/number.h).
#ifndef JBMPATTERN_BASE_OPTIONS_H_
#define JBMPATTERN_BASE_OPTIONS_H_

#include <stdint.h>

#include "base/output.h"

/// Makes the next getopt(3) or getopt_long(3) start from the beginning of
/// the arguments, with its own diagnostics on; a process may parse more
/// than once (the tests do).
void start_options();

/// How a sibling's parse ends: settings to run with; done (help or the
/// version printed, status 0); refused (its reason printed, one line).
enum class parsed { run, done, refused };

struct option;

/// What next_sibling_option() gives for an option getopt complained of
/// (unknown, or without its argument), its complaint printed.
constexpr int kRefusedOption = -2;

/// The next option of a sibling's command line by getopt_long(3), -1 at
/// their end: -h, -? and --help come back as 'h', -V and --version as 'V'
/// (`shorts` must hold "h?V" and `longs` help and version), as they do for
/// every program of the suite.
int next_sibling_option(int argc, char** argv, const char* shorts, const option* longs);

/// "WHYWHAT" as the refusal's line; refused.
parsed refuse(const char* why, const char* what = "");

/// "PROGRAM VERSION" on standard output; done.
parsed print_version(const char* program);

/// The status of a parse that ends the run: 0 when done; when refused,
/// the usage text (`usage`) on standard error after the reason, and -1.
int parse_end_status(parsed p, void (*usage)(output&));

/// Decimal digits alone, at most `most`; no sign.
bool whole_number(const char* text, uint64_t most, uint64_t& value);

/// A decimal number with an optional sign, fraction and exponent ("-1.5",
/// ".5", "2e-3"), finite.
bool decimal_number(const char* text, double& value);

/// Up to `most` decimal numbers separated by commas, at least `least` of
/// them, none empty; `given` says how many.
bool decimal_list(const char* text, double* values, int least, int most, int& given);

#endif  // JBMPATTERN_BASE_OPTIONS_H_
