/*
 * Passes the command line on unchanged; the returned status becomes the exit code.
 */
#include "synth/synth_run.h"

int main(int argc, char** argv) { return run_jbmpattern_synth(argc, argv); }
