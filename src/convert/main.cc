/*
 * Runs the converter and exits with its status; a shell sees -2 as 254.
 */
#include "convert/convert_run.h"

int main(int argc, char** argv) { return run_jbmpattern_convert(argc, argv); }
