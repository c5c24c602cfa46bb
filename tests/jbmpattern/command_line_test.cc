/*
 * Checks what parse_command_line makes of a list of words: the result it returns, the settings it
 * fills and the text it prints. The helper parse() calls it under run_in_process, which supplies
 * argc and argv and hands back the captured output, and gathers everything in one value. Refused
 * lines and the help request sit in a table run by one parameterized test, which expects the usage
 * text on standard output. Accepted lines have tests of their own, which compare the settings
 * field by field.
 */
#include "jbmpattern/command_line.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <deque>
#include <string>
#include <vector>

#include "jbmpattern/usage_text.h"
#include "support/case_name.h"
#include "support/test_files.h"

namespace {

struct parsed {
  parse_result result;
  run_settings settings;
  std::string out;
  std::string err;
};

parsed parse(const std::vector<std::string>& args) {
  parsed p;
  run_output got = run_in_process(
      [&p](int argc, char** argv) {
        p.result = parse_command_line(argc, argv, p.settings);
        // The paths point into the arguments; keep them readable after.
        static std::deque<std::string> kept;  // stable addresses
        // A path that was not given stays null, and a std::string cannot be built from null, hence
        // the check before each copy. The deque is static and growing it at the back moves no
        // earlier string, so results of several calls stay readable side by side.
        if (p.settings.inputfile) p.settings.inputfile = kept.emplace_back(p.settings.inputfile).c_str();
        if (p.settings.outputfile)
          p.settings.outputfile = kept.emplace_back(p.settings.outputfile).c_str();
        // The outcome travels through p.result; this status is dropped.
        return 0;
      },
      args);
  p.out = got.out;
  p.err = got.err;
  return p;
}

struct refused_case {
  const char* name;
  std::vector<std::string> args;
  parse_result result;
  // The whole of standard error, compared exactly; empty where getopt itself has nothing to
  // complain about.
  const char* err;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// refused_case.
void PrintTo(const refused_case& c, std::ostream* os) { *os << c.name; }

class RefusedCommandLine : public testing::TestWithParam<refused_case> {};

TEST_P(RefusedCommandLine, PrintsUsage) {
  parsed p = parse(GetParam().args);
  EXPECT_EQ(p.result, GetParam().result);
  EXPECT_EQ(p.out, kUsageText);
  EXPECT_EQ(p.err, GetParam().err);
}

// 1e-50 is too small for a float and becomes 0, which counts as no target. In
// PathTakesTheNextWord, -i takes "-d" as its path and 5 is left as a plain word, so no delay is
// set.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedCommandLine,
    testing::Values(
        refused_case{"NoArguments", {}, parse_result::invalid, ""},
        refused_case{"Help", {"-?"}, parse_result::help, ""},
        refused_case{"HelpEndsParsingBeforeChecks", {"-i", "p", "-?", "-x"}, parse_result::help, ""},
        refused_case{"NoTargetNorDelay", {"-i", "p"}, parse_result::invalid, ""},
        refused_case{"ZeroTarget", {"-i", "p", "-l", "0"}, parse_result::invalid, ""},
        refused_case{"TargetRoundsToZero", {"-i", "p", "-l", "1e-50"}, parse_result::invalid, ""},
        refused_case{"LettersAsDelay", {"-i", "p", "-d", "abc"}, parse_result::invalid, ""},
        refused_case{"ZeroDelay", {"-i", "p", "-d", "0"}, parse_result::invalid, ""},
        refused_case{"NoInput", {"-d", "5"}, parse_result::invalid, ""},
        refused_case{"ThreeFrames", {"-i", "p", "-d", "5", "-f", "3"}, parse_result::invalid, ""},
        refused_case{"ZeroFrames", {"-i", "p", "-d", "5", "-f", "0"}, parse_result::invalid, ""},
        refused_case{"NegativeFrames", {"-i", "p", "-d", "5", "-f", "-1"}, parse_result::invalid, ""},
        // Wrapping would make this 1; clamping keeps it too large.
        refused_case{"FramesPast32Bits", {"-i", "p", "-d", "5", "-f", "4294967297"},
                     parse_result::invalid, ""},
        refused_case{"PathTakesTheNextWord", {"-i", "-d", "5"}, parse_result::invalid, ""},
        refused_case{"DoubleDashEndsOptions", {"-i", "p", "--", "-d", "5"}, parse_result::invalid, ""},
        refused_case{"UnknownOption", {"-x"}, parse_result::invalid,
                     "jbmpattern: invalid option -- 'x'\n"},
        refused_case{"UnknownOptionAfterCompleteOnes", {"-i", "p", "-d", "5", "-x"},
                     parse_result::invalid, "jbmpattern: invalid option -- 'x'\n"},
        refused_case{"MissingArgument", {"-i", "p", "-d"}, parse_result::invalid,
                     "jbmpattern: option requires an argument -- 'd'\n"}),
    case_name());

TEST(ParseCommandLine, Defaults) {
  parsed p = parse({"-i", "prof.txt", "-d", "5"});
  ASSERT_EQ(p.result, parse_result::settings);
  EXPECT_EQ(p.out, "");
  EXPECT_STREQ(p.settings.inputfile, "prof.txt");
  EXPECT_EQ(p.settings.outputfile, nullptr);
  EXPECT_EQ(p.settings.late_loss_rate, 0);
  EXPECT_EQ(p.settings.jbm_delay, 5u);
  EXPECT_EQ(p.settings.shift, 0);
  EXPECT_EQ(p.settings.length, 7500);
  EXPECT_EQ(p.settings.frames_per_packet, 1u);
  EXPECT_FALSE(p.settings.byte_oriented);
}

TEST(ParseCommandLine, EveryOptionAndItsConversion) {
  // The blank before 2.5 is skipped and the letters after it are dropped; -L and -s clamp to the
  // nearest 32-bit limit.
  parsed p = parse({"-o", "pat", "-l", " 2.5xyz", "-d", "-5", "-L", "99999999999", "-s",
                    "-99999999999", "-f", "2", "-b", "-i", "prof"});
  ASSERT_EQ(p.result, parse_result::settings);
  EXPECT_STREQ(p.settings.inputfile, "prof");
  EXPECT_STREQ(p.settings.outputfile, "pat");
  EXPECT_EQ(p.settings.late_loss_rate, 2.5f);
  // Wraps modulo 2^32: 4294967296 - 5.
  EXPECT_EQ(p.settings.jbm_delay, 4294967291u);  // a negative delay is huge
  EXPECT_EQ(p.settings.length, INT32_MAX);
  EXPECT_EQ(p.settings.shift, INT32_MIN);
  EXPECT_EQ(p.settings.frames_per_packet, 2u);
  EXPECT_TRUE(p.settings.byte_oriented);
}

TEST(ParseCommandLine, GetoptConventions) {
  parsed last = parse({"-i", "a", "-i", "b", "-d", "5", "-d", "4294967396"});
  ASSERT_EQ(last.result, parse_result::settings);
  EXPECT_STREQ(last.settings.inputfile, "b");
  // The input is 2^32 + 100, so wrapping would give 100.
  EXPECT_EQ(last.settings.jbm_delay, 2147483647u);  // clamped, not 100

  // In "-bip", b takes no argument, so i follows in the same word and takes the rest, "p", as its
  // path.
  parsed grouped = parse({"-bip", "-d7", "-l-nan"});
  ASSERT_EQ(grouped.result, parse_result::settings);
  EXPECT_STREQ(grouped.settings.inputfile, "p");
  EXPECT_EQ(grouped.settings.jbm_delay, 7u);
  EXPECT_TRUE(grouped.settings.byte_oriented);
  // NaN is unequal even to itself, so EXPECT_EQ could not check this.
  EXPECT_TRUE(isnan(grouped.settings.late_loss_rate));

  parsed both = parse({"-i", "p", "-d", "40", "-l", "1"});
  ASSERT_EQ(both.result, parse_result::settings);
  EXPECT_EQ(both.settings.jbm_delay, 40u);
  EXPECT_EQ(both.settings.late_loss_rate, 1.0f);

  // An empty path still counts as given; the parser does not refuse it.
  parsed empty_path = parse({"-i", "", "-d", "5"});
  ASSERT_EQ(empty_path.result, parse_result::settings);
  EXPECT_STREQ(empty_path.settings.inputfile, "");
}

TEST(ParseCommandLine, WordsBeforeOptionsUnlessPosixlyCorrect) {
  EXPECT_EQ(parse({"word", "-i", "p", "-d", "5"}).result, parse_result::settings);
  setenv("POSIXLY_CORRECT", "1", 1);
  // Parsing now stops at "word", so no option is seen. The result is kept and checked only after
  // unsetenv, and the last call shows that the usual order works again.
  parsed p = parse({"word", "-i", "p", "-d", "5"});
  unsetenv("POSIXLY_CORRECT");
  EXPECT_EQ(p.result, parse_result::invalid);
  EXPECT_EQ(parse({"word", "-i", "p", "-d", "5"}).result, parse_result::settings);
}

}  // namespace
