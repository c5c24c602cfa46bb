// Runs the built jbmpattern-convert: its command line, each conversion
// between files and through standard input and output, refusals with their
// offsets, the statistics, and round trips of the patterns jbmpattern
// writes.

#include <gtest/gtest.h>
#include <signal.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/version.h"
#include "support/case_name.h"
#include "support/run_cases.h"
#include "support/test_files.h"

namespace {

const std::string kText = "0\n1\n1\n0\n0\n0\n0\n0\n1\n0\n";
const std::string kBytes = "!  !!!!! !";
const std::string kWords = std::string("\x21\x6b\x20\x6b\x20\x6b\x21\x6b\x21\x6b\x21\x6b\x21\x6b"
                                       "\x21\x6b\x20\x6b\x21\x6b");
const std::string kBits = std::string("\x06\x01", 2);
// The bit form's padding: good frames up to a whole byte.
const std::string kTextPadded = kText + "0\n0\n0\n0\n0\n0\n";

std::string usage_line() {
  return "usage: jbmpattern-convert [-I FORM [--frames N]] -O FORM [--big-endian] [IN [OUT]]\n";
}

void in_from_stdin(const temp_dir& d, run_options& o) { o.stdin_file = d.file("prof.txt"); }

std::string a_million_bytes() { return std::string(1000000, '!'); }

const run_case kConvertCases[] = {
    {"TextToByte", kText, {"-O", "byte", "prof.txt", "pat.txt"}, 0, "", "", kBytes},
    {"TextToWord", kText, {"-O", "word", "prof.txt", "pat.txt"}, 0, "", "", kWords},
    {"TextToBigEndianWord", "0\n1\n", {"-O", "word", "--big-endian", "prof.txt", "pat.txt"}, 0,
     "", "", std::string("\x6b\x21\x6b\x20")},
    {"TextToBit", kText, {"-O", "bit", "prof.txt", "pat.txt"}, 0, "", "", kBits},
    {"ByteToText", kBytes, {"-O", "text", "prof.txt", "pat.txt"}, 0, "", "", kText},
    {"WordToText", kWords, {"-O", "text", "prof.txt", "pat.txt"}, 0, "", "", kText},
    {"BigEndianWordToByte", std::string("\x6b\x21\x6b\x20"), {"-O", "byte", "prof.txt", "pat.txt"},
     0, "", "", "! "},
    {"BitToTextIsPadded", kBits, {"-I", "bit", "-O", "text", "prof.txt", "pat.txt"}, 0, "", "",
     kTextPadded},
    {"StandardInputToStandardOutput", kText, {"-O", "byte"}, 0, kBytes, "", std::nullopt,
     in_from_stdin},
    {"DashesAreTheStandardStreams", kText, {"-O", "byte", "-", "-"}, 0, kBytes, "", std::nullopt,
     in_from_stdin},
    {"BitWithFramesDropsThePadding", kBits, {"-I", "bit", "--frames", "9", "-O", "text",
     "prof.txt", "pat.txt"}, 0, "", "", kText.substr(0, 18)},
    {"BitWithFramesOfWholeBytes", kBits, {"-I", "bit", "--frames", "16", "-O", "text",
     "prof.txt", "pat.txt"}, 0, "", "", kTextPadded},
    {"BitWithNoFramesIsEmpty", "", {"-I", "bit", "--frames", "0", "-O", "text", "prof.txt",
     "pat.txt"}, 0, "", "", ""},
    {"BitStatsCountOnlyTheFrames", kBits, {"-I", "bit", "--frames", "10", "--stats", "prof.txt"},
     0, "frames: 10\nerased frames: 3\nerasure rate: 30.000%\nburst_length,bursts\n1,1\n2,1\n",
     "", std::nullopt},
    {"BitStatsSayThePadding", kBits, {"-I", "bit", "--stats", "prof.txt"}, 0,
     "frames: 16\nerased frames: 3\nerasure rate: 18.750%\n"
     "padding: up to 7 of these frames may fill the last byte (give --frames)\n"
     "burst_length,bursts\n1,1\n2,1\n",
     "", std::nullopt},
    {"EmptyPattern", "", {"-O", "bit", "prof.txt", "pat.txt"}, 0, "", "", ""},
    {"Stats", kText, {"--stats", "prof.txt"}, 0,
     "frames: 10\nerased frames: 3\nerasure rate: 30.000%\nburst_length,bursts\n1,1\n2,1\n", "",
     std::nullopt},

    // Not a pattern of the form: the offset, status 1, a named OUT left empty.
    {"BadTextLeavesTheOutputEmpty", "0\n1\n2\n", {"-O", "byte", "prof.txt", "pat.txt"}, kStopped,
     "", "not a text pattern: byte 4 of prof.txt\n", "", old_pattern},
    {"BadByteOnStandardOutputWritesNothing", "!! x", {"-O", "text", "prof.txt"}, kStopped, "",
     "not a byte pattern: byte 3 of prof.txt\n", std::nullopt},
    {"NoKnownForm", "hello\n", {"-O", "byte", "prof.txt", "pat.txt"}, kStopped, "",
     "not a text, byte or word pattern: byte 0 of prof.txt\n", ""},
    {"FormGivenIsNotTheContents", kText, {"-I", "word", "-O", "byte", "prof.txt", "pat.txt"},
     kStopped, "", "not a word pattern: byte 0 of prof.txt\n", ""},
    {"HalfAWordAtTheEnd", std::string("\x21\x6b\x21"), {"-O", "text", "prof.txt", "pat.txt"},
     kStopped, "", "not a word pattern: byte 2 of prof.txt\n", ""},
    // --frames that is not the bit pattern's count.
    {"BitFewerThanFrames", kBits, {"-I", "bit", "--frames", "17", "-O", "text", "prof.txt",
     "pat.txt"}, kStopped, "", "prof.txt holds 16 frames, fewer than --frames 17\n", "",
     old_pattern},
    {"BitByteBeyondFrames", kBits, {"-I", "bit", "--frames", "8", "-O", "text", "prof.txt",
     "pat.txt"}, kStopped, "",
     "prof.txt holds more than --frames 8 and the padding of their last byte\n", "", old_pattern},
    {"BitErasedFrameInThePadding", std::string("\x06\x03", 2), {"-I", "bit", "--frames", "9",
     "-O", "text", "prof.txt", "pat.txt"}, kStopped, "",
     "prof.txt holds more than --frames 9 and the padding of their last byte\n", "", old_pattern},
    // The frames end with a read (64 KiB), one more byte comes after.
    {"BitByteInTheNextRead", std::string(65537, '\0'),
     {"-I", "bit", "--frames", "524288", "--stats", "prof.txt"}, kStopped, "",
     "prof.txt holds more than --frames 524288 and the padding of their last byte\n",
     std::nullopt},
    {"BadInputFromStandardInput", "0\n1\r\n", {"-O", "bit"}, kStopped, "",
     "not a text pattern: byte 3 of standard input\n", std::nullopt, in_from_stdin},

    {"LastTextLineWithoutItsNewline", "0\n1", {"-O", "byte", "prof.txt", "pat.txt"}, 0, "", "",
     "! "},
    {"WordFormGivenTakesTheByteOrderFromTheFirstWord", std::string("\x6b\x21\x6b\x20"),
     {"-I", "word", "-O", "byte", "prof.txt", "pat.txt"}, 0, "", "", "! "},
    // Decoded frames still in the buffer when a bad byte comes are not
    // written: standard output cannot be emptied afterwards.
    {"FramesBeforeABadByteStayUnwritten", std::string(100, '!') + "x", {"-O", "text", "prof.txt"},
     kStopped, "", "not a byte pattern: byte 100 of prof.txt\n", std::nullopt},

    // Files.
    {"StandardOutputAppendsToTheInput", kText, {"-O", "text", "prof.txt"}, kFailed, "",
     "unable to write standard output: it is the input file\n", std::nullopt,
     [](const temp_dir& d, run_options& o) {
       o.stdout_file = d.file("prof.txt");
       o.stdout_append = true;
     }},
    {"StandardStreamsAreOneFile", kText, {"-O", "text"}, kFailed, "",
     "unable to write standard output: it is the input file\n", std::nullopt,
     [](const temp_dir& d, run_options& o) {
       o.stdin_file = d.file("prof.txt");
       o.stdout_file = d.file("prof.txt");
       o.stdout_append = true;
     }},
    {"OutputIsStandardError", kText, {"-O", "byte", "prof.txt", "pat.txt"}, kFailed, "",
     "unable to open pat.txt: it is standard error\n",
     "unable to open pat.txt: it is standard error\n",
     [](const temp_dir& d, run_options& o) { o.stderr_file = d.file("pat.txt"); }},
    {"TerminatedWhileWriting", "", {"-O", "text", "prof.txt", "pat.txt"}, 128 + SIGTERM, "",
     "interrupted: pat.txt emptied\n", "", signal_after("pat.txt", 300000, SIGTERM), a_million_bytes},
    {"FileSizeLimitReached", "", {"-O", "text", "prof.txt", "pat.txt"}, kFailed, "",
     "unable to write pat.txt\n", "",
     [](const temp_dir&, run_options& o) { o.file_size_limit = 100000; }, a_million_bytes},
    {"OutOfMemoryCountingBursts", kText, {"--stats", "prof.txt"}, kFailed, "",
     "unable to read prof.txt: out of memory\n", std::nullopt, memory_above(100000)},
    {"InputMissing", "", {"-O", "byte", "missing.txt", "pat.txt"}, kFailed, "",
     "unable to open missing.txt\n", std::nullopt},
    {"OutputIsTheInput", kText, {"-O", "byte", "prof.txt", "prof.txt"}, kFailed, "",
     "unable to open prof.txt: it is the input file\n", std::nullopt},
    {"OutputOnAFullDevice", kText, {"-O", "byte", "prof.txt", "/dev/full"}, kFailed, "",
     "unable to write /dev/full\n", std::nullopt},

    // The command line.
    {"Help", "", {"--help"}, 0, "", "", std::nullopt},
    {"Version", "", {"--version"}, 0, std::string("jbmpattern-convert ") + kJbmpatternVersion + "\n",
     "", std::nullopt},
    {"NoOutputForm", kText, {"prof.txt"}, kInvalid, "", "", std::nullopt},
    {"UnknownForm", kText, {"-O", "words", "prof.txt"}, kInvalid, "", "", std::nullopt},
    {"TooManyFiles", kText, {"-O", "byte", "a", "b", "c"}, kInvalid, "", "", std::nullopt},
    {"UnknownOption", kText, {"-q"}, kInvalid, "", "", std::nullopt},
};

class ConvertRun : public testing::TestWithParam<run_case> {};

// The usage text of a refusal goes to standard error after the reason;
// only its first line is pinned here.
TEST_P(ConvertRun, EverythingACallerSees) {
  run_case c = GetParam();
  if (c.status == kInvalid) {
    temp_dir dir;
    write_file(dir.file("prof.txt"), c.profile);
    run_options options;
    options.cwd = dir.path;
    run_output got = run_program(CONVERT_BINARY, c.args, options);
    EXPECT_EQ(got.status, kInvalid);
    EXPECT_EQ(got.out, "");
    EXPECT_NE(got.err.find(usage_line()), std::string::npos) << got.err;
    return;
  }
  if (std::string(c.name) == "Help") {
    run_output got = run_program(CONVERT_BINARY, c.args);
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.out.rfind(usage_line(), 0), 0u);
    return;
  }
  expect_run(c, CONVERT_BINARY);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConvertRun, testing::ValuesIn(kConvertCases),
                         case_name());

// text -> word -> bit -> byte -> text on a pattern jbmpattern writes, in
// both of its forms and with two frames a packet.
TEST(ConvertRun, RoundTripOfJbmpatternsPatterns) {
  for (std::vector<std::string> form : {std::vector<std::string>{},
                                        std::vector<std::string>{"-b"},
                                        std::vector<std::string>{"-f", "2"}}) {
    temp_dir dir;
    run_options options;
    options.cwd = dir.path;
    std::vector<std::string> args{"-i", SOURCE_DIR "/examples/profile.txt", "-l", "1", "-L",
                                  "7496", "-o", "start"};
    args.insert(args.end(), form.begin(), form.end());
    ASSERT_EQ(run_program(JBMPATTERN_BINARY, args, options).status, 0);
    const char* chain[][3] = {{"word", "start", "a"}, {"bit", "a", "b"}, {"byte", "b", "c"},
                              {"text", "c", "d"}, {"byte", "d", "e"}};
    for (auto& step : chain) {
      std::vector<std::string> convert{"-O", step[0], step[1], step[2]};
      if (std::string(step[1]) == "b") convert.insert(convert.begin(), {"-I", "bit"});
      run_output got = run_program(CONVERT_BINARY, convert, options);
      ASSERT_EQ(got.status, 0) << step[0] << ": " << got.err;
    }
    // 7496 and 14992 frames are whole bytes of bits: no padding.
    std::string start = read_file(dir.file("start"));
    EXPECT_TRUE(read_file(dir.file(form.empty() || form[0] == "-f" ? "d" : "e")) == start);
  }
}

// A bit pattern of the sample's 7500 frames holds 7504; --frames 7500 gives
// back the pattern it was made from.
// --stats counts bursts 64 frames at a time: random patterns whose bursts
// run across words, fill whole words and end at the pattern's end give the
// frames, the erasures and the burst table that counting frame by frame
// gives, in every form.
TEST(ConvertRun, StatsOfBurstsAcrossWords) {
  std::mt19937 random(21);
  temp_dir dir;
  // A burst that ends with a word, then a word of good frames.
  std::string edge;
  for (int f = 0; f < 200; ++f) edge += (f >= 60 && f < 64) || f == 128 || f == 129 ? "1\n" : "0\n";
  write_file(dir.file("edge.txt"), edge);
  EXPECT_EQ(run_program(CONVERT_BINARY, {"--stats", dir.file("edge.txt")}).out,
            "frames: 200\nerased frames: 6\nerasure rate: 3.000%\nburst_length,bursts\n2,1\n4,1\n");
  for (int round = 0; round < 12; ++round) {
    std::string text;
    std::map<uint64_t, uint64_t> want;
    uint64_t frames = 5000 + random() % 3000, erased = 0, burst = 0;
    int burst_at_times = round % 3;  // long runs: over a word, or many words
    for (uint64_t f = 0; f < frames; ++f) {
      bool lost = burst > 0 ? random() % (burst_at_times ? 90 : 3) != 0 : random() % 20 == 0;
      text += lost ? "1\n" : "0\n";
      if (lost) {
        ++erased;
        ++burst;
      } else if (burst > 0) {
        ++want[burst];
        burst = 0;
      }
    }
    if (burst > 0) ++want[burst];
    write_file(dir.file("p.txt"), text);
    std::string expected = "frames: " + std::to_string(frames) + "\nerased frames: " +
                           std::to_string(erased) + "\n";
    run_output got = run_program(CONVERT_BINARY, {"--stats", dir.file("p.txt")});
    ASSERT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.out.rfind(expected, 0), 0u) << got.out.substr(0, 80);
    std::string table = got.out.substr(got.out.find("burst_length,bursts\n") + 20);
    std::string want_table;
    for (auto [length, count] : want) want_table += std::to_string(length) + "," + std::to_string(count) + "\n";
    EXPECT_EQ(table, want_table) << round;
    // The same from the byte form.
    ASSERT_EQ(run_program(CONVERT_BINARY, {"-O", "byte", dir.file("p.txt"), dir.file("p.g192")}).status, 0);
    run_output bytes = run_program(CONVERT_BINARY, {"--stats", dir.file("p.g192")});
    EXPECT_EQ(bytes.out, got.out) << round;
  }
}

TEST(ConvertRun, BitRoundTripKeepsTheFrameCount) {
  temp_dir dir;
  run_options options;
  options.cwd = dir.path;
  ASSERT_EQ(run_program(JBMPATTERN_BINARY,
                        {"-i", SOURCE_DIR "/examples/profile.txt", "-l", "1", "-o", "start"},
                        options)
                .status,
            0);
  ASSERT_EQ(run_program(CONVERT_BINARY, {"-O", "bit", "start", "bits"}, options).status, 0);
  run_output back = run_program(CONVERT_BINARY, {"-I", "bit", "--frames", "7500", "-O", "text",
                                                 "bits", "back"}, options);
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_TRUE(read_file(dir.file("back")) == read_file(dir.file("start")));
  run_output padded = run_program(CONVERT_BINARY, {"-I", "bit", "--stats", "bits"}, options);
  EXPECT_EQ(padded.out.substr(0, padded.out.find('\n')), "frames: 7504");
}

// A binary form is not written to a terminal (a real one, made by script),
// text is, and a binary form into a named file is.
TEST(ConvertRun, BinaryFormsAreNotWrittenToATerminal) {
  temp_dir dir;
  write_file(dir.file("pat.txt"), kText);
  run_options options;
  options.cwd = dir.path;
  auto on_terminal = [&](const std::string& arguments) {
    return run_program("/usr/bin/script",
                       {"-qec", std::string(CONVERT_BINARY) + " " + arguments, "/dev/null"},
                       options);
  };
  // OUT left out or given as "-": standard output, the terminal.
  for (const char* form : {"byte", "word", "bit"}) {
    for (const char* out : {"", " -"}) {
      run_output got = on_terminal(std::string("-O ") + form + " pat.txt" + out);
      EXPECT_EQ(got.status, 255) << form << out;
      EXPECT_NE(got.out.find("refusing to write a binary pattern to a terminal"),
                std::string::npos)
          << form << out << ": " << got.out;
    }
  }
  write_file(dir.file("pat.byte"), kBytes);
  run_output text = on_terminal("-I byte -O text pat.byte");
  EXPECT_EQ(text.status, 0) << text.out;
  EXPECT_NE(text.out.find("0\r\n1\r\n1\r\n"), std::string::npos) << text.out;
  run_output named = on_terminal("-O bit pat.txt pat.bit");
  EXPECT_EQ(named.status, 0) << named.out;
  EXPECT_TRUE(read_file(dir.file("pat.bit")) == kBits);
}

// The form is told from the first two bytes, even when a pipe brings them
// one read at a time: a word's first byte alone looks like a byte pattern.
TEST(ConvertRun, FormFromAPipeThatBringsOneByteFirst) {
  run_options o;
  o.stdin_pipe = true;
  o.stdin_data = std::string("\x21\x6b\x20\x6b", 4);
  o.stdin_pause_after = 1;
  run_output got = run_program(CONVERT_BINARY, {"-O", "text"}, o);
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(got.out, "0\n1\n");
}

}  // namespace
