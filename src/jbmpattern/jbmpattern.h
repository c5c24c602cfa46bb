/// jbmpattern turns a delay and error profile (one packet delay in ms per
/// line, -1 for a lost packet) into the error pattern of a receiver whose
/// jitter buffer plays out at a constant delay.
///
/// This header holds what the program's units read: the settings of a
/// run, and the run itself.
#ifndef JBMPATTERN_JBMPATTERN_JBMPATTERN_H_
#define JBMPATTERN_JBMPATTERN_JBMPATTERN_H_

#include <stdint.h>

#include "profile/tail_parts.h"
#include "profile/window_reader.h"
#include "quality/e_model.h"

struct run_settings {
  const char* inputfile = nullptr;   ///< -i, the profile
  const char* outputfile = nullptr;  ///< -o, the pattern; none if absent
  float late_loss_rate = 0;          ///< -l, percent; 0 means not given
  /// -d, ms; 0 means not given.  A -l target may overwrite it.
  uint32_t jbm_delay = 0;
  int32_t shift = 0;                 ///< -s, profile lines skipped
  int32_t length = 7500;             ///< -L, profile values in the window
  uint32_t frames_per_packet = 1;    ///< -f, 1 or 2
  bool byte_oriented = false;        ///< -b, G.192 bytes instead of text
  /// --quality: the delay is the one the E-model rates best with this
  /// codec, in place of -l and -d.
  bool quality = false;
  codec quality_codec;
};

/// The whole run: parses `argv`, makes the pattern and the report, and
/// returns the exit status.  The first pass uses the cores the process may
/// run on.
int run_jbmpattern(int argc, char** argv);

/// The same with the first pass's threads given (tests vary them), and a
/// call before every rewind of the profile (a test changes the file there).
int run_jbmpattern_with(int argc, char** argv, const pass_threads& threads,
                        rewind_hook before_rewind = nullptr);

#endif  // JBMPATTERN_JBMPATTERN_JBMPATTERN_H_
