/*
 * Exits with the run's own status, so a POSIX shell sees -2 as 254.
 */
#include "capture/capture_run.h"

int main(int argc, char** argv) { return run_jbmpattern_capture(argc, argv); }
