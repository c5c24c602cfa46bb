/// The command line of jbmpattern-stats, read with getopt(3) and the option
/// string "i:L:s:p:?", with the conventions and number rule of jbmpattern.
#ifndef JBMPATTERN_STATS_STATS_COMMAND_LINE_H_
#define JBMPATTERN_STATS_STATS_COMMAND_LINE_H_

#include <stdint.h>

#include "command_line.h"

struct stats_settings {
  const char* inputfile = nullptr;    ///< -i, the profile (required)
  const char* picturefile = nullptr;  ///< -p, also write an SVG picture here
  int32_t shift = 0;                  ///< -s
  int32_t length = 7500;              ///< -L
};

/// The results mean what they mean for jbmpattern: settings to run with,
/// help (-?, status 0), invalid (usage printed, status -1), or stop.
parse_result parse_stats_command_line(int argc, char** argv, stats_settings& s);

void print_stats_usage();

#endif  // JBMPATTERN_STATS_STATS_COMMAND_LINE_H_
