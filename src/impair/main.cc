/*
 * Hands the arguments to run_jbmpattern_impair() and exits with its status.
 */
#include "impair/impair_run.h"

int main(int argc, char** argv) { return run_jbmpattern_impair(argc, argv); }
