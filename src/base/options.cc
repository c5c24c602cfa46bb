/*
 * Turns command-line text into range-checked numbers and getopt's results into an option, a
 * refusal or an exit status. The number parsers take a text only if all of it fits, so trailing
 * characters refuse it. getopt keeps its position in globals, so start_options() has to run before
 * the first next_sibling_option() of each parse.
 */
#include "base/options.h"

#include <errno.h>
#include <getopt.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "base/exit_status.h"
#include "base/version.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The end of the decimal number at `p`, or null if there is none there.
const char* decimal_end(const char* p) {
  if (*p == '+' || *p == '-') ++p;
  const char* digits = p;
  while (is_digit(*p)) ++p;
  bool whole = p > digits;
  bool fraction = false;
  if (*p == '.') {
    const char* after = ++p;
    while (is_digit(*p)) ++p;
    fraction = p > after;
  }
  if (!whole && !fraction) return nullptr;
  if (*p == 'e' || *p == 'E') {
    const char* e = p++;
    if (*p == '+' || *p == '-') ++p;
    const char* exponent = p;
    while (is_digit(*p)) ++p;
    if (p == exponent) return e;  // "5e" is not a number; the caller refuses the rest
  }
  return p;
}

}  // namespace

bool whole_number(const char* text, uint64_t most, uint64_t& value) {
  if (!is_digit(*text)) return false;
  uint64_t v = 0;
  for (const char* p = text; *p; ++p) {
    if (!is_digit(*p)) return false;
    unsigned digit = unsigned(*p - '0');
    // Both tests come before the arithmetic they guard, so v never passes `most` or wraps. With
    // `most` 255, "256" reaches v = 25, becomes 250, and is refused because 6 > 255 - 250.
    if (v > most / 10) return false;
    v *= 10;
    if (digit > most - v) return false;
    v += digit;
  }
  value = v;
  return true;
}

bool decimal_number(const char* text, double& value) {
  const char* end = decimal_end(text);
  // strtod() alone would also take leading spaces, hex, "inf" and "nan"; decimal_end() rules them
  // out first.
  if (!end || *end != 0) return false;
  errno = 0;
  double v = strtod(text, nullptr);
  if (!isfinite(v)) return false;
  value = v;
  return true;
}

bool decimal_list(const char* text, double* values, int least, int most, int& given) {
  given = 0;
  for (const char* p = text;;) {
    const char* end = decimal_end(p);
    // Testing `given` before the store keeps writes within `most` values. A trailing comma, as in
    // "1,", leaves an empty item, which is refused. `values` may be partly filled on failure.
    if (!end || (*end != ',' && *end != 0) || given == most) return false;
    double v = strtod(p, nullptr);
    if (!isfinite(v)) return false;
    values[given++] = v;
    if (*end == 0) break;
    p = end + 1;
  }
  return given >= least;
}

void start_options() {
  optind = 0;  // makes glibc start afresh, POSIXLY_CORRECT included
  opterr = 1;
}

parsed refuse(const char* why, const char* what) {
  print_error("%s%s\n", why, what);
  return parsed::refused;
}

parsed print_version(const char* program) {
  print(standard_output(), "%s %s\n", program, kJbmpatternVersion);
  return parsed::done;
}

int parse_end_status(parsed p, void (*usage)(output&)) {
  if (p == parsed::done) return status_ok;
  print_text_error(usage);
  return status_invalid;
}

int next_sibling_option(int argc, char** argv, const char* shorts, const option* longs) {
  optopt = 0;  // stays 0 for -? itself, set for getopt's own complaints
  int c = getopt_long(argc, argv, shorts, longs, nullptr);
  if (c != '?') return c;
  // A long option getopt does not know leaves optopt 0 too.
  bool complaint = optopt != 0 || strncmp(argv[optind - 1], "--", 2) == 0;
  // A typed -? thus asks for help like -h, while getopt's complaints become kRefusedOption.
  return complaint ? kRefusedOption : 'h';
}
