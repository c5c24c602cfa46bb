/*
 * Fills a run_settings from argv one option at a time and checks the combination only when the
 * options have run out, so their order does not matter. parse_command_line() resets the settings
 * and getopt, then loops over next_option(), which tells a real -? from getopt's own complaints,
 * since getopt answers '?' for both. An ending without accepted settings prints the usage text on
 * standard output, and parse_status() turns it into an exit status.
 */
#include "jbmpattern/command_line.h"

#include <getopt.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "base/exit_status.h"
#include "base/output.h"
#include "profile/number.h"
#include "quality/e_model.h"

void print_usage() {
  output& out = standard_output();
  print(out, "\nConvert a delay and error profile to an error pattern\n");
  print(out, "\nValid commandline switches:\n");
  print(out, "-i <inputfile>\n");
  print(out, "-o <outputfile>\n");
  print(out, "-L <length in frames>\n");
  print(out, "-s <shift/offset in frames>\n");
  print(out, "-f <frames_per_packet> [1;2]\n");
  print(out, "-l <late_loss_rate in percent>\n");
  print(out, "-b use byte-oriented G.192 format (0x21 okay, 0x20 lost)\n");
  print(out, "-d <constant JBM delay in milliseconds>\n");
  print(out, "  either -l or -d parameter must be supplied (not both!) and a valid inputfile\n");
}

namespace {

bool settings_pass_checks(const run_settings& s) {
  if (!s.inputfile) return false;
  // A target that is not a number is not equal to 0, so it counts as given.
  bool chosen = s.late_loss_rate != 0 || s.jbm_delay != 0;
  if (s.quality && chosen) {
    print_error("--quality chooses the delay: leave out -l and -d\n");
    return false;
  }
  // Zero stands for an absent option, so -d 0 alone is refused here just as if no delay had been
  // asked for.
  if (!chosen && !s.quality) return false;
  // A negative -f has wrapped to a huge unsigned number, which the upper bound refuses: -1 arrives
  // as 4294967295.
  return s.frames_per_packet >= 1 && s.frames_per_packet <= 2;
}

// Above any character code, so the long option cannot be mistaken for a letter in the switch.
constexpr int kQuality = 256;

}  // namespace

int parse_status(parse_result r) {
  switch (r) {
    case parse_result::settings:
    case parse_result::help: return status_ok;
    case parse_result::invalid: return status_invalid;
    case parse_result::stop: break;
  }
  return status_stopped;
}

int next_option(int argc, char** argv, const char* options, const struct option* longs) {
  // getopt_long() reads its table up to an all-zero entry, so having no long options means this
  // lone terminator.
  static const struct option kNone[] = {{nullptr, 0, nullptr, 0}};
  optopt = 0;  // stays 0 for -? itself, set for getopt's own complaints
  int c = getopt_long(argc, argv, options, longs ? longs : kNone, nullptr);
  // An unknown long option leaves optopt 0 too: it is no -?.
  bool long_complaint = c == '?' && optind > 0 && optind <= argc &&
                        strncmp(argv[optind - 1], "--", 2) == 0;
  // For an unknown -x, optopt holds 'x' and the result is kBadOption; for -? both tests fail and
  // '?' goes through.
  return c == '?' && (optopt != 0 || long_complaint) ? kBadOption : c;
}

parse_result parse_command_line(int argc, char** argv, run_settings& s) {
  s = run_settings();
  start_options();
  static const struct option kLong[] = {{"quality", required_argument, nullptr, kQuality},
                                        {nullptr, 0, nullptr, 0}};
  for (;;) {
    // The '?' in the option string makes -? a known option, which is what leaves optopt at 0 for
    // it.
    switch (next_option(argc, argv, "i:o:l:d:L:s:f:b?", kLong)) {
      case -1:
        if (settings_pass_checks(s)) return parse_result::settings;
        print_usage();
        return parse_result::invalid;
      // File names are kept as pointers to the argument text, not copied, so argv must outlive the
      // settings.
      case 'i': s.inputfile = optarg; break;
      case 'o': s.outputfile = optarg; break;
      // Text that does not start with a number gives 0 and so counts as no target.
      case 'l': s.late_loss_rate = float(atof(optarg)); break;
      case 'd': s.jbm_delay = uint32_t(text_to_int(optarg)); break;
      case 'L': s.length = text_to_int(optarg); break;
      case 's': s.shift = text_to_int(optarg); break;
      case 'f': s.frames_per_packet = uint32_t(text_to_int(optarg)); break;
      case 'b': s.byte_oriented = true; break;
      case kQuality:
        if (!parse_codec(optarg, s.quality_codec)) {
          print_error("bad --quality: give g711, g711plc, g729a, g7231 or IE,BPL[,MS]: %s\n",
                      optarg);
          print_usage();
          return parse_result::invalid;
        }
        // Set only after the codec has parsed, so quality_codec is filled in whenever this is
        // true.
        s.quality = true;
        break;
      case '?':
        print_usage();
        return parse_result::help;
      case kBadOption:
        print_usage();
        return parse_result::invalid;
      default:
        print_usage();
        return parse_result::stop;
    }
  }
}
