// Runs the built jbmpattern-stats on small profiles: the table, the window
// and its messages, pipes, and the files it must not harm.

#include <gtest/gtest.h>
#include <unistd.h>
#include <signal.h>

#include <string>
#include <vector>

#include "base/version.h"
#include "support/case_name.h"
#include "support/csv_reader.h"
#include "support/run_cases.h"
#include "support/test_files.h"

namespace {

// One text serves two kinds of case: a help request expects it alone on standard output with
// status 0, a refused command line expects it on standard error after the message. It begins with
// a line end, so a blank line parts the two.
const std::string kStatsUsage =
    "\nTabulate the delay / late loss trade-off of a delay and error profile\n"
    "\nValid commandline switches:\n"
    "-i <inputfile> (repeated, or files as operands: one table for all)\n"
    "-L <length in frames>\n"
    "-s <shift/offset in frames>\n"
    "-p <picture file> also draw the trade-off as an SVG picture\n"
    "-x <largest delay in ms> the end of the picture's delay axis\n"
    "--model the window as a channel model, and its jbmpattern-synth command\n"
    "-d <jitter-buffer delay in ms> with --model: the late losses at it too;\n"
    "   with --timeline: the delay drawn\n"
    "-T <table file> with --model: the delays as a jbmpattern-synth --table\n"
    "--timeline <picture file> also draw the window over time as an SVG picture\n"
    "-l <late loss in %> with --timeline: the delay drawn is chosen for it (1)\n"
    "-t <packet interval in ms> with --timeline: the time between packets (20)\n"
    "--quality <codec> rate every delay by the E-model: g711, g711plc, g729a,\n"
    "   g7231 or IE,BPL[,MS]; and the best delay\n"
    "-h, --help (or -?) print this text\n"
    "-V, --version print the version\n"
    "  a valid inputfile must be supplied\n";

// Also the whole output expected when the window holds no received packet, be it empty or all
// lost. Several profiles or --quality add columns, so those cases spell out their own header.
const std::string kHeader = "delay_ms,packets,late_packets,late_loss_percent\n";

// 10, -1, 12, 10: three received packets in four values.
std::string table_of_four() {
  // The lost packet counts in the divisor but not as late. Below 10 ms the three received packets
  // are all late, 3 of 4 or 75 %; at 10 ms both tens are in time and the 12 alone is late, 1 of 4
  // or 25 %; at 12 ms none is.
  std::string rows = kHeader;
  // The table has a row for every millisecond from 0 to the largest delay, also where no packet
  // has that delay, as here and at 11.
  for (int d = 0; d < 10; ++d) rows += std::to_string(d) + ",0,3,75.000\n";
  return rows + "10,2,1,25.000\n11,0,1,25.000\n12,1,0,0.000\n";
}

// A pipe cannot be rewound, so the window decides the outcome: two values with -L 2 are read once
// and tabulated, while -L 3 needs the first value again and must fail.
void piped(const std::string& data, run_options& o) {
  o.stdin_pipe = true;
  o.stdin_data = data;
}

// Values 1 and 2 in a window of two: at 0 ms both are late, at 1 ms one, at 2 ms none. Cases whose
// picture fails while being written or closed expect this table too, as it is printed by then;
// where the picture cannot be opened, standard output stays empty.
const std::string kOneTwo = kHeader + "0,0,2,100.000\n1,1,1,50.000\n2,1,0,0.000\n";

// Faults are tied to a file by its path, so a case that makes standard output fail first has to
// send it to a named file.
void stdout_to_out_txt(const temp_dir& d, run_options& o) { o.stdout_file = d.file("out.txt"); }

// Makes a setup for later: the table is built before any case has its directory, so the full path
// can be formed only when the setup runs. The lambda copies its captures because the parameters
// are gone by then; the two names are kept as bare pointers and must outlive the table, as string
// literals do.
setup_fn fault(const char* variable, const char* file, setup_fn also = nullptr) {
  return [=](const temp_dir& d, run_options& o) {
    // Empty unless the case needs a second setup, such as the redirection of standard output.
    if (also) also(d, o);
    inject_fault(o, variable, d.file(file));
  };
}

// Takes the case by value and returns the changed copy, so a row can keep its short positional
// form and still set this field. The content is a plain function pointer, which a lambda converts
// to only if it captures nothing.
run_case rewritten(run_case c, std::string (*content)()) {
  c.rewrite_profile = content;
  return c;
}

// Wraps a row as rewritten() does. Its case starts with stale content in pat.txt and wants it back
// unchanged: the refusal has to come before the picture file is truncated.
run_case locked(run_case c) {
  c.locked = "pat.txt";
  return c;
}

// Fields go by position: name, profile, arguments, status, standard output, standard error, wanted
// pat.txt, setup. In the seventh, std::nullopt wants no pat.txt at all, so a refused run must not
// have created it, while an empty string wants it emptied. The rows are built during static
// initialization, which follows the order of definition in a source file, so kStatsUsage, kHeader
// and kOneTwo must stay above this table.
const run_case kStatsCases[] = {
    // A refusal's usage text goes to standard error: standard output holds
    // the table alone.
    {"NoArguments", "", {}, kInvalid, "",
     "no profile: give one with -i or as an operand\n" + kStatsUsage, std::nullopt},
    {"Help", "", {"-?"}, 0, kStatsUsage, "", std::nullopt},
    {"ShortHelp", "", {"-h"}, 0, kStatsUsage, "", std::nullopt},
    {"LongHelp", "", {"--help"}, 0, kStatsUsage, "", std::nullopt},
    {"Version", "", {"--version"}, 0, std::string("jbmpattern-stats ") + kJbmpatternVersion + "\n",
     "", std::nullopt},
    {"ShortVersion", "", {"-V"}, 0, std::string("jbmpattern-stats ") + kJbmpatternVersion + "\n",
     "", std::nullopt},
    {"UnknownOption", "5\n", {"-i", "prof.txt", "-q"}, kInvalid, "",
     "jbmpattern-stats: invalid option -- 'q'\n" + kStatsUsage, std::nullopt},
    {"UnknownLongOption", "5\n", {"-i", "prof.txt", "--quiet"}, kInvalid, "",
     "jbmpattern-stats: unrecognized option '--quiet'\n" + kStatsUsage, std::nullopt},
    {"MissingArgument", "5\n", {"-i", "prof.txt", "-L"}, kInvalid, "",
     "jbmpattern-stats: option requires an argument -- 'L'\n" + kStatsUsage, std::nullopt},
    {"DelayAxisEndNotAboveZero", "5\n", {"-i", "prof.txt", "-p", "pic.svg", "-x", "0"}, kInvalid,
     "", "bad -x: give the largest delay of the axis in ms, 1 to 2000: 0\n" + kStatsUsage,
     std::nullopt},
    {"DelayAxisEndWithoutAPicture", "5\n", {"-i", "prof.txt", "-x", "100"}, kInvalid, "",
     "-x goes with -p\n" + kStatsUsage, std::nullopt},
    // The timeline's options.
    {"LateTargetWithoutATimeline", "5\n", {"-i", "prof.txt", "-l", "1"}, kInvalid, "",
     "-l goes with --timeline\n" + kStatsUsage, std::nullopt},
    {"IntervalWithoutATimeline", "5\n", {"-i", "prof.txt", "-t", "10"}, kInvalid, "",
     "-t goes with --timeline\n" + kStatsUsage, std::nullopt},
    {"DelayWithoutModelOrTimeline", "5\n", {"-i", "prof.txt", "-d", "10"}, kInvalid, "",
     "-d goes with --model or --timeline\n" + kStatsUsage, std::nullopt},
    {"BadInterval", "5\n", {"-i", "prof.txt", "--timeline", "t.svg", "-t", "0"}, kInvalid, "",
     "bad -t: give the packet interval in ms, above 0: 0\n" + kStatsUsage, std::nullopt},
    {"BadLateTarget", "5\n", {"-i", "prof.txt", "--timeline", "t.svg", "-l", "101"}, kInvalid,
     "", "bad -l: give the late loss in percent, 0 to 100: 101\n" + kStatsUsage, std::nullopt},
    {"ModelDrawsNoTimeline", "5\n", {"--model", "-i", "prof.txt", "--timeline", "t.svg"},
     kInvalid, "", "--model draws no timeline: leave out --timeline\n" + kStatsUsage,
     std::nullopt},
    {"LateDelayOutOfRange", "5\n", {"--model", "-i", "prof.txt", "-d", "2000"}, kInvalid, "",
     "bad -d: give the jitter-buffer delay in ms, 0 to 1999: 2000\n" + kStatsUsage,
     std::nullopt},

    // Several profiles: one table, led by each row's profile.
    {"SeveralProfiles", "1\n2\n", {"-i", "prof.txt", "prof.txt", "-L", "2"}, 0,
     "profile,delay_ms,packets,late_packets,late_loss_percent\n"
     "prof.txt,0,0,2,100.000\nprof.txt,1,1,1,50.000\nprof.txt,2,1,0,0.000\n"
     "prof.txt,0,0,2,100.000\nprof.txt,1,1,1,50.000\nprof.txt,2,1,0,0.000\n",
     "", std::nullopt},
    {"SeveralProfilesNamesQuoted", "1\n", {"-L", "1", "prof.txt", "a,\"b\".txt"}, 0,
     "profile,delay_ms,packets,late_packets,late_loss_percent\n"
     "prof.txt,0,0,1,100.000\nprof.txt,1,1,0,0.000\n"
     "\"a,\"\"b\"\".txt\",0,1,0,0.000\n", "", std::nullopt,
     [](const temp_dir& d, run_options&) { write_file(d.file("a,\"b\".txt"), "0\n"); }},
    {"SeveralProfilesOneMissing", "1\n", {"prof.txt", "missing.txt", "-p", "pat.txt"}, kFailed,
     "", "unable to open missing.txt\n", std::nullopt},
    {"PictureIsOneOfTheProfiles", "1\n", {"prof.txt", "other.txt", "-p", "other.txt"}, kFailed,
     "", "unable to open other.txt: it is the input file\n", std::nullopt,
     [](const temp_dir& d, run_options&) { write_file(d.file("other.txt"), "0\n"); }},
    {"TimelineIsThePicture", "1\n", {"prof.txt", "-p", "pic.svg", "--timeline", "link.svg"},
     kFailed, "", "unable to open link.svg: it is the picture of -p\n", std::nullopt,
     [](const temp_dir& d, run_options&) {
       write_file(d.file("pic.svg"), "old");
       // The link gives one file two names, so comparing the paths as text would not find the
       // clash; the files themselves have to be compared.
       EXPECT_EQ(symlink("pic.svg", d.file("link.svg").c_str()), 0);
     }},
    // A device may take both: it is written twice as it would be once.
    {"PictureAndTimelineOnOneDevice", "1\n2\n",
     {"-i", "prof.txt", "-L", "2", "-p", "/dev/null", "--timeline", "/dev/null"}, 0, kOneTwo, "",
     std::nullopt},
    {"TimelineIsOneOfTheProfiles", "1\n", {"prof.txt", "other.txt", "--timeline", "other.txt"},
     kFailed, "", "unable to open other.txt: it is the input file\n", std::nullopt,
     [](const temp_dir& d, run_options&) { write_file(d.file("other.txt"), "0\n"); }},
    {"EmptyWindowWithATimeline", "10\n", {"-i", "prof.txt", "-L", "0", "--timeline", "t.svg"}, 0,
     kHeader, "", std::nullopt},
    {"TableWithATimeline", "10\n-1\n12\n10\n", {"-i", "prof.txt", "-L", "4", "--timeline",
     "t.svg"}, 0, table_of_four(), "", std::nullopt},
    {"Table", "10\n-1\n12\n10\n", {"-i", "prof.txt", "-L", "4"}, 0, table_of_four(), "",
     std::nullopt},
    {"WindowWrapsLikeJbmpattern", "12\n10\n-1\n", {"-i", "prof.txt", "-s", "1", "-L", "4"}, 0,
     table_of_four(), "", std::nullopt},
    {"LongWindowOverAShortFile", "3\n", {"-i", "prof.txt", "-L", "2000000000"}, 0,
     kHeader + "0,0,2000000000,100.000\n1,0,2000000000,100.000\n2,0,2000000000,100.000\n"
               "3,2000000000,0,0.000\n",
     "", std::nullopt},
    {"AllLostIsTheHeaderAlone", "-1\n-1\n", {"-i", "prof.txt", "-L", "5"}, 0, kHeader, "",
     std::nullopt},
    {"NoValuesIsTheHeaderAlone", "5\n", {"-i", "prof.txt", "-L", "0"}, 0, kHeader, "",
     std::nullopt},
    {"ProfileMissing", "", {"-i", "missing.txt"}, kFailed, "", "unable to open missing.txt\n",
     std::nullopt},
    {"EmptyProfile", "", {"-i", "prof.txt"}, kFailed, "", "unable to rewind and read file\n",
     std::nullopt},
    {"ShiftPastTheEnd", "1\n2\n", {"-i", "prof.txt", "-s", "3"}, kFailed, "",
     "shift out of range\n", std::nullopt},
    {"ValueOutOfRange", "1\n2\n2000\n", {"-i", "prof.txt", "-p", "pat.txt"}, kStopped, "",
     "value in line 3 out of range - aborting\n", ""},
    {"PipeThatDoesNotWrap", "", {"-i", "/dev/stdin", "-L", "2"}, 0, kOneTwo, "", std::nullopt,
     [](const temp_dir&, run_options& o) { piped("1\n2\n", o); }},
    {"PipeThatWraps", "", {"-i", "/dev/stdin", "-L", "3"}, kFailed, "",
     "unable to rewind and read file\n", std::nullopt,
     [](const temp_dir&, run_options& o) { piped("1\n2\n", o); }},
    {"PictureIsTheProfile", "5\n", {"-i", "prof.txt", "-p", "prof.txt"}, kFailed, "",
     "unable to open prof.txt: it is the input file\n", std::nullopt},
    {"PictureInAMissingDirectory", "5\n", {"-i", "prof.txt", "-p", "no/pic.svg"}, kFailed, "",
     "unable to open no/pic.svg\n", std::nullopt},
    {"PictureOnAFullDevice", "1\n2\n", {"-i", "prof.txt", "-L", "2", "-p", "/dev/full"},
     kFailed, kOneTwo, "unable to write /dev/full\n", std::nullopt},
    {"TableOnAFullDevice", "1\n2\n", {"-i", "prof.txt", "-L", "2"}, kFailed, "",
     "unable to write standard output\n", std::nullopt,
     [](const temp_dir&, run_options& o) { o.stdout_file = "/dev/full"; }},
    {"TableCloseFails", "1\n2\n", {"-i", "prof.txt", "-L", "2"}, kFailed, "",
     "unable to write standard output\n", std::nullopt,
     fault("FAULT_CLOSE_EIO", "out.txt", stdout_to_out_txt)},
    {"PictureIsStandardOutput", "1\n2\n", {"-i", "prof.txt", "-L", "2", "-p", "/dev/stdout"},
     kFailed, "", "unable to open /dev/stdout: it is standard output\n", std::nullopt},
    locked({"PictureLockedByAnotherRun", "1\n2\n", {"-i", "prof.txt", "-L", "2", "-p", "pat.txt"},
            kFailed, "", "unable to open pat.txt: it is being written by another run\n",
            "stale content\n", old_pattern}),
    {"PictureWriteMakesNoProgress", "1\n2\n", {"-i", "prof.txt", "-L", "2", "-p", "pat.txt"},
     kFailed, kOneTwo, "unable to write pat.txt\n", "", fault("FAULT_WRITE_ZERO", "pat.txt")},
    {"PictureCloseFails", "1\n2\n", {"-i", "prof.txt", "-L", "2", "-p", "pat.txt"}, kFailed,
     kOneTwo, "unable to write pat.txt\n", "", fault("FAULT_CLOSE_EIO", "pat.txt")},
    {"PictureIsStandardError", "1\n2\n", {"-i", "prof.txt", "-L", "2", "-p", "pat.txt"},
     kFailed, "", "unable to open pat.txt: it is standard error\n",
     "unable to open pat.txt: it is standard error\n",
     [](const temp_dir& d, run_options& o) { o.stderr_file = d.file("pat.txt"); }},
    {"TableAppendedToAProfile", "1\n2\n", {"prof.txt", "other.txt", "-L", "2"}, kFailed, "",
     "unable to write standard output: it is the input file\n", std::nullopt,
     [](const temp_dir& d, run_options& o) {
       write_file(d.file("other.txt"), "3\n");
       o.stdout_file = d.file("other.txt");
       // Appending, as with >> in a shell, leaves the profile's 3 in place at the start. A
       // truncating open would empty the profile before the program could look at it.
       o.stdout_append = true;
     }},
    {"TerminatedWhileDrawing", "1\n2\n", {"-i", "prof.txt", "-L", "2", "-p", "pat.txt"},
     128 + SIGTERM, "", "interrupted: pat.txt emptied\n", "",
     signal_after("pat.txt", 1, SIGTERM)},
    {"OutOfMemory", "1\n2\n", {"prof.txt", "prof.txt", "-L", "2", "-p", "pat.txt"}, kFailed, "",
     "unable to read prof.txt: out of memory\n", "", [](const temp_dir& d, run_options& o) {
       // The stale content goes in first, so the empty pat.txt wanted afterwards shows that the
       // old text does not outlive a failed run.
       old_pattern(d, o);
       // memory_above() returns a setup, which is called at once with this case's directory and
       // options.
       memory_above(10000)(d, o);
     }},
    {"DelayTableWithoutModel", "5\n", {"-i", "prof.txt", "-T", "pat.txt"}, kInvalid, "",
     "-T goes with --model\n" + kStatsUsage, std::nullopt},
    {"DelayTableOfTwoProfiles", "5\n", {"--model", "-T", "pat.txt", "prof.txt", "prof.txt"},
     kInvalid, "", "-T writes the table of one profile: give one\n" + kStatsUsage,
     std::nullopt},
    {"DelayTableIsTheProfile", "5\n", {"--model", "-T", "prof.txt", "prof.txt"}, kFailed, "",
     "unable to open prof.txt: it is the input file\n", std::nullopt},
    // --quality.
    {"QualityOfAnUnknownCodec", "5\n", {"-i", "prof.txt", "--quality", "g.711"}, kInvalid, "",
     "bad --quality: give g711, g711plc, g729a, g7231 or IE,BPL[,MS]: g.711\n" + kStatsUsage,
     std::nullopt},
    {"QualityWithTheModel", "5\n", {"--model", "--quality", "g711", "prof.txt"}, kInvalid, "",
     "--model rates no delay: leave out --quality\n" + kStatsUsage, std::nullopt},
    {"QualityWithATimeline", "5\n", {"--timeline", "t.svg", "--quality", "g711", "prof.txt"},
     kInvalid, "",
     "--quality rates the table and -p's picture: leave out --timeline\n" + kStatsUsage,
     std::nullopt},
    // The table and its best record are printed, the run fails, and the
    // picture is emptied.
    {"QualityOfAWindowThatReceivedNothing", "-1\n",
     {"-i", "prof.txt", "-L", "2", "--quality", "g711", "-p", "pat.txt"}, kStopped,
     "delay_ms,packets,late_packets,late_loss_percent,r_factor,mos\n\nbest,none,,\n",
     "no best delay for prof.txt: its window holds no received packet\n", "", old_pattern},
    // Nothing is printed before every profile is read: the models of the
    // first two would look like a whole answer.
    {"ModelsOfABadThirdProfile", "1\n2\n", {"--model", "-L", "2", "prof.txt", "prof.txt",
                                             "bad.txt"},
     kStopped, "", "value in line 1 out of range - aborting\n", std::nullopt,
     [](const temp_dir& d, run_options&) { write_file(d.file("bad.txt"), "5000\n"); }},
    // The run fails, so nothing of the model is printed either.
    {"DelayTableOfNoDelay", "-1\n", {"--model", "-T", "pat.txt", "-L", "3", "prof.txt"},
     kFailed, "", "unable to write pat.txt: the window holds no delay\n", "", old_pattern},
    rewritten({"ProfileChangesBeforeTheWrap", "1\n2\n", {"-i", "prof.txt", "-L", "3", "-p",
               "pat.txt"}, kFailed, "", "unable to read prof.txt: it changed during the run\n", "",
               old_pattern},
              [] { return std::string("1\n2\n3\n"); }),
};

// Carries nothing but the case as its parameter. The plain TESTs below share the name without
// using this class: GoogleTest derives them from testing::Test and lists the parameterized cases
// under Cases/StatsRun.
class StatsRun : public testing::TestWithParam<run_case> {};

// The program runs as a process of its own, so signals, redirected streams and limits set by a
// case do not touch the test itself.
TEST_P(StatsRun, EverythingACallerSees) { expect_run(GetParam(), STATS_BINARY); }

// GoogleTest requires the names from the generator in the last argument to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, StatsRun, testing::ValuesIn(kStatsCases),
                         case_name());

// Started without standard output, the picture must not get its number
// and the table with it.
TEST(StatsRun, ClosedStandardOutputIsAnErrorAndThePictureStaysAPicture) {
  temp_dir dir;
  write_file(dir.file("prof.txt"), "1\n2\n");
  run_options options;
  options.cwd = dir.path;
  // Opening a file takes the lowest free descriptor, so with 1 closed the picture could get the
  // number that standard output writes to.
  options.closed = {1};
  run_output got = run_program(STATS_BINARY, {"-i", "prof.txt", "-p", "pic.svg"}, options);
  EXPECT_EQ(got.status, kFailed);
  EXPECT_EQ(got.err, "unable to write standard output\n");
  std::string svg = read_file(dir.file("pic.svg"));
  // Searching backwards from position 0 can match only at the start, so this tests a prefix
  // without scanning the whole picture.
  EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
  // The first column's name stands for the table: finding it would mean that the table went into
  // the picture.
  EXPECT_EQ(svg.find("delay_ms"), std::string::npos);
  // Seven characters are the closing svg tag and its line end. The picture is complete, although
  // the run as a whole failed.
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
}

// Every output of a failed run is emptied, whatever order they were
// written in: the picture, whole before the timeline fails, too.
TEST(StatsRun, FailedTimelineLeavesThePictureEmpty) {
  // Once the timeline fails in writing and once in closing; both must give the same message and
  // the same emptied files.
  for (const char* fault_kind : {"FAULT_WRITE_ZERO", "FAULT_CLOSE_EIO"}) {
    temp_dir dir;
    write_file(dir.file("prof.txt"), "1\n2\n");
    // With old content in place, a picture the run had left alone would read "old" and not pass
    // for an emptied one.
    write_file(dir.file("pic.svg"), "old");
    run_options o;
    o.cwd = dir.path;
    // Only the timeline is made to fail, so an empty picture at the end cannot come from an error
    // of its own.
    inject_fault(o, fault_kind, dir.file("timeline.svg"));
    run_output got = run_program(
        STATS_BINARY, {"-i", "prof.txt", "-L", "2", "-p", "pic.svg", "--timeline", "timeline.svg"},
        o);
    EXPECT_EQ(got.status, kFailed) << fault_kind;
    // The message names the output that failed, not the picture emptied along with it.
    EXPECT_EQ(got.err, "unable to write timeline.svg\n") << fault_kind;
    EXPECT_EQ(read_file(dir.file("pic.svg")), "") << fault_kind;
    EXPECT_EQ(read_file(dir.file("timeline.svg")), "") << fault_kind;
  }
}

// Where a thread cannot get memory (under a memory limit, its first
// allocation reserves an arena far larger than its part needs), the model
// and the timeline are read on one thread: the same answer, never a
// failure that one core would not have.
TEST(StatsRun, ThreadsWithoutMemoryFallBackToOne) {
  temp_dir dir;
  run_output made = run_program(MAKE_PROFILE_BINARY, {"-n", "2000000"});
  ASSERT_EQ(made.status, 0);
  write_file(dir.file("prof.txt"), made.out);
  // The order matters: the model draws no picture, so t.svg does not exist until the second round.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"--model", "-L", "2000000", "prof.txt"},
        std::vector<std::string>{"-L", "2000000", "--timeline", "t.svg", "prof.txt"}}) {
    run_options o;
    o.cwd = dir.path;
    // The run without the fault comes first and sets the standard: its output and picture are what
    // the starved run must repeat.
    run_output plain = run_program(STATS_BINARY, args, o);
    ASSERT_EQ(plain.status, 0) << plain.err;
    // Read before the second run, which writes the same file again. In the model's round there is
    // no file, and the empty string turns off the comparison below.
    std::string picture = file_exists(dir.file("t.svg")) ? read_file(dir.file("t.svg")) : "";
    // Added to the same options after the plain run, so the fault is the one difference between
    // the two runs.
    inject_fault(o, "FAULT_ALLOC_ON_THREADS", "1");
    run_output starved = run_program(STATS_BINARY, args, o);
    EXPECT_EQ(starved.status, 0) << args[0] << ": " << starved.err;
    EXPECT_EQ(starved.out, plain.out) << args[0];
    if (!picture.empty()) {
      EXPECT_EQ(read_file(dir.file("t.svg")), picture);
    }
  }
}

// With --quality and several profiles: each row and each best record led by
// its profile's name, the CSV valid, a warning where the best call is not
// usable.
TEST(StatsRun, QualityOfSeveralProfilesIsCsv) {
  temp_dir dir;
  // The comma forces the name to be quoted in the CSV; unquoted, it would split into two fields
  // and shift those after it.
  write_file(dir.file("short, lossy.txt"), "20\n-1\n21\n");
  run_options o;
  o.cwd = dir.path;
  // The window of 7500 goes round the three values 2500 times, so a third of its packets are lost
  // whatever the delay. The example is named by its path in the source tree, because the program
  // runs in the temporary directory.
  run_output got = run_program(STATS_BINARY, {"-L", "7500", "--quality", "g711plc",
                                              SOURCE_DIR "/examples/profile.txt",
                                              "short, lossy.txt"},
                               o);
  ASSERT_EQ(got.status, 0) << got.err;
  // An empty string is the answer for output with no problem; any other is shown with the failure.
  EXPECT_EQ(csv_sections_problem(got.out), "") << got.out;
  std::vector<csv_row> rows = csv_rows(got.out);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0], (csv_row{"profile", "delay_ms", "packets", "late_packets",
                              "late_loss_percent", "r_factor", "mos"}));
  // Best records stand in the same output as the table's rows and are told apart by their first
  // field.
  std::vector<csv_row> best;
  for (const csv_row& r : rows)
    if (!r.empty() && r[0] == "best") best.push_back(r);
  // Stops the test here if the count is wrong, because both elements are indexed next.
  ASSERT_EQ(best.size(), 2u);
  // The fields are the mark, the profile, the delay in ms, R and MOS. The last two fit the
  // E-model's 1 + 0.035 R + 0.000007 R (R - 60)(100 - R): for R 81.890 that is 1 + 2.866 + 0.227 =
  // 4.093.
  EXPECT_EQ(best[0], (csv_row{"best", SOURCE_DIR "/examples/profile.txt", "96", "81.890", "4.093"}));
  EXPECT_EQ(best[1][1], "short, lossy.txt");
  // A warning only: the status above is still 0. The comparison covers all of standard error, so
  // the first profile, at R 81.890, must not draw one.
  EXPECT_EQ(got.err, "short, lossy.txt: the best delay, 21 ms, rates R 49.72 with g711plc: no "
                     "delay gives a usable call with this codec\n");
}

// More profiles than the process may hold open: each is opened when it is
// read.
TEST(StatsRun, MoreProfilesThanOpenFiles) {
  temp_dir dir;
  write_file(dir.file("prof.txt"), "1\n");
  run_options o;
  o.cwd = dir.path;
  // The limit counts the standard streams and the picture too, so 40 profiles held open together
  // would go far beyond it.
  o.open_files_limit = 16;
  std::vector<std::string> args{"-L", "1", "-p", "pic.svg"};
  for (int i = 0; i < 40; ++i) args.push_back("prof.txt");
  run_output got = run_program(STATS_BINARY, args, o);
  ASSERT_EQ(got.status, 0) << got.err;
  std::vector<csv_row> rows = csv_rows(got.out);
  // One header for all, then two rows for each profile: its single value 1 gives a row at 0 ms and
  // one at 1 ms, so 1 + 40 * 2 = 81.
  EXPECT_EQ(rows.size(), 1 + 40 * 2u);
  // The picture needs a descriptor of its own and must have got one in spite of the limit.
  EXPECT_EQ(read_file(dir.file("pic.svg")).substr(0, 5), "<?xml");
}

// A profile's name goes into the model's CSV as one field, whatever it
// holds: a line end in it cannot make a row of its own.
TEST(StatsRun, ModelOfProfilesWithOddNamesIsCsv) {
  temp_dir dir;
  // Written bare, the part after the line end would read as a record of its own, a synth row whose
  // command is "rm -rf x". The quotes inside the name must be doubled to come back as they are.
  std::string odd = "a\nsynth,rm -rf x,\"q\".txt";
  // Seven values fill the window of -L 7 exactly once; the two of prof.txt are repeated to fill
  // it.
  write_file(dir.file(odd), "20\n-1\n25\n30\n-1\n-1\n21\n");
  write_file(dir.file("prof.txt"), "20\n21\n");
  run_options o;
  o.cwd = dir.path;
  run_output got = run_program(STATS_BINARY, {"--model", "-L", "7", odd, "prof.txt"}, o);
  ASSERT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(csv_sections_problem(got.out), "") << got.out;
  std::vector<std::string> synth_rows, profiles;
  // Rows with fewer than two fields are passed over, since the second one is read.
  for (const csv_row& r : csv_rows(got.out)) {
    if (r.size() > 1 && r[0] == "synth") synth_rows.push_back(r[1]);
    if (r.size() > 1 && r[0] == "profile") profiles.push_back(r[1]);
  }
  // The name must come back whole, line end and quotes included, and in the order of the command
  // line.
  EXPECT_EQ(profiles, (std::vector<std::string>{odd, "prof.txt"}));
  // One command for each profile: a third would have come out of the odd name.
  ASSERT_EQ(synth_rows.size(), 2u);
  // Each command must start with the program's name, so no text from a file name can take its
  // place.
  for (const std::string& command : synth_rows) EXPECT_EQ(command.rfind("jbmpattern-synth ", 0), 0u);
}

}  // namespace
