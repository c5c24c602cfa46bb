#include "stats/stats_command_line.h"

#include <stdio.h>
#include <unistd.h>

#include "profile/number.h"

void print_stats_usage() {
  printf("\nTabulate the delay / late loss trade-off of a delay and error profile\n");
  printf("\nValid commandline switches:\n");
  printf("-i <inputfile>\n");
  printf("-L <length in frames>\n");
  printf("-s <shift/offset in frames>\n");
  printf("-p <picture file> also draw the trade-off as an SVG picture\n");
  printf("  a valid inputfile must be supplied\n");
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
