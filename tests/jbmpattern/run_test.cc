// Runs the built jbmpattern on small profiles: the command line, the
// window, the range of the values, classification and delay selection.
// The faults of the outside world have their own table in bad_input_test.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jbmpattern/usage_text.h"
#include "support/case_name.h"
#include "support/run_cases.h"
#include "support/test_files.h"
#include "support/window_model.h"

namespace {

std::string repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// 98 packets at 20 ms and 2 at 200 ms.
const std::string kTwoPercentLate = repeat("20\n", 98) + "200\n200\n";

const run_case kRunCases[] = {
    // The command line.
    {"NoArguments", "", {}, kInvalid, kUsage, "", std::nullopt},
    {"Help", "", {"-?"}, 0, kUsage, "", std::nullopt},
    {"UnknownOption", "", {"-i", "prof.txt", "-d", "5", "-o", "pat.txt", "-x"}, kInvalid, kUsage,
     "jbmpattern: invalid option -- 'x'\n", std::nullopt},
    {"MissingArgument", "", {"-i", "prof.txt", "-d"}, kInvalid, kUsage,
     "jbmpattern: option requires an argument -- 'd'\n", std::nullopt},
    {"NeitherTargetNorDelay", "5\n", {"-i", "prof.txt", "-o", "pat.txt"}, kInvalid, kUsage, "",
     std::nullopt},
    {"ThreeFramesPerPacket", "5\n", {"-i", "prof.txt", "-d", "5", "-f", "3"}, kInvalid, kUsage,
     "", std::nullopt},
    {"UnknownLongOption", "5\n", {"-i", "prof.txt", "-d", "5", "--frames", "2"}, kInvalid,
     kUsage, "jbmpattern: unrecognized option '--frames'\n", std::nullopt},

    // The delay the E-model rates best: 98 packets at 20 ms and 2 at
    // 200 ms in a burst; 200 ms loses nothing, and rates R 83.278 with
    // G.711's 20 ms (Ta 220 ms) against 48 at 20 ms, which loses the burst.
    {"QualityChoosesTheBestDelay", kTwoPercentLate,
     {"-i", "prof.txt", "-L", "100", "--quality", "g711", "-o", "pat.txt"}, 0,
     "selected 200ms for the best rating: R 83.28, MOS 4.14 (g711)\n" +
         report("100", "0.000", "0.000", "0"),
     "", repeat("0\n", 100)},
    // Every other packet lost: the best of G.723.1 rates under 50.
    {"QualityWithoutAUsableCall", repeat("-1\n20\n", 50),
     {"-i", "prof.txt", "-L", "100", "--quality", "g7231"}, 0,
     "selected 20ms for the best rating: R 42.13, MOS 2.17 (g7231)\n" +
         report("100", "50.000", "0.000", "50"),
     "the best delay, 20 ms, rates R 42.13 with g7231: no delay gives a usable call with this "
     "codec\n",
     std::nullopt},
    {"QualityOfItsNumbers", kTwoPercentLate,
     {"-i", "prof.txt", "-L", "100", "--quality", "0,4.3,20"}, 0,
     "selected 200ms for the best rating: R 83.28, MOS 4.14 (0,4.3,20)\n" +
         report("100", "0.000", "0.000", "0"),
     "", std::nullopt},
    {"QualityWithATarget", "5\n", {"-i", "prof.txt", "--quality", "g711", "-l", "1"}, kInvalid,
     kUsage, "--quality chooses the delay: leave out -l and -d\n", std::nullopt},
    {"QualityWithADelay", "5\n", {"-i", "prof.txt", "-d", "40", "--quality", "g711"}, kInvalid,
     kUsage, "--quality chooses the delay: leave out -l and -d\n", std::nullopt},
    {"QualityOfAnUnknownCodec", "5\n", {"-i", "prof.txt", "--quality", "g729"}, kInvalid, kUsage,
     "bad --quality: give g711, g711plc, g729a, g7231 or IE,BPL[,MS]: g729\n", std::nullopt},
    {"QualityWithoutItsCodec", "5\n", {"-i", "prof.txt", "--quality"}, kInvalid, kUsage,
     "jbmpattern: option '--quality' requires an argument\n", std::nullopt},
    {"QualityOfAWindowThatReceivedNothing", "-1\n", {"-i", "prof.txt", "--quality", "g711",
                                                      "-o", "pat.txt"},
     kStopped, "", "no best delay: the window of prof.txt holds no received packet\n", "",
     old_pattern},
    {"QualityOfAValueOutOfRange", "20\n5000\n", {"-i", "prof.txt", "--quality", "g711", "-o",
                                                  "pat.txt"},
     kStopped, "", "value in line 2 out of range - aborting\n", "", old_pattern},

    // The window.
    {"ShiftPastTheEndLeavesAnEmptyPattern", "10\n20\n30\n",
     {"-i", "prof.txt", "-d", "5", "-s", "4", "-o", "pat.txt"}, kFailed, "",
     "shift out of range\n", "", old_pattern},
    {"WrapsToTheFirstLine", "10\n20\n30\n",
     {"-i", "prof.txt", "-d", "25", "-s", "1", "-L", "5", "-o", "pat.txt"}, 0,
     report("5", "0.000", "40.000", "2"), "", "0\n1\n0\n0\n1\n"},
    {"ShiftToTheEndWrapsAtOnce", "10\n20\n30\n",
     {"-i", "prof.txt", "-d", "15", "-s", "3", "-L", "2", "-o", "pat.txt"}, 0,
     report("2", "0.000", "50.000", "1"), "", "0\n1\n"},
    {"LinesOfAnyShape", "\nabc\n  -1 lost\n" + std::string(62, ' ') + "5\n300\r\n7",
     {"-i", "prof.txt", "-d", "6", "-L", "6", "-o", "pat.txt"}, 0,
     report("6", "16.667", "33.333", "3"), "", "0\n0\n1\n0\n1\n1\n"},
    {"LengthZero", "5\n", {"-i", "prof.txt", "-d", "5", "-L", "0", "-o", "pat.txt"}, 0,
     report("0", "nan", "nan", "0"), "", ""},
    {"NegativeLength", "", {"-i", "prof.txt", "-d", "5", "-L", "-3"}, 0,
     report("0", "nan", "nan", "0"), "", std::nullopt},

    // Range of the values.
    {"ValueOutOfRangeStops", "1\n2\n3\n4\n2000\n", {"-i", "prof.txt", "-l", "1", "-o", "pat.txt"},
     kStopped, "", "value in line 5 out of range - aborting\n", ""},
    {"OutOfRangeInTheWrappedPart", "-2\n1\n", {"-i", "prof.txt", "-d", "5", "-s", "1", "-L", "3"},
     kStopped, "", "value in line 2 out of range - aborting\n", std::nullopt},
    {"BoundsAreAccepted", "-1\n1999\n0\n", {"-i", "prof.txt", "-d", "100", "-L", "3"}, 0,
     report("3", "33.333", "33.333", "2"), "", std::nullopt},

    // Classification and the pattern forms.
    {"TextPattern", "10\n-1\n300\n", {"-i", "prof.txt", "-d", "100", "-L", "3", "-o", "pat.txt"},
     0, report("3", "33.333", "33.333", "2"), "", "0\n1\n1\n"},
    {"BytePattern", "10\n-1\n300\n",
     {"-i", "prof.txt", "-d", "100", "-L", "3", "-b", "-o", "pat.txt"}, 0,
     report("3", "33.333", "33.333", "2"), "", "!  "},
    {"TwoFramesPerPacket", "10\n-1\n300\n",
     {"-i", "prof.txt", "-d", "100", "-L", "3", "-f", "2", "-o", "pat.txt"}, 0,
     report("3", "33.333", "33.333", "4"), "", "0\n0\n1\n1\n1\n1\n"},
    {"DelayEqualToTheValueIsInTime", "100\n", {"-i", "prof.txt", "-d", "100", "-L", "1",
     "-o", "pat.txt"}, 0, report("1", "0.000", "0.000", "0"), "", "0\n"},
    {"NegativeDelayIsHuge", "1999\n-1\n", {"-i", "prof.txt", "-d", "-5", "-L", "2",
     "-o", "pat.txt"}, 0, report("2", "50.000", "0.000", "1"), "", "0\n1\n"},
    {"DelayPast32BitsClamps", "200\n", {"-i", "prof.txt", "-d", "4294967396", "-L", "1"}, 0,
     report("1", "0.000", "0.000", "0"), "", std::nullopt},
    // -L clamps to 2147483647, and twice that many frames pass 2^31.
    {"DistortedFramesPastTwoToThe31", "-1\n", {"-i", "prof.txt", "-d", "5", "-L", "99999999999",
     "-f", "2"}, 0, report("2147483647", "100.000", "0.000", "4294967294"), "", std::nullopt},
    {"FixedDelayReport", kTwoPercentLate, {"-i", "prof.txt", "-d", "100", "-L", "100"}, 0,
     report("100", "0.000", "2.000", "2"), "", std::nullopt},

    // An old pattern is written over in place and cut to the new one's
    // length, whatever its length was.
    {"OverALongerOldPattern", "10\n-1\n300\n",
     {"-i", "prof.txt", "-d", "100", "-L", "3", "-o", "pat.txt"}, 0,
     report("3", "33.333", "33.333", "2"), "", "0\n1\n1\n", old_pattern_of(100000)},
    {"OverAnOldPatternOfItsLength", "10\n-1\n300\n",
     {"-i", "prof.txt", "-d", "100", "-L", "3", "-o", "pat.txt"}, 0,
     report("3", "33.333", "33.333", "2"), "", "0\n1\n1\n", old_pattern_of(6)},
    {"OverAShorterOldPattern", "10\n-1\n300\n",
     {"-i", "prof.txt", "-d", "100", "-L", "3", "-b", "-o", "pat.txt"}, 0,
     report("3", "33.333", "33.333", "2"), "", "!  ", old_pattern_of(1)},
    {"OverALongOldPatternPastItsHead", "10\n300\n",
     {"-i", "prof.txt", "-d", "100", "-L", "5000", "-f", "2", "-o", "pat.txt"}, 0,
     report("5000", "0.000", "50.000", "5000"), "", repeat("0\n0\n1\n1\n", 2500),
     old_pattern_of(1 << 20)},
    {"TerminatedOverAnOldPattern", "5\n", {"-i", "prof.txt", "-d", "5", "-L", "1000000",
     "-o", "pat.txt"}, 128 + SIGTERM, "", "interrupted: pat.txt emptied\n", "",
     [](const temp_dir& d, run_options& o) {
       old_pattern_of(2000000)(d, o);
       signal_after("pat.txt", 300000, SIGTERM)(d, o);
     }},

    // Choosing the delay.
    {"TargetChoosesTheDelay", kTwoPercentLate, {"-i", "prof.txt", "-l", "1", "-L", "100"}, 0,
     "selected 200ms to stay below 1.000000 late loss\n" + report("100", "0.000", "0.000", "0"),
     "", std::nullopt},
    {"ShareEqualToTheTargetIsNotAbove", kTwoPercentLate,
     {"-i", "prof.txt", "-l", "2", "-L", "100"}, 0,
     "selected 20ms to stay below 2.000000 late loss\n" + report("100", "0.000", "2.000", "2"),
     "", std::nullopt},
    {"SinglePrecisionRounding", "10\n10\n500\n", {"-i", "prof.txt", "-l", "33.333332", "-L", "3"},
     0, "selected 10ms to stay below 33.333332 late loss\n" + report("3", "0.000", "33.333", "1"),
     "", std::nullopt},
    {"ChosenDelayReplacesTheGivenOne", kTwoPercentLate,
     {"-i", "prof.txt", "-d", "40", "-l", "1", "-L", "100"}, 0,
     "selected 200ms to stay below 1.000000 late loss\n" + report("100", "0.000", "0.000", "0"),
     "", std::nullopt},
    {"GivenDelayStaysWhenNoneIsChosen", kTwoPercentLate,
     {"-i", "prof.txt", "-d", "40", "-l", "100", "-L", "100"}, 0,
     report("100", "0.000", "2.000", "2"), "", std::nullopt},
    {"NegativeTargetChooses1999", "5\n", {"-i", "prof.txt", "-l", "-1", "-L", "2"}, 0,
     "selected 1999ms to stay below -1.000000 late loss\n" + report("2", "0.000", "0.000", "0"),
     "", std::nullopt},
    // A chosen 0 ms is a delay: the pattern and the report follow.
    {"ZeroDelayIsChosenAndUsed", "0\n0\n", {"-i", "prof.txt", "-l", "50", "-L", "2", "-o", "pat.txt"},
     0, "selected 0ms to stay below 50.000000 late loss\n" + report("2", "0.000", "0.000", "0"),
     "", "0\n0\n"},
    {"AllLostChoosesZero", "-1\n-1\n", {"-i", "prof.txt", "-l", "5", "-L", "2", "-o", "pat.txt"},
     0, "selected 0ms to stay below 5.000000 late loss\n" + report("2", "100.000", "0.000", "2"),
     "", "1\n1\n"},
    {"TargetAboveTheReceivedShareChoosesZero", "3\n7\n", {"-i", "prof.txt", "-l", "100", "-L", "2",
     "-o", "pat.txt"}, 0,
     "selected 0ms to stay below 100.000000 late loss\n" + report("2", "0.000", "100.000", "2"),
     "", "1\n1\n"},
    {"NoValuesChooseZero", "", {"-i", "prof.txt", "-l", "1", "-L", "0"}, 0,
     "selected 0ms to stay below 1.000000 late loss\n" + report("0", "nan", "nan", "0"), "",
     std::nullopt},
    {"TargetNotANumberCountsAsGiven", "5\n", {"-i", "prof.txt", "-l", "nan", "-L", "1"}, 0,
     "selected 0ms to stay below nan late loss\n" + report("1", "0.000", "100.000", "1"), "",
     std::nullopt},
};

class Run : public testing::TestWithParam<run_case> {};

TEST_P(Run, EverythingACallerSees) { expect_run(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Cases, Run, testing::ValuesIn(kRunCases),
                         case_name());

// A run killed where no handler runs (SIGKILL, the kernel out of memory)
// cannot empty its pattern; written over an old one of the same length,
// it still leaves nothing that passes for a pattern: the start of the file,
// which a run writes last, is NULs.
TEST(Run, KilledOverAnOldPatternLeavesNoWholeOne) {
  temp_dir dir;
  write_file(dir.file("prof.txt"), "5\n");
  write_file(dir.file("pat.txt"), repeat("1\n", 1000000));
  run_options o;
  o.cwd = dir.path;
  signal_after("pat.txt", 600000, SIGKILL)(dir, o);
  run_output got =
      run_program(JBMPATTERN_BINARY, {"-i", "prof.txt", "-d", "5", "-L", "1000000", "-o", "pat.txt"}, o);
  EXPECT_EQ(got.status, 128 + SIGKILL);
  std::string left = read_file(dir.file("pat.txt"));
  ASSERT_GE(left.size(), 4096u);
  EXPECT_EQ(left.substr(0, 4096), std::string(4096, '\0'));
  // Past its start, what the run wrote before it was killed, then the old.
  EXPECT_EQ(left.substr(4096, 4), "0\n0\n");
}

TEST(Run, WordsBeforeOptionsEndThemUnderPosixlyCorrect) {
  temp_dir dir;
  write_file(dir.file("prof.txt"), "5\n");
  run_options options;
  options.cwd = dir.path;
  std::vector<std::string> args{"word", "-i", "prof.txt", "-d", "5", "-L", "1"};
  EXPECT_EQ(run_program(JBMPATTERN_BINARY, args, options).out, report("1", "0.000", "0.000", "0"));
  options.env = {"POSIXLY_CORRECT=1"};
  run_output got = run_program(JBMPATTERN_BINARY, args, options);
  EXPECT_EQ(got.status, kInvalid);
  EXPECT_EQ(got.out, kUsage);
}

TEST(Run, SampleProfile) {
  temp_dir dir;
  run_options options;
  options.cwd = dir.path;
  run_output got = run_program(
      JBMPATTERN_BINARY,
      {"-i", SOURCE_DIR "/examples/profile.txt", "-l", "1", "-o", "pat.txt"}, options);
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(got.out.rfind("selected ", 0), 0u) << got.out;
  EXPECT_EQ(read_file(dir.file("pat.txt")).size(), 2u * 7500);
}

// Runs the built binary on `content` with `s` (as options) and compares
// everything with the plain model.
void expect_like_the_model(const std::string& content, const model_settings& s) {
  temp_dir dir;
  write_file(dir.file("prof.txt"), content);
  std::vector<std::string> args{"-i", "prof.txt", "-o", "pat.txt", "-s", std::to_string(s.shift),
                                "-L", std::to_string(s.length), "-f",
                                std::to_string(s.frames_per_packet)};
  if (s.byte_oriented) args.push_back("-b");
  if (s.jbm_delay != 0) args.insert(args.end(), {"-d", std::to_string(s.jbm_delay)});
  if (s.late_loss_rate != 0) args.insert(args.end(), {"-l", std::to_string(s.late_loss_rate)});
  run_options options;
  options.cwd = dir.path;
  run_output got = run_program(JBMPATTERN_BINARY, args, options);
  model_result expected = model_run(content, s);
  EXPECT_EQ(got.status, expected.status);
  EXPECT_EQ(got.err, expected.err);
  EXPECT_EQ(got.out, expected.out);
  EXPECT_TRUE(read_file(dir.file("pat.txt")) == expected.pattern) << "the pattern differs";
}

// `lines` lines: delays of 20 to 59 ms, every `late_every`-th one 300 ms or
// more, every `lost_every`-th lost.
std::string profile_of(uint32_t lines, uint32_t late_every, uint32_t lost_every) {
  std::string s;
  for (uint32_t i = 1; i <= lines; ++i) {
    uint32_t v = i % lost_every == 0 ? 0 : i % late_every == 0 ? 300 + i % 1500 : 20 + i * 7 % 40;
    s += i % lost_every == 0 ? std::string("-1\n") : std::to_string(v) + "\n";
  }
  return s;
}

// Nearly every packet late at 10 ms: more losses than the record holds, so
// the pattern comes from a second read, which goes round the file.
TEST(RunLikeTheModel, SecondReadWithAShiftAWrapAndTwoFrames) {
  model_settings s;
  s.shift = 5;
  s.length = 2500000;
  s.jbm_delay = 10;
  s.frames_per_packet = 2;
  expect_like_the_model(profile_of(1300000, 1, 97), s);
}

// More values than the record keeps densely, a few of them late: the
// pattern comes from the sparse record, through many flushes of its buffer.
TEST(RunLikeTheModel, SparseRecordAcrossFlushes) {
  model_settings s;
  s.length = 1500000;
  s.late_loss_rate = 1;
  expect_like_the_model(profile_of(1500000, 211, 389), s);
}

// A cycle of the file larger than the pattern buffer.
TEST(RunLikeTheModel, CycleLargerThanThePatternBuffer) {
  model_settings s;
  s.length = 393216;
  s.jbm_delay = 100;
  expect_like_the_model(profile_of(131072, 13, 17), s);
}

TEST(Run, SampleProfileComesFromItsGenerator) {
  run_output got = run_program(MAKE_PROFILE_BINARY, {});
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.out, read_file(SOURCE_DIR "/examples/profile.txt"));
}

}  // namespace
