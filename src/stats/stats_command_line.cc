#include "stats/stats_command_line.h"

#include <getopt.h>
#include <string.h>
#include <unistd.h>

#include "base/output.h"
#include "profile/number.h"
#include "profile/value.h"

void print_stats_usage(output& out) {
  print(out, "\nTabulate the delay / late loss trade-off of a delay and error profile\n");
  print(out, "\nValid commandline switches:\n");
  print(out, "-i <inputfile> (repeated, or files as operands: one table for all)\n");
  print(out, "-L <length in frames>\n");
  print(out, "-s <shift/offset in frames>\n");
  print(out, "-p <picture file> also draw the trade-off as an SVG picture\n");
  print(out, "-x <largest delay in ms> the end of the picture's delay axis\n");
  print(out, "--model the window as a channel model, and its jbmpattern-synth command\n");
  print(out, "-d <jitter-buffer delay in ms> with --model: the late losses at it too\n");
  print(out, "-T <table file> with --model: the delays as a jbmpattern-synth --table\n");
  print(out, "--help, --version\n");
  print(out, "  a valid inputfile must be supplied\n");
}

parsed parse_stats_command_line(int argc, char** argv, stats_settings& s) {
  static const option kLong[] = {{"help", no_argument, nullptr, 'h'},
                                 {"version", no_argument, nullptr, 'V'},
                                 {"model", no_argument, nullptr, 'M'},
                                 {"delay-table", required_argument, nullptr, 'T'},
                                 {nullptr, 0, nullptr, 0}};
  s = stats_settings();
  start_options();
  for (;;) {
    optopt = 0;  // stays 0 for -? itself, set for getopt's own complaints
    int c = getopt_long(argc, argv, "i:L:s:p:x:d:T:?", kLong, nullptr);
    // getopt's complaint: a short option it does not know or without its
    // argument (optopt set), or a long one (the word begins with "--").
    if (c == '?' && (optopt != 0 || strncmp(argv[optind - 1], "--", 2) == 0)) return parsed::refused;
    switch (c) {
      case -1:
        for (int i = optind; i < argc; ++i) s.inputfiles.push_back(argv[i]);
        if (s.inputfiles.empty() || s.picture_delay_ms < 0) return parsed::refused;
        if (s.model && s.picturefile) return refuse("--model prints no picture: leave out -p");
        if (!s.model && s.late_delay_ms != -1) return refuse("-d goes with --model");
        if (!s.model && s.delay_table) return refuse("-T goes with --model");
        if (s.delay_table && s.inputfiles.size() > 1)
          return refuse("-T writes the table of one profile: give one");
        if (s.late_delay_ms < -1) return parsed::refused;
        return parsed::run;
      case 'i': s.inputfiles.push_back(optarg); break;
      case 'p': s.picturefile = optarg; break;
      case 'L': s.length = text_to_int(optarg); break;
      case 's': s.shift = text_to_int(optarg); break;
      case 'x':
        s.picture_delay_ms = text_to_int(optarg);
        if (s.picture_delay_ms <= 0) s.picture_delay_ms = -1;  // refused at the end
        break;
      case 'M': s.model = true; break;
      case 'T': s.delay_table = optarg; break;
      case 'd': {
        int32_t d = text_to_int(optarg);
        s.late_delay_ms = d >= 0 && d < kDelayBins ? d : -2;  // refused at the end
        break;
      }
      case 'V': return print_version("jbmpattern-stats");
      case '?':
      case 'h':
        print_stats_usage(standard_output());
        return parsed::done;
      default:
        return parsed::refused;  // an option getopt_long does not know of: long, unknown
    }
  }
}
