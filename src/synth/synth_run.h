/// jbmpattern-synth: a delay and error profile from a channel model and a
/// seed (synth/channel_models.h), the same bytes on every machine.  Exit
/// statuses as jbmpattern's: 0; -2 when the output cannot be opened or
/// written; -1 for a refused command line (a one-line reason, then the
/// usage text, on standard error).
#ifndef JBMPATTERN_SYNTH_SYNTH_RUN_H_
#define JBMPATTERN_SYNTH_SYNTH_RUN_H_

int run_jbmpattern_synth(int argc, char** argv);

#endif  // JBMPATTERN_SYNTH_SYNTH_RUN_H_
