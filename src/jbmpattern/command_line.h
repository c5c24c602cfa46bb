/// Turns the command line into checked run settings, with getopt_long(3)
/// and all of its conventions: grouped letters, an argument in the same
/// word or the next, "--", permutation unless POSIXLY_CORRECT is set, and
/// its own diagnostics on standard error.  Numbers follow
/// profile/number.h; -l goes through strtod(3) and is then rounded to
/// single precision.  The one long option, --quality CODEC, chooses the
/// delay in place of -l and -d; a bad codec, or --quality with either of
/// them, is refused with a line on standard error before the usage text.
#ifndef JBMPATTERN_JBMPATTERN_COMMAND_LINE_H_
#define JBMPATTERN_JBMPATTERN_COMMAND_LINE_H_

#include "base/options.h"
#include "jbmpattern/jbmpattern.h"

enum class parse_result {
  settings,  ///< checked settings to run with
  help,      ///< -?: the usage text has been printed
  invalid,   ///< bad options or failed checks: the usage text has been printed
  stop,      ///< getopt gave an answer it should not: usage printed
};

/// May be called more than once in a process: getopt is reset each time.
parse_result parse_command_line(int argc, char** argv, run_settings& s);

/// The exit status of a parse that ends the run: 0 after help, -1 after a
/// refusal, 1 after a stop.
int parse_status(parse_result r);

/// What next_option() gives for an option that is not in the option string
/// or lacks its argument, after getopt's own complaint.  next_option()
/// starts afresh after start_options() (base/options.h).
constexpr int kBadOption = -2;

/// The next option by getopt_long(3) with the long options `longs` (none
/// by default), or -1 at the end of the options; '?' is the option -?
/// itself.
int next_option(int argc, char** argv, const char* options, const struct option* longs = nullptr);

void print_usage();

#endif  // JBMPATTERN_JBMPATTERN_COMMAND_LINE_H_
