/*
 * Passes the command line to run_jbmpattern(), whose result becomes the exit status.
 */
#include "jbmpattern/jbmpattern.h"

int main(int argc, char** argv) { return run_jbmpattern(argc, argv); }
