/// jbmpattern-stats: one pass over a profile window, the same window,
/// messages and statuses as jbmpattern, and the delay / late-loss table on
/// standard output (stats/delay_table.h), with -p also the picture
/// (picture/svg_picture.h).  The profile is read once, so a pipe works as long
/// as the window does not wrap.
#ifndef JBMPATTERN_STATS_STATS_RUN_H_
#define JBMPATTERN_STATS_STATS_RUN_H_

/// The whole run; returns the exit status (jbmpattern.h).  The pass uses
/// the cores the process may run on.
int run_jbmpattern_stats(int argc, char** argv);

struct pass_threads;

/// The same with the pass's threads given (tests vary them).
int run_jbmpattern_stats_with(int argc, char** argv, const pass_threads& threads);

#endif  // JBMPATTERN_STATS_STATS_RUN_H_
