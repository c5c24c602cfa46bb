/*
 * Turns the arguments into a stats_settings, or prints help or version, or refuses with a reason.
 * Options are stored one by one as they are read, and their own ranges are checked at once. Rules
 * between options wait until the last one has been read, so the order on the command line does not
 * matter. Unset options keep marker values such as -1 or null, which those rules and the later run
 * test.
 */
#include "stats/stats_command_line.h"

#include <getopt.h>
#include <string.h>
#include <unistd.h>

#include "base/options.h"
#include "base/output.h"
#include "profile/number.h"
#include "profile/value.h"

// The text goes through print as a format, so a literal percent sign is written twice.
void print_stats_usage(output& out) {
  print(out, "\nTabulate the delay / late loss trade-off of a delay and error profile\n");
  print(out, "\nValid commandline switches:\n");
  print(out, "-i <inputfile> (repeated, or files as operands: one table for all)\n");
  print(out, "-L <length in frames>\n");
  print(out, "-s <shift/offset in frames>\n");
  print(out, "-p <picture file> also draw the trade-off as an SVG picture\n");
  print(out, "-x <largest delay in ms> the end of the picture's delay axis\n");
  print(out, "--model the window as a channel model, and its jbmpattern-synth command\n");
  print(out, "-d <jitter-buffer delay in ms> with --model: the late losses at it too;\n");
  print(out, "   with --timeline: the delay drawn\n");
  print(out, "-T <table file> with --model: the delays as a jbmpattern-synth --table\n");
  print(out, "--timeline <picture file> also draw the window over time as an SVG picture\n");
  print(out, "-l <late loss in %%> with --timeline: the delay drawn is chosen for it (1)\n");
  print(out, "-t <packet interval in ms> with --timeline: the time between packets (20)\n");
  print(out, "--quality <codec> rate every delay by the E-model: g711, g711plc, g729a,\n");
  print(out, "   g7231 or IE,BPL[,MS]; and the best delay\n");
  print(out, "-h, --help (or -?) print this text\n");
  print(out, "-V, --version print the version\n");
  print(out, "  a valid inputfile must be supplied\n");
}

parsed parse_stats_command_line(int argc, char** argv, stats_settings& s) {
  // 'M', 'P' and 'Q' are missing from the short option string, so only the long spellings reach
  // their cases; 'T' has both forms.
  static const option kLong[] = {{"help", no_argument, nullptr, 'h'},
                                 {"version", no_argument, nullptr, 'V'},
                                 {"model", no_argument, nullptr, 'M'},
                                 {"delay-table", required_argument, nullptr, 'T'},
                                 {"timeline", required_argument, nullptr, 'P'},
                                 {"quality", required_argument, nullptr, 'Q'},
                                 {nullptr, 0, nullptr, 0}};
  s = stats_settings();
  start_options();
  uint64_t v;
  // The interval's default of 20 is itself a valid -t, so the value cannot show whether the option
  // was given.
  bool interval_given = false;
  // The loop has no exit condition; it ends by a return from one of the cases.
  for (;;) {
    switch (next_sibling_option(argc, argv, "i:L:s:p:x:d:T:t:l:h?V", kLong)) {
      case -1:
        // Operands are appended after the -i files. The pointers refer to argv's strings, which
        // must outlive the settings.
        for (int i = optind; i < argc; ++i) s.inputfiles.push_back(argv[i]);
        if (s.inputfiles.empty()) return refuse("no profile: give one with -i or as an operand");
        if (s.model && s.picturefile) return refuse("--model prints no picture: leave out -p");
        if (s.picture_delay_ms != 0 && !s.picturefile) return refuse("-x goes with -p");
        if (s.model && s.timeline)
          return refuse("--model draws no timeline: leave out --timeline");
        // -1 means no -d, since 0 ms is a delay that can be asked for.
        if (!s.model && !s.timeline && s.late_delay_ms != -1)
          return refuse("-d goes with --model or --timeline");
        if (!s.timeline && s.late_target >= 0) return refuse("-l goes with --timeline");
        if (!s.timeline && interval_given) return refuse("-t goes with --timeline");
        // The 1 percent default applies only when neither -d nor -l was given. With -d 60 alone
        // the target stays negative and the timeline is drawn at 60 ms; with both, -l chooses and
        // -d is the fallback.
        if (s.timeline && s.late_delay_ms == -1 && s.late_target < 0) s.late_target = 1;
        if (!s.model && s.delay_table) return refuse("-T goes with --model");
        // There is one table path, and the run writes it from a single profile's fit.
        if (s.delay_table && s.inputfiles.size() > 1)
          return refuse("-T writes the table of one profile: give one");
        if (s.quality && s.model) return refuse("--model rates no delay: leave out --quality");
        if (s.quality && s.timeline)
          return refuse("--quality rates the table and -p's picture: leave out --timeline");
        return parsed::run;
      case 'i': s.inputfiles.push_back(optarg); break;
      case 'p': s.picturefile = optarg; break;
      case 'L': s.length = text_to_int(optarg); break;
      case 's': s.shift = text_to_int(optarg); break;
      case 'x':
        // Zero is refused because picture_delay_ms uses it for an axis end chosen by the program.
        // The limit is one above that of -d: this is the end of an axis, not a delay bin.
        if (!whole_number(optarg, kDelayBins, v) || v == 0)
          return refuse("bad -x: give the largest delay of the axis in ms, 1 to 2000: ", optarg);
        s.picture_delay_ms = int32_t(v);
        break;
      case 'M': s.model = true; break;
      case 'P': s.timeline = optarg; break;
      case 't':
        // Written as a negated comparison so that a NaN would be refused too.
        if (!decimal_number(optarg, s.interval_ms) || !(s.interval_ms > 0) ||
            s.interval_ms > 100000)
          return refuse("bad -t: give the packet interval in ms, above 0: ", optarg);
        interval_given = true;
        break;
      case 'l':
        // Zero is a real target here; only a negative late_target counts as not given.
        if (!decimal_number(optarg, s.late_target) || !(s.late_target >= 0) ||
            s.late_target > 100)
          return refuse("bad -l: give the late loss in percent, 0 to 100: ", optarg);
        break;
      case 'T': s.delay_table = optarg; break;
      case 'Q':
        if (!parse_codec(optarg, s.quality_codec))
          return refuse("bad --quality: give g711, g711plc, g729a, g7231 or IE,BPL[,MS]: ",
                        optarg);
        s.quality = true;
        break;
      case 'd':
        // The largest value is the last bin, 1999, so the delay can serve as a histogram index.
        if (!whole_number(optarg, kDelayBins - 1, v))
          return refuse("bad -d: give the jitter-buffer delay in ms, 0 to 1999: ", optarg);
        s.late_delay_ms = int32_t(v);
        break;
      case 'V': return print_version("jbmpattern-stats");
      case 'h':
        print_stats_usage(standard_output());
        return parsed::done;
      default:
        return parsed::refused;  // getopt has said why
    }
  }
}
