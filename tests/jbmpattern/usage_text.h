/// The usage text, as the tests expect it byte for byte.
#ifndef JBMPATTERN_TESTS_USAGE_TEXT_H_
#define JBMPATTERN_TESTS_USAGE_TEXT_H_

#include <string>

// Adjacent literals join into one constant array that starts with a blank line and ends in a
// newline. Being constexpr, it is ready before any dynamic initialization runs.
inline constexpr const char kUsageText[] =
    "\nConvert a delay and error profile to an error pattern\n"
    "\nValid commandline switches:\n"
    "-i <inputfile>\n"
    "-o <outputfile>\n"
    "-L <length in frames>\n"
    "-s <shift/offset in frames>\n"
    "-f <frames_per_packet> [1;2]\n"
    "-l <late_loss_rate in percent>\n"
    "-b use byte-oriented G.192 format (0x21 okay, 0x20 lost)\n"
    "-d <constant JBM delay in milliseconds>\n"
    "  either -l or -d parameter must be supplied (not both!) and a valid inputfile\n";

// Built from the array at startup, for comparisons that want a std::string.
inline const std::string kUsage = kUsageText;

#endif  // JBMPATTERN_TESTS_USAGE_TEXT_H_
