#include "stats/stats_command_line.h"

#include <unistd.h>

#include "output.h"
#include "profile/number.h"

void print_stats_usage() {
  output& out = standard_output();
  print(out, "\nTabulate the delay / late loss trade-off of a delay and error profile\n");
  print(out, "\nValid commandline switches:\n");
  print(out, "-i <inputfile>\n");
  print(out, "-L <length in frames>\n");
  print(out, "-s <shift/offset in frames>\n");
  print(out, "-p <picture file> also draw the trade-off as an SVG picture\n");
  print(out, "  a valid inputfile must be supplied\n");
}

parse_result parse_stats_command_line(int argc, char** argv, stats_settings& s) {
  s = stats_settings();
  start_options();
  for (;;) {
    switch (next_option(argc, argv, "i:L:s:p:?")) {
      case -1:
        if (s.inputfile) return parse_result::settings;
        print_stats_usage();
        return parse_result::invalid;
      case 'i': s.inputfile = optarg; break;
      case 'p': s.picturefile = optarg; break;
      case 'L': s.length = text_to_int(optarg); break;
      case 's': s.shift = text_to_int(optarg); break;
      case '?':
        print_stats_usage();
        return parse_result::help;
      case kBadOption:
        print_stats_usage();
        return parse_result::invalid;
      default:
        print_stats_usage();
        return parse_result::stop;
    }
  }
}
