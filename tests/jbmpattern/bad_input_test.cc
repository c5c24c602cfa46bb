// The bad-input suite: what people point the tool at by mistake (missing,
// odd or hostile profiles, pipes, links, full devices, wrong paths,
// garbage in the numeric options).  Each row pins the message, the status,
// the state of the pattern file, and that the profile is untouched.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "jbmpattern/usage_text.h"
#include "support/case_name.h"
#include "support/run_cases.h"
#include "support/test_files.h"

namespace {

std::string repeated(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

void link_profile_as_pattern(const temp_dir& dir, run_options&) {
  ASSERT_EQ(link(dir.file("prof.txt").c_str(), dir.file("pat.txt").c_str()), 0);
}

void symlink_profile_as_pattern(const temp_dir& dir, run_options&) {
  ASSERT_EQ(symlink("prof.txt", dir.file("pat.txt").c_str()), 0);
}

void make_directory(const char* name, const temp_dir& dir) {
  ASSERT_EQ(mkdir(dir.file(name).c_str(), 0700), 0);
}

// 100 MB of spaces and a 7, without a newline.
std::string one_hundred_megabyte_line() { return std::string(100000000, ' ') + "7"; }

const std::string kBinary =
    std::string("\x89PNG\r\n\x1a\n \t42\xff\xfe\n\x0b-1\0junk\n\xff\xfe" "7\n\0\0\x01", 31);

// Lost, late and in time under -d 5.
const std::string kThree = "3\n-1\n300\n";
const std::string kThreeWithDelay5 = "0\n1\n1\n";

// 1,300,000 delays spread over 0..999 ms: with -d 10 nearly every packet is
// late, more than the loss record holds, so the pattern needs a second read
// of the profile.
std::string spread_profile() {
  std::string s;
  for (uint32_t i = 0; i < 1300000; ++i) s += std::to_string(i * 7919 % 1000) + "\n";
  return s;
}
std::string spread_profile_cut_short() { return spread_profile().substr(0, 4000); }
// The same size, with one value out of range.
std::string spread_profile_with_a_bad_value() {
  std::string s = spread_profile();
  return s.replace(s.rfind("\n", s.size() - 2) + 1, 4, "2000");
}
std::string three_lines_cut_to_two() { return "5\n6\n"; }

// The fault library makes `path` (in the scratch directory, or absolute)
// misbehave.
setup_fn fault(const char* variable, const char* path, setup_fn also = nullptr) {
  return [=](const temp_dir& d, run_options& o) {
    if (also) also(d, o);
    inject_fault(o, variable, path[0] == '/' ? path : d.file(path));
  };
}
void stdout_to_out_txt(const temp_dir& d, run_options& o) { o.stdout_file = d.file("out.txt"); }
void stderr_to_err_txt(const temp_dir& d, run_options& o) { o.stderr_file = d.file("err.txt"); }

setup_fn closed(std::vector<int> fds) {
  return [=](const temp_dir& d, run_options& o) {
    old_pattern(d, o);
    o.closed = fds;
  };
}

run_case rewritten(run_case c, std::string (*content)(), int at = 1) {
  c.rewrite_profile = content;
  c.rewrite_at = at;
  return c;
}

run_case locked(run_case c) {
  c.locked = "pat.txt";
  return c;
}

run_case locked_shared(run_case c) {
  c.locked = "pat.txt";
  c.locked_shared = true;
  return c;
}

// 4 MB: a tail that the first pass reads in parts where it has two cores.
std::string two_million_lines() {
  std::string s;
  s.reserve(4000000);
  for (int i = 0; i < 2000000; ++i) s += i % 10 == 3 ? "-1\n" : "7\n";
  return s;
}

std::vector<std::string> with(std::vector<std::string> args) {
  std::vector<std::string> all{"-i", "prof.txt", "-o", "pat.txt"};
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

const run_case kBadInputCases[] = {
    // The profile.
    {"ProfileMissing", "", {"-i", "missing.txt", "-d", "5", "-o", "pat.txt"}, kFailed, "",
     "unable to open missing.txt\n", std::nullopt},
    {"EmptyProfilePath", "", {"-i", "", "-d", "5"}, kFailed, "", "unable to open \n",
     std::nullopt},
    {"ProfileIsADirectory", "", {"-i", "dir", "-d", "5", "-o", "pat.txt"}, kFailed, "",
     "unable to open dir\n", std::nullopt,
     [](const temp_dir& d, run_options&) { make_directory("dir", d); }},
    {"EmptyProfile", "", {"-i", "prof.txt", "-d", "5", "-o", "pat.txt"}, kFailed, "",
     "unable to rewind and read file\n", ""},
    {"HugeValueDoesNotWrapIntoRange", "4294967297\n", {"-i", "prof.txt", "-d", "5"}, kStopped,
     "", "value in line 1 out of range - aborting\n", std::nullopt},
    {"OnlyBlankLines", "\n\n\n", with({"-d", "5", "-L", "4"}), 0,
     report("4", "0.000", "0.000", "0"), "", "0\n0\n0\n0\n"},
    {"BinaryBytes", kBinary, with({"-d", "40", "-L", "6"}), 0,
     report("6", "16.667", "16.667", "2"), "", "0\n0\n1\n1\n0\n0\n"},
    {"OnlyNulBytes", std::string("\0\0\0", 3), with({"-d", "5", "-L", "2", "-b"}), 0,
     report("2", "0.000", "0.000", "0"), "", "!!"},
    {"NulBytesEndNumbers", std::string("5\0\n\0" "7\n", 6), with({"-d", "4", "-L", "2"}), 0,
     report("2", "0.000", "50.000", "1"), "", "1\n0\n"},
    {"CrlfLineEnds", "10\r\n-1\r\n300\r\n", with({"-d", "100", "-L", "3"}), 0,
     report("3", "33.333", "33.333", "2"), "", "0\n1\n1\n"},
    {"OneHundredMegabyteLineWithoutNewline", "", with({"-d", "5", "-L", "3"}), 0,
     report("3", "0.000", "100.000", "3"), "", "1\n1\n1\n", nullptr,
     one_hundred_megabyte_line},
    {"NumberFarPast32Bits", "1\n99999999999999999999\n", with({"-d", "5"}), kStopped, "",
     "value in line 2 out of range - aborting\n", ""},
    {"NegativeNumberFarPast32Bits", "-99999999999999999999\n", with({"-d", "5"}), kStopped, "",
     "value in line 1 out of range - aborting\n", ""},
    {"ValueOutOfRangeLeavesAnOldPatternEmpty", "1\n2000\n", with({"-l", "1"}), kStopped, "",
     "value in line 2 out of range - aborting\n", "", old_pattern},


    // Standard input as the profile, and named pipes.
    {"NamedPipeIsRefusedWithoutWaitingForAWriter", "", {"-i", "fifo", "-d", "5"}, kFailed, "",
     "unable to rewind and read file\n", std::nullopt,
     [](const temp_dir& d, run_options&) { ASSERT_EQ(mkfifo(d.file("fifo").c_str(), 0600), 0); }},
    {"PipedProfileIsRefusedBeforeThePatternIsTouched", "",
     {"-i", "/dev/stdin", "-d", "5", "-o", "pat.txt"}, kFailed, "",
     "unable to rewind and read file\n", "stale content\n",
     [](const temp_dir& d, run_options& o) {
       old_pattern(d, o);
       o.stdin_pipe = true;
       o.stdin_data = "1\n2\n";
     }},
    {"RedirectedProfileWorks", "10\n-1\n300\n", {"-i", "/dev/stdin", "-d", "100", "-L", "4",
     "-o", "pat.txt"}, 0, report("4", "25.000", "25.000", "2"), "", "0\n1\n1\n0\n",
     [](const temp_dir& d, run_options& o) { o.stdin_file = d.file("prof.txt"); }},
    {"RedirectedProfileAsItsOwnPattern", "5\n", {"-i", "/dev/stdin", "-d", "5", "-o", "prof.txt"},
     kFailed, "", "unable to open prof.txt: it is the input file\n", std::nullopt,
     [](const temp_dir& d, run_options& o) { o.stdin_file = d.file("prof.txt"); }},


    // The pattern file.
    {"PatternInAMissingDirectory", "5\n", {"-i", "prof.txt", "-d", "5", "-o", "no/pat.txt"},
     kFailed, "", "unable to open no/pat.txt\n", std::nullopt},
    {"PatternIsADirectory", "5\n", {"-i", "prof.txt", "-d", "5", "-o", "dir"}, kFailed, "",
     "unable to open dir\n", std::nullopt,
     [](const temp_dir& d, run_options&) { make_directory("dir", d); }},
    {"PatternIsTheProfile", "5\n", {"-i", "prof.txt", "-d", "5", "-o", "prof.txt"}, kFailed, "",
     "unable to open prof.txt: it is the input file\n", std::nullopt},
    {"PatternIsAHardLinkToTheProfile", "5\n", {"-i", "prof.txt", "-d", "5", "-o", "pat.txt"},
     kFailed, "", "unable to open pat.txt: it is the input file\n", "5\n",
     link_profile_as_pattern},
    {"PatternIsASymlinkToTheProfile", "5\n", {"-i", "prof.txt", "-d", "5", "-o", "pat.txt"},
     kFailed, "", "unable to open pat.txt: it is the input file\n", "5\n",
     symlink_profile_as_pattern},
    {"PatternOnAFullDevice", "5\n", {"-i", "prof.txt", "-l", "1", "-o", "/dev/full"}, kFailed,
     "selected 5ms to stay below 1.000000 late loss\n", "unable to write /dev/full\n",
     std::nullopt},
    {"DeviceAsBothFilesIsNotRefused", "", {"-i", "/dev/null", "-d", "5", "-o", "/dev/null"},
     kFailed, "", "unable to rewind and read file\n", std::nullopt},
    // The report must not land inside the pattern: the same file as
    // standard output is refused before anything is emptied.
    {"PatternIsStandardOutput", "5\n", {"-i", "prof.txt", "-d", "5", "-o", "/dev/stdout"},
     kFailed, "", "unable to open /dev/stdout: it is standard output\n", std::nullopt},
    {"PatternIsTheFileStandardOutputAppendsTo", "5\n", with({"-d", "5"}), kFailed, "",
     "unable to open pat.txt: it is standard output\n", "stale content\n",
     [](const temp_dir& d, run_options& o) {
       old_pattern(d, o);
       o.stdout_file = d.file("pat.txt");
       o.stdout_append = true;
     }},
    {"StandardOutputOnADeviceMayBeThePattern", "5\n",
     {"-i", "prof.txt", "-d", "5", "-o", "/dev/stdout"}, 0, "", "", std::nullopt,
     [](const temp_dir&, run_options& o) { o.stdout_file = "/dev/null"; }},
    locked({"PatternLockedByAnotherRun", "5\n", with({"-d", "5"}), kFailed, "",
            "unable to open pat.txt: it is being written by another run\n", "stale content\n",
            old_pattern}),
    {"PatternWriteMakesNoProgress", "5\n", with({"-d", "5", "-L", "1"}), kFailed, "",
     "unable to write pat.txt\n", "", fault("FAULT_WRITE_ZERO", "pat.txt")},
    {"PatternCloseFails", "5\n", with({"-d", "5", "-L", "1"}), kFailed, "",
     "unable to write pat.txt\n", "", fault("FAULT_CLOSE_EIO", "pat.txt")},
    // Another run that reads the file under a shared lock keeps it too.
    locked_shared({"PatternSharedLockedByAnotherRun", "5\n", with({"-d", "5"}), kFailed, "",
                   "unable to open pat.txt: it is being written by another run\n",
                   "stale content\n", old_pattern}),
    // Messages must not land inside the pattern.
    {"PatternIsStandardError", "5\n", with({"-d", "5"}), kFailed, "",
     "unable to open pat.txt: it is standard error\n",
     "unable to open pat.txt: it is standard error\n",
     [](const temp_dir& d, run_options& o) { o.stderr_file = d.file("pat.txt"); }},
    {"PatternIsTheFileStandardErrorAppendsTo", "5\n", with({"-d", "5"}), kFailed, "",
     "stale content\nunable to open pat.txt: it is standard error\n",
     "stale content\nunable to open pat.txt: it is standard error\n",
     [](const temp_dir& d, run_options& o) {
       old_pattern(d, o);
       o.stderr_file = d.file("pat.txt");
       o.stderr_append = true;
     }},
    {"StandardErrorOnADeviceMayBeThePattern", "5\n",
     {"-i", "prof.txt", "-d", "5", "-L", "1", "-o", "/dev/stderr"}, 0,
     report("1", "0.000", "0.000", "0"), "", std::nullopt,
     [](const temp_dir&, run_options& o) { o.stderr_file = "/dev/null"; }},
    // The report must not land inside the profile either.
    {"StandardOutputAppendsToTheProfile", "5\n", with({"-d", "5"}), kFailed, "",
     "unable to write standard output: it is the input file\n", std::nullopt,
     [](const temp_dir& d, run_options& o) {
       o.stdout_file = d.file("prof.txt");
       o.stdout_append = true;
     }},
    // A message as long as the message buffer keeps its line end.
    {"MessageOfExactlyTheBufferSize", "", {"-i", std::string(1008, 'a'), "-d", "5"}, kFailed, "",
     "unable to open " + std::string(1008, 'a') + "\n", std::nullopt},


    // Stopped from outside, or by a limit, while the pattern is written:
    // whatever the run had written is emptied, and nothing else is left.
    {"TerminatedWhileWriting", "5\n", with({"-d", "5", "-L", "1000000"}), 128 + SIGTERM, "",
     "interrupted: pat.txt emptied\n", "", signal_after("pat.txt", 300000, SIGTERM)},
    {"InterruptedWhileWriting", "5\n", with({"-d", "5", "-L", "1000000"}), 128 + SIGINT, "",
     "interrupted: pat.txt emptied\n", "", signal_after("pat.txt", 300000, SIGINT)},
    {"HungUpWhileWriting", "5\n", with({"-d", "5", "-L", "1000000", "-b"}), 128 + SIGHUP, "",
     "interrupted: pat.txt emptied\n", "", signal_after("pat.txt", 1, SIGHUP)},
    // A signal the run was started with ignored (nohup, trap '' TERM) stays
    // ignored: the run goes on to its end.
    {"TerminationIgnoredFromTheStart", "5\n", with({"-d", "5", "-L", "100000"}), 0,
     report("100000", "0.000", "0.000", "0"), "", repeated("0\n", 100000),
     [](const temp_dir& d, run_options& o) {
       signal_after("pat.txt", 30000, SIGTERM)(d, o);
       o.ignored = {SIGTERM};
     }},
    {"FileSizeLimitReached", "5\n", with({"-d", "5", "-L", "1000000"}), kFailed, "",
     "unable to write pat.txt\n", "",
     [](const temp_dir&, run_options& o) { o.file_size_limit = 100000; }},
    // The same where the profile is read again on threads, each writing its
    // range of the pattern (a record too small for -l 50 is given up): a
    // signal waits for the last range to be written, then empties them all;
    // a limit fails a range.
    {"TerminatedWhileWritingRanges", "", with({"-l", "50", "-L", "2000000"}), 128 + SIGTERM, "",
     "interrupted: pat.txt emptied\n", "", signal_after("pat.txt", 100000, SIGTERM),
     two_million_lines},
    {"FileSizeLimitReachedInARange", "", with({"-l", "50", "-L", "2000000"}), kFailed,
     "selected 7ms to stay below 50.000000 late loss\n", "unable to write pat.txt\n", "",
     [](const temp_dir&, run_options& o) { o.file_size_limit = 1000000; }, two_million_lines},


    // The profile changes while the run reads it.
    rewritten({"ProfileShrinksBeforeTheWrap", "5\n6\n7\n", with({"-d", "5", "-L", "5"}), kFailed,
               "", "unable to read prof.txt: it changed during the run\n", "", old_pattern},
              three_lines_cut_to_two),
    rewritten({"ProfileShrinksBeforeTheSecondRead", "", with({"-d", "10", "-L", "1300000"}),
               kFailed, "", "unable to read prof.txt: it changed during the run\n", "",
               old_pattern, spread_profile},
              spread_profile_cut_short),
    rewritten({"ProfileGainsABadValueBeforeTheSecondRead", "",
               with({"-d", "10", "-L", "1300000"}), kFailed, "",
               "unable to read prof.txt: it changed during the run\n", "", old_pattern,
               spread_profile},
              spread_profile_with_a_bad_value),
    // The second read goes round the file twice; the change comes after
    // more than a buffer of pattern has been written.
    rewritten({"FailureAfterWritingLeavesAnEmptyPattern", "", with({"-d", "10", "-L", "2600000"}),
               kFailed, "", "unable to read prof.txt: it changed during the run\n", "",
               old_pattern, spread_profile},
              spread_profile_cut_short, 3),


    // Standard output that cannot be written.
    {"ReportOnAFullDevice", "5\n", {"-i", "prof.txt", "-d", "5", "-L", "1", "-o", "pat.txt"},
     kFailed, "", "unable to write standard output\n", "0\n",
     [](const temp_dir&, run_options& o) { o.stdout_file = "/dev/full"; }},
    {"HelpOnAFullDevice", "", {"-?"}, kFailed, "", "unable to write standard output\n",
     std::nullopt, [](const temp_dir&, run_options& o) { o.stdout_file = "/dev/full"; }},
    {"InvalidOnAFullDeviceKeepsItsStatus", "", {}, kInvalid, "", "", std::nullopt,
     [](const temp_dir&, run_options& o) { o.stdout_file = "/dev/full"; }},
    {"StandardOutputCloseFails", "5\n", with({"-d", "5", "-L", "1"}), kFailed, "",
     "unable to write standard output\n", "0\n",
     fault("FAULT_CLOSE_EIO", "out.txt", stdout_to_out_txt)},
    {"StandardOutputWriteMakesNoProgress", "5\n", with({"-d", "5", "-L", "1"}), kFailed, "",
     "unable to write standard output\n", "0\n",
     fault("FAULT_WRITE_ZERO", "out.txt", stdout_to_out_txt)},
    // Nothing can be said, but the run ends.
    {"StandardErrorWriteMakesNoProgress", "", {"-i", "missing.txt", "-d", "5"}, kFailed, "", "",
     std::nullopt, fault("FAULT_WRITE_ZERO", "err.txt", stderr_to_err_txt)},


    // Started with standard streams closed: no file of the run takes their
    // numbers, so no message lands in the pattern.
    {"ClosedStandardErrorKeepsMessagesOutOfThePattern", "1\n2000\n", with({"-l", "1"}), kStopped,
     "", "", "", closed({2})},
    {"ClosedStandardInputAndErrorKeepMessagesOutOfThePattern", "1\n2000\n", with({"-l", "1"}),
     kStopped, "", "", "", closed({0, 2})},
    {"ClosedStandardOutputIsAnError", "5\n", with({"-d", "5", "-L", "1"}), kFailed, "",
     "unable to write standard output\n", "0\n", closed({1})},


    // Every numeric option with an empty, garbage, huge and negative argument.
    {"EmptyTargetIsNone", kThree, with({"-l", "", "-d", "5", "-L", "3"}), 0,
     report("3", "33.333", "33.333", "2"), "", kThreeWithDelay5},
    {"GarbageTargetIsNone", kThree, with({"-l", "abc", "-d", "5", "-L", "3"}), 0,
     report("3", "33.333", "33.333", "2"), "", kThreeWithDelay5},
    {"HugeTargetChoosesNothing", kThree, with({"-l", "1e999", "-d", "5", "-L", "3"}), 0,
     report("3", "33.333", "33.333", "2"), "", kThreeWithDelay5},
    {"HugeTargetAloneChoosesZero", kThree, with({"-l", "1e999", "-L", "3"}), 0,
     "selected 0ms to stay below inf late loss\n" + report("3", "33.333", "66.667", "3"), "",
     "1\n1\n1\n"},
    {"NegativeTarget", kThree, with({"-l", "-5", "-L", "3"}), 0,
     "selected 1999ms to stay below -5.000000 late loss\n" + report("3", "33.333", "0.000", "1"),
     "", "0\n1\n0\n"},
    {"EmptyDelay", kThree, with({"-d", ""}), kInvalid, kUsage, "", std::nullopt},
    {"GarbageDelay", kThree, with({"-d", "abc"}), kInvalid, kUsage, "", std::nullopt},
    {"HugeDelay", kThree, with({"-d", "99999999999", "-L", "3"}), 0,
     report("3", "33.333", "0.000", "1"), "", "0\n1\n0\n"},
    {"NegativeDelay", kThree, with({"-d", "-1", "-L", "3"}), 0,
     report("3", "33.333", "0.000", "1"), "", "0\n1\n0\n"},
    {"EmptyLength", kThree, with({"-d", "5", "-L", ""}), 0, report("0", "nan", "nan", "0"), "",
     ""},
    {"GarbageLength", kThree, with({"-d", "5", "-L", "abc"}), 0, report("0", "nan", "nan", "0"),
     "", ""},
    {"HugeLength", kThree, {"-i", "prof.txt", "-d", "5", "-L", "99999999999"}, 0,
     report("2147483647", "33.333", "33.333", "1431655764"), "", std::nullopt},
    {"NegativeLength", kThree, with({"-d", "5", "-L", "-5"}), 0, report("0", "nan", "nan", "0"),
     "", ""},
    {"EmptyShift", kThree, with({"-d", "5", "-L", "3", "-s", ""}), 0,
     report("3", "33.333", "33.333", "2"), "", kThreeWithDelay5},
    {"GarbageShift", kThree, with({"-d", "5", "-L", "3", "-s", "abc"}), 0,
     report("3", "33.333", "33.333", "2"), "", kThreeWithDelay5},
    {"HugeShift", kThree, with({"-d", "5", "-s", "99999999999"}), kFailed, "",
     "shift out of range\n", ""},
    {"NegativeShift", kThree, with({"-d", "5", "-L", "3", "-s", "-5"}), 0,
     report("3", "33.333", "33.333", "2"), "", kThreeWithDelay5},
    {"EmptyFrames", kThree, with({"-d", "5", "-f", ""}), kInvalid, kUsage, "", std::nullopt},
    {"GarbageFrames", kThree, with({"-d", "5", "-f", "abc"}), kInvalid, kUsage, "", std::nullopt},
    {"HugeFrames", kThree, with({"-d", "5", "-f", "99999999999"}), kInvalid, kUsage, "",
     std::nullopt},
    {"NegativeFrames", kThree, with({"-d", "5", "-f", "-1"}), kInvalid, kUsage, "", std::nullopt},
};

class BadInput : public testing::TestWithParam<run_case> {};

TEST_P(BadInput, IsReportedAndLosesNothing) { expect_run(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Cases, BadInput, testing::ValuesIn(kBadInputCases),
                         case_name());

// A real kill from outside, at no chosen write: the run ends by the
// signal, with its pattern emptied, however far it had got.
TEST(StoppedRun, KilledFromOutsideLeavesAnEmptyPattern) {
  temp_dir dir;
  write_file(dir.file("prof.txt"), "5\n-1\n");
  run_options o;
  o.cwd = dir.path;
  o.kill_when_file = dir.file("pat.txt");
  o.kill_when_bytes = 1 << 20;
  o.kill_signal = SIGTERM;
  run_output got = run_program(JBMPATTERN_BINARY,
                               {"-i", "prof.txt", "-d", "5", "-L", "2000000000", "-o", "pat.txt"}, o);
  EXPECT_EQ(got.status, 128 + SIGTERM);
  EXPECT_EQ(got.err, "interrupted: pat.txt emptied\n");
  EXPECT_EQ(read_file(dir.file("pat.txt")), "");
}

// A FIFO that is both the pattern and standard output is refused, as a
// regular file is: the report would run into the pattern.
TEST(StoppedRun, PatternIsTheFifoStandardOutputGoesTo) {
  temp_dir dir;
  write_file(dir.file("prof.txt"), "5\n");
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  int reader = open(dir.file("fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  run_options o;
  o.cwd = dir.path;
  o.stdout_file = dir.file("fifo");
  run_output got = run_program(JBMPATTERN_BINARY, {"-i", "prof.txt", "-d", "5", "-o", "fifo"}, o);
  char buffer[256];
  ssize_t n = read(reader, buffer, sizeof buffer);
  close(reader);
  EXPECT_EQ(got.status, kFailed);
  EXPECT_EQ(got.err, "unable to open fifo: it is standard output\n");
  EXPECT_LE(n, 0) << "the fifo got " << std::string(buffer, size_t(n > 0 ? n : 0));
}

}  // namespace
