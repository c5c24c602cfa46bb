/*
 * Passes the arguments to run_jbmpattern_stats and returns its status.
 */
#include "stats/stats_run.h"

int main(int argc, char** argv) { return run_jbmpattern_stats(argc, argv); }
