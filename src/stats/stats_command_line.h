/// The command line of jbmpattern-stats, read with getopt_long(3): the
/// short options "i:L:s:p:x:d:T:t:l:" with the conventions and number rule
/// of jbmpattern, the help and version options of the suite, --model,
/// --timeline and --quality.  Profiles come with -i, as often
/// as wanted, and as operands.
#ifndef JBMPATTERN_STATS_STATS_COMMAND_LINE_H_
#define JBMPATTERN_STATS_STATS_COMMAND_LINE_H_

#include <stdint.h>

#include <vector>

#include "base/options.h"
#include "base/output.h"
#include "quality/e_model.h"

struct stats_settings {
  std::vector<const char*> inputfiles;  ///< -i and operands, in order (one at least)
  const char* picturefile = nullptr;    ///< -p, also write an SVG picture here
  int32_t shift = 0;                    ///< -s
  int32_t length = 7500;                ///< -L
  int32_t picture_delay_ms = 0;         ///< -x: the delay axis ends here; 0: chosen
  bool model = false;                   ///< --model: the fit instead of the table
  int32_t late_delay_ms = -1;           ///< -d, with --model: fit the late losses too;
                                        ///< with --timeline: the line's delay
  const char* delay_table = nullptr;    ///< -T, with --model: write the delays' table here
  const char* timeline = nullptr;       ///< --timeline: also draw the window over time here
  double interval_ms = 20;              ///< -t, with --timeline: between packets
  double late_target = -1;              ///< -l, with --timeline; < 0: not given
  bool quality = false;                 ///< --quality: rate every delay with `codec`
  codec quality_codec;
};

/// Settings to run with; done (-? or --help, or --version: printed on
/// standard output, status 0); refused (getopt's complaint or a reason, in
/// one line; the usage text follows, status -1).
parsed parse_stats_command_line(int argc, char** argv, stats_settings& s);

void print_stats_usage(output& out);

#endif  // JBMPATTERN_STATS_STATS_COMMAND_LINE_H_
