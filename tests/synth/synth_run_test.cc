// Runs the built jbmpattern-synth: its command line and refusals, its
// output, the same bytes for the same seed (pinned by their SHA-256), and
// --fifo keeping every packet behind the one sent before it.

#include <gtest/gtest.h>
#include <math.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "support/case_name.h"
#include "support/csv_reader.h"
#include "support/run_cases.h"
#include "support/test_files.h"

namespace {

const std::string kUsageStart =
    "usage: jbmpattern-synth [-n COUNT] [--seed N] [-o FILE] [-t MS] [LOSS] [DELAY] [--fifo]\n";

struct refusal {
  const char* name;
  std::vector<std::string> args;
  const char* reason;  // the first line on standard error
};

void PrintTo(const refusal& r, std::ostream* os) { *os << r.name; }

class SynthRefusal : public testing::TestWithParam<refusal> {};

TEST_P(SynthRefusal, SaysWhyWithTheUsageAnd255) {
  run_output got = run_program(SYNTH_BINARY, GetParam().args);
  EXPECT_EQ(got.status, kInvalid);
  EXPECT_EQ(got.out, "");
  EXPECT_EQ(got.err.substr(0, got.err.find('\n') + 1), std::string(GetParam().reason) + "\n");
  EXPECT_NE(got.err.find(kUsageStart), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SynthRefusal,
    testing::Values(
        refusal{"CountEmpty", {"-n", ""}, "bad -n: give a whole number of packets: "},
        refusal{"CountGarbage", {"-n", "ten"}, "bad -n: give a whole number of packets: ten"},
        refusal{"CountNegative", {"-n", "-5"}, "bad -n: give a whole number of packets: -5"},
        refusal{"CountFraction", {"-n", "1.5"}, "bad -n: give a whole number of packets: 1.5"},
        refusal{"SeedGarbage", {"--seed", "x"}, "bad --seed: give a whole number: x"},
        // Every number is decimal, and all of its argument.
        refusal{"SeedWithAnExponent", {"--seed", "1e3"}, "bad --seed: give a whole number: 1e3"},
        refusal{"SeedInHexadecimal", {"--seed", "0x10"}, "bad --seed: give a whole number: 0x10"},
        refusal{"SeedPast64Bits", {"--seed", "18446744073709551616"},
                "bad --seed: give a whole number: 18446744073709551616"},
        refusal{"CountWithAnExponent", {"-n", "1e3"}, "bad -n: give a whole number of packets: 1e3"},
        refusal{"IntervalInHexadecimal", {"-t", "0x14"},
                "bad -t: give the packet interval in ms, above 0: 0x14"},
        refusal{"BaseInfinite", {"--base", "inf"}, "bad --base: give the delay in ms, -1999 to 1999: inf"},
        refusal{"JitterNotANumber", {"--jitter", "nan"},
                "bad --jitter: give the jitter in ms, 0 to 100000: nan"},
        refusal{"LossWithTextAfter", {"--loss", "2%"}, "bad --loss: give a percent, 0 to 100: 2%"},
        refusal{"GilbertInHexadecimal", {"--gilbert", "0x1,25"},
                "bad --gilbert: give P,R[,1-H[,1-K]] in percent, 0 to 100: 0x1,25"},
        refusal{"IntervalZero", {"-t", "0"}, "bad -t: give the packet interval in ms, above 0: 0"},
        refusal{"LossAboveHundred", {"--loss", "101"}, "bad --loss: give a percent, 0 to 100: 101"},
        refusal{"LossEmpty", {"--loss", ""}, "bad --loss: give a percent, 0 to 100: "},
        refusal{"GilbertOneValue", {"--gilbert", "1"},
                "bad --gilbert: give P,R[,1-H[,1-K]] in percent, 0 to 100: 1"},
        refusal{"GilbertFiveValues", {"--gilbert", "1,2,3,4,5"},
                "bad --gilbert: give P,R[,1-H[,1-K]] in percent, 0 to 100: 1,2,3,4,5"},
        refusal{"GilbertEmptyValue", {"--gilbert", "1,,3"},
                "bad --gilbert: give P,R[,1-H[,1-K]] in percent, 0 to 100: 1,,3"},
        refusal{"MarkovAboveHundred", {"--markov", "120,10"},
                "bad --markov: give P13,P31[,P32,P23,P14] in percent, 0 to 100: 120,10"},
        refusal{"MarkovInconsistent", {"--markov", "60,10,0,100,50"},
                "bad --markov: P13 + P14 and P31 + P32 must not pass 100: 60,10,0,100,50"},
        refusal{"BurstAllLost", {"--burst", "100,4"},
                "bad --burst: give a loss below 100 % and a mean burst of 1 or more: 100,4"},
        refusal{"BurstShorterThanOne", {"--burst", "3,0.5"},
                "bad --burst: give a loss below 100 % and a mean burst of 1 or more: 3,0.5"},
        refusal{"BurstTooMuchLoss", {"--burst", "90,1"},
                "bad --burst: that loss needs longer bursts: 90,1"},
        refusal{"BaseTooLarge", {"--base", "2000"},
                "bad --base: give the delay in ms, -1999 to 1999: 2000"},
        refusal{"BaseTooSmall", {"--base", "-2000"},
                "bad --base: give the delay in ms, -1999 to 1999: -2000"},
        refusal{"JitterNegative", {"--jitter", "-1"},
                "bad --jitter: give the jitter in ms, 0 to 100000: -1"},
        refusal{"JitterTooLarge", {"--jitter", "100001"},
                "bad --jitter: give the jitter in ms, 0 to 100000: 100001"},
        refusal{"UnknownDistribution", {"--distribution", "gamma"},
                "bad --distribution: give uniform, normal, pareto or paretonormal: gamma"},
        refusal{"TwoLossModels", {"--loss", "1", "--gilbert", "1,25"},
                "give one loss model: --loss, --gilbert, --markov or --burst"},
        refusal{"Operand", {"profile.txt"}, "unexpected operand: profile.txt"},
        refusal{"CorrelationOfHundred", {"--correlation", "100"},
                "bad --correlation: give a percent above -100 and below 100: 100"},
        refusal{"SpikesRateAboveOne", {"--spikes", "2,10,0.5"},
                "bad --spikes: give RATE,HEIGHT,DECAY: a chance 0 to 1 a packet, ms up to 1999, "
                "a factor 0 to below 1: 2,10,0.5"},
        refusal{"SpikesTwoValues", {"--spikes", "0.1,10"},
                "bad --spikes: give RATE,HEIGHT,DECAY: a chance 0 to 1 a packet, ms up to 1999, "
                "a factor 0 to below 1: 0.1,10"},
        refusal{"SpikesDecayOfOne", {"--spikes", "0.1,10,1"},
                "bad --spikes: give RATE,HEIGHT,DECAY: a chance 0 to 1 a packet, ms up to 1999, "
                "a factor 0 to below 1: 0.1,10,1"},
        refusal{"TableMissing", {"--table", "/nonexistent.dist"},
                "unable to open /nonexistent.dist"},
        refusal{"UnknownOption", {"--jiter", "5"},
                "jbmpattern-synth: unrecognized option '--jiter'"},
        // Exact conditions.
        refusal{"ExactWithoutALoss", {"--exact"},
                "--exact names a loss: give --loss or --burst with it"},
        refusal{"ExactOfADrawnModel", {"--exact", "--gilbert", "1,25"},
                "--exact goes with --loss or --burst: --gilbert and --markov draw their losses, "
                "they name no count"},
        refusal{"GuardWithoutExact", {"--loss", "3", "--guard", "10"}, "--guard goes with --exact"},
        refusal{"GuardOfGarbage", {"--exact", "--loss", "3", "--guard", "1,x"},
                "bad --guard: give HEAD[,TAIL], whole numbers of packets: 1,x"},
        refusal{"GuardsPassThePackets", {"-n", "10", "--exact", "--loss", "3", "--guard", "6,5"},
                "bad --guard: 6 and 5 packets guarded pass the run's 10"},
        refusal{"BurstsDoNotFit", {"-n", "20", "--exact", "--burst", "60,1", "--guard", "2"},
                "--exact: 10 lost in 10 bursts need 19 packets, a received one between two "
                "bursts; the room is 16"},
        refusal{"AllLostOutsideExact", {"--burst", "100,4"},
                "bad --burst: give a loss below 100 % and a mean burst of 1 or more: 100,4"},
        refusal{"ItemsWithoutANumber", {"--items", "3", "-o", "item.txt"},
                "--items writes a file an item: give -o a name with one %d, for 1 to K"},
        refusal{"ItemsWithAnotherConversion", {"--items", "3", "-o", "item-%d-%s.txt"},
                "--items writes a file an item: give -o a name with one %d, for 1 to K"},
        refusal{"NoItems", {"--items", "0", "-o", "item-%d.txt"},
                "bad --items: give how many items, from 1: 0"}),
    case_name());

std::string sha256_of(const std::string& path) {
  run_output got = run_program("/usr/bin/sha256sum", {path});
  EXPECT_EQ(got.status, 0);
  return got.out.substr(0, 64);
}

// The same arguments and seed give the same bytes wherever they run; these
// digests pin them, so that a change of the generator, a distribution or a
// model shows.
TEST(SynthRun, SameSeedSameBytes) {
  struct pinned {
    std::vector<std::string> args;
    const char* digest;
  };
  const pinned kPinned[] = {
      {{"-n", "20000", "--loss", "2", "--jitter", "8"}, "32e8b2917d6cf277adcbc30787fbd611610a5fbc2e2fd0175923f0a3143a10c1"},
      {{"-n", "20000", "--seed", "7", "--gilbert", "1,25", "--jitter", "15", "--distribution",
        "paretonormal", "--fifo"},
       "0b340693f89326958dd441c777023811cb82c83749f8a941690f595893c821dd"},
      {{"-n", "20000", "--seed", "9", "--markov", "2,30,10,50,1", "--base", "40", "--jitter", "5",
        "--distribution", "uniform", "-t", "10"},
       "c7246168c727a537250822a7de4c353fe9a5e3e7fdbc89abed94d912df6b1164"},
      // Spikes draw from the delays' stream between the distribution's
      // draws, so these take their draws one by one, not in blocks.
      {{"-n", "20000", "--seed", "3", "--jitter", "6", "--spikes", "0.002,300,0.9"},
       "23dab33d518bd8976bd8c1e3155c1911a10ae8d0f98292949069ac030c33d152"},
      {{"-n", "20000", "--seed", "4", "--jitter", "6", "--correlation", "80", "--spikes",
        "0.002,300,0.9", "--distribution", "pareto"},
       "ed9edf2596ed32bbc720ead7c853544f33d48e6b8abe65a3e46aa61e19a9f539"},
      {{"-n", "20000", "--seed", "5", "--base", "30", "--jitter", "8192", "--table", "T"},
       "dbf65568fedefd79ebe65fe02cd2fd951ea1c36f9dcff64bcce45b805d346026"},
      {{"-n", "20000", "--seed", "6", "--base", "30", "--jitter", "8192", "--table", "T",
        "--correlation", "60", "--spikes", "0.001,200,0.8"},
       "5cc36ed267e2149a9d900b370783bb0b5ef52193f366371fe632442046574009"},
  };
  temp_dir dir;
  write_file(dir.file("T"), "# a table\n0 3 5 8 13 21 34 55\n");
  run_options in_dir;
  in_dir.cwd = dir.path;
  for (const pinned& p : kPinned) {
    std::vector<std::string> args = p.args;
    args.insert(args.end(), {"-o", dir.file("a.txt")});
    ASSERT_EQ(run_program(SYNTH_BINARY, args, in_dir).status, 0);
    args.back() = dir.file("b.txt");
    ASSERT_EQ(run_program(SYNTH_BINARY, args, in_dir).status, 0);
    EXPECT_TRUE(read_file(dir.file("a.txt")) == read_file(dir.file("b.txt")));
    EXPECT_EQ(sha256_of(dir.file("a.txt")), p.digest);
  }
}

TEST(SynthRun, OutputAndDefaults) {
  run_output got = run_program(SYNTH_BINARY, {"--loss", "10"});
  ASSERT_EQ(got.status, 0) << got.err;
  size_t lines = 0, lost = 0;
  for (size_t at = 0; at < got.out.size(); at = got.out.find('\n', at) + 1) {
    ++lines;
    if (got.out.compare(at, 3, "-1\n") == 0) ++lost;
    else EXPECT_EQ(atoi(got.out.c_str() + at), 20);  // no jitter: the base
  }
  EXPECT_EQ(lines, 7500u);
  EXPECT_GT(lost, 0u);
  EXPECT_EQ(got.err, "");
}

TEST(SynthRun, ClampedDelaysAreCounted) {
  run_output got = run_program(SYNTH_BINARY, {"-n", "1000", "--base", "0", "--jitter", "50"});
  ASSERT_EQ(got.status, 0);
  EXPECT_NE(got.err.find(" delays clamped to 0..1999 ms\n"), std::string::npos) << got.err;
}

TEST(SynthRun, FifoNeverOvertakes) {
  run_output got = run_program(SYNTH_BINARY, {"-n", "50000", "--loss", "5", "--jitter", "60",
                                              "--base", "300", "-t", "20", "--fifo"});
  ASSERT_EQ(got.status, 0);
  long index = 0, last_index = -1, last_delay = 0, behind = 0;
  for (size_t at = 0; at < got.out.size(); at = got.out.find('\n', at) + 1, ++index) {
    long d = atol(got.out.c_str() + at);
    if (d < 0) continue;
    if (last_index >= 0) {
      EXPECT_GE(d, last_delay - 20 * (index - last_index)) << "packet " << index;
      behind += d == last_delay - 20 * (index - last_index);
    }
    last_index = index;
    last_delay = d;
  }
  EXPECT_GT(behind, 0) << "--fifo never had to hold a packet back";
}

// A table of three values: each delay is one of base - jitter, base and
// base + jitter, each a third of the time (four standard deviations of a
// binomial share).
TEST(SynthRun, DistributionTable) {
  temp_dir dir;
  write_file(dir.file("t.dist"), "# three\n-8192 0\n\t8192 # up\n");
  run_output got = run_program(SYNTH_BINARY, {"-n", "30000", "--jitter", "10", "--table",
                                              dir.file("t.dist")});
  ASSERT_EQ(got.status, 0) << got.err;
  size_t counts[3] = {};
  for (size_t at = 0; at < got.out.size(); at = got.out.find('\n', at) + 1) {
    int d = atoi(got.out.c_str() + at);
    ASSERT_TRUE(d == 10 || d == 20 || d == 30) << d;
    ++counts[(d - 10) / 10];
  }
  for (size_t c : counts) EXPECT_NEAR(double(c), 10000, 4 * sqrt(30000 * (1 / 3.0) * (2 / 3.0)));
}

struct bad_table {
  const char* name;
  std::string content;
  std::string message;  ///< the first line of standard error, PATH for the table's
};

TEST(SynthRun, BadTables) {
  std::string too_many;
  for (int i = 0; i < 16385; ++i) too_many += "1\n";
  // Past the first MiB, with the bad value in the tail.
  std::string long_with_comments;
  for (int i = 0; i < 16000; ++i) long_with_comments += "# " + std::string(80, 'x') + "\n1\n";
  const bad_table kTables[] = {
      {"Empty", "# nothing\n", "bad --table: no values in PATH"},
      {"Garbage", "1 2 x3\n", "bad --table: not a whole number in line 1 of PATH: x3"},
      {"GarbageOnALaterLine", "1\n2\n# 3\n4.5\n", "bad --table: not a whole number in line 4 of PATH: 4.5"},
      {"Hexadecimal", "0x10\n", "bad --table: not a whole number in line 1 of PATH: 0x10"},
      {"PastThirtyTwoBits", "2147483648\n", "bad --table: not a whole number in line 1 of PATH: 2147483648"},
      {"TooMany", too_many, "bad --table: more than 16384 values in PATH (line 16385)"},
      {"BadValueBeyondTheFirstMegabyte", long_with_comments + "7z\n",
       "bad --table: not a whole number in line 32001 of PATH: 7z"},
  };
  for (const bad_table& t : kTables) {
    temp_dir dir;
    write_file(dir.file("t.dist"), t.content);
    run_output got = run_program(SYNTH_BINARY, {"--table", dir.file("t.dist")});
    EXPECT_EQ(got.status, kInvalid) << t.name;
    std::string message = t.message;
    message.replace(message.find("PATH"), 4, dir.file("t.dist"));
    EXPECT_EQ(got.err.substr(0, got.err.find('\n')), message) << t.name;
  }
}

// A table is read to its end, whatever its length and however its lines
// fall on the reads: the tail of a table longer than a MiB counts.
TEST(SynthRun, LongTablesAreReadWhole) {
  temp_dir dir;
  std::string table;
  for (int i = 0; i < 16384; ++i)
    table += "# value " + std::to_string(i) + std::string(60, '.') + "\n" +
             std::to_string(i < 16383 ? 0 : 900 * 8192) + "\n";
  ASSERT_GT(table.size(), 1u << 20);
  write_file(dir.file("t.dist"), table);
  // With a jitter of 1 and base 0, a draw of the last value is 900 ms.
  run_output got = run_program(SYNTH_BINARY, {"-n", "200000", "--base", "0", "--jitter", "1",
                                              "--table", dir.file("t.dist")});
  ASSERT_EQ(got.status, 0) << got.err;
  EXPECT_NE(got.out.find("\n900\n"), std::string::npos);
}

TEST(SynthRun, SpikesAddTheirHeightAndDecay) {
  // A spike at every packet: every delay is the base and the full height.
  run_output got = run_program(SYNTH_BINARY, {"-n", "50", "--spikes", "1,300,0.5"});
  ASSERT_EQ(got.status, 0);
  for (size_t at = 0; at < got.out.size(); at = got.out.find('\n', at) + 1)
    EXPECT_EQ(atoi(got.out.c_str() + at), 320);
  // Rare spikes: each halves a packet: 300, 150, 75, 37.5 ... over the base
  // of 20, rounded half up.
  got = run_program(SYNTH_BINARY, {"-n", "20000", "--spikes", "0.001,300,0.5"});
  ASSERT_EQ(got.status, 0);
  EXPECT_NE(got.out.find("\n320\n170\n95\n58\n39\n29\n"), std::string::npos);
}

TEST(SynthRun, OutputIsStandardOutputIsRefused) {
  temp_dir dir;
  run_options options;
  options.cwd = dir.path;
  options.stdout_file = dir.file("p.txt");
  run_output got = run_program(SYNTH_BINARY, {"-o", "p.txt"}, options);
  EXPECT_EQ(got.status, kFailed);
  EXPECT_EQ(got.err, "unable to open p.txt: it is standard output\n");
}

// A leading zero is still decimal; the seed is read as the 64-bit number
// it is, not through a double (2^53 and 2^53 + 1 are two seeds).
TEST(SynthRun, NumbersAreDecimalAndWhole) {
  auto profile = [](std::vector<std::string> args) {
    run_output got = run_program(SYNTH_BINARY, args);
    EXPECT_EQ(got.status, 0) << got.err;
    return got.out;
  };
  EXPECT_EQ(profile({"-n", "3", "--base", "010"}), "10\n10\n10\n");
  EXPECT_EQ(profile({"-n", "100", "--seed", "010", "--jitter", "5"}),
            profile({"-n", "100", "--seed", "10", "--jitter", "5"}));
  EXPECT_NE(profile({"-n", "100", "--seed", "9007199254740993", "--jitter", "5"}),
            profile({"-n", "100", "--seed", "9007199254740992", "--jitter", "5"}));
  EXPECT_NE(profile({"-n", "100", "--seed", "18446744073709551615", "--jitter", "5"}),
            profile({"-n", "100", "--seed", "18446744073709551614", "--jitter", "5"}));
}

std::vector<int> delays_of(const std::string& profile) {
  std::vector<int> delays;
  for (size_t at = 0; at < profile.size(); at = profile.find('\n', at) + 1)
    delays.push_back(atoi(profile.c_str() + at));
  return delays;
}

// The two-sample Kolmogorov-Smirnov distance of two samples of whole ms.
double ks_distance(std::vector<int> a, std::vector<int> b) {
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  double worst = 0;
  for (size_t i = 0, j = 0; i < a.size() || j < b.size();) {
    int v = j == b.size() || (i < a.size() && a[i] <= b[j]) ? a[i] : b[j];
    while (i < a.size() && a[i] == v) ++i;
    while (j < b.size() && b[j] == v) ++j;
    worst = std::max(worst, fabs(double(i) / double(a.size()) - double(j) / double(b.size())));
  }
  return worst;
}

// Correlated paretonormal delays keep the distribution of uncorrelated
// ones: the normal and the Pareto part each come from a process of their
// own.  Bound: the two-sample test at a false-alarm rate of 1e-4,
// sqrt(ln(2 / 1e-4) / 2) sqrt(2 / n), widened by sqrt((1 + rho) / (1 - rho))
// for the fewer independent draws a correlated sample holds.
TEST(SynthRun, CorrelatedParetonormalKeepsItsDistribution) {
  constexpr int kPackets = 200000;
  const double rho = 0.5;
  std::vector<std::string> args = {"-n", std::to_string(kPackets), "--base", "500", "--jitter",
                                   "10", "--distribution", "paretonormal"};
  run_output plain = run_program(SYNTH_BINARY, args);
  args.insert(args.end(), {"--correlation", "50", "--seed", "4"});
  run_output correlated = run_program(SYNTH_BINARY, args);
  ASSERT_EQ(plain.status, 0);
  ASSERT_EQ(correlated.status, 0);
  double bound = sqrt(log(2 / 1e-4) / 2) * sqrt(2.0 / kPackets) * sqrt((1 + rho) / (1 - rho));
  EXPECT_LT(ks_distance(delays_of(plain.out), delays_of(correlated.out)), bound);
}

// A table's draws are correlated too.  A table of equal steps is a uniform
// distribution, whose correlation through the Gaussian process is
// (6 / pi) asin(rho / 2); the lag-1 estimate's standard deviation is about
// sqrt((1 - r^2) / n).
TEST(SynthRun, TableDrawsAreCorrelated) {
  temp_dir dir;
  std::string table;
  for (int i = 0; i < 1000; ++i) table += std::to_string(i * 8192 / 10) + "\n";  // 0 to 99.9 ms
  write_file(dir.file("t.dist"), table);
  constexpr int kPackets = 100000;
  run_output got = run_program(SYNTH_BINARY, {"-n", std::to_string(kPackets), "--base", "0",
                                              "--jitter", "1", "--table", dir.file("t.dist"),
                                              "--correlation", "80"});
  ASSERT_EQ(got.status, 0) << got.err;
  std::vector<int> d = delays_of(got.out);
  double mean = 0;
  for (int v : d) mean += v;
  mean /= double(d.size());
  double lagged = 0, squares = 0;
  for (size_t i = 0; i < d.size(); ++i) {
    squares += (d[i] - mean) * (d[i] - mean);
    if (i > 0) lagged += (d[i] - mean) * (d[i - 1] - mean);
  }
  double expected = 6 / M_PI * asin(0.4);
  EXPECT_NEAR(lagged / squares, expected, 4 * sqrt((1 - expected * expected) / kPackets) + 0.005);
}

// The files of a run, as the bad-input tables pin them: the table is
// prof.txt, the output pat.txt.
const run_case kSynthFileCases[] = {
    {"OutputIsTheTable", "0 8192\n", {"--table", "prof.txt", "-o", "prof.txt"}, kFailed, "",
     "unable to open prof.txt: it is the input file\n", std::nullopt},
    {"OutputIsAHardLinkToTheTable", "0 8192\n", {"--table", "prof.txt", "-o", "pat.txt"}, kFailed,
     "", "unable to open pat.txt: it is the input file\n", "0 8192\n",
     [](const temp_dir& d, run_options&) {
       ASSERT_EQ(link(d.file("prof.txt").c_str(), d.file("pat.txt").c_str()), 0);
     }},
    {"StandardOutputAppendsToTheTable", "0 8192\n", {"-n", "2", "--table", "prof.txt"}, kFailed,
     "", "unable to write standard output: it is the input file\n", std::nullopt,
     [](const temp_dir& d, run_options& o) {
       o.stdout_file = d.file("prof.txt");
       o.stdout_append = true;
     }},
    {"OutputIsStandardError", "", {"-n", "2", "-o", "pat.txt"}, kFailed, "",
     "unable to open pat.txt: it is standard error\n",
     "unable to open pat.txt: it is standard error\n",
     [](const temp_dir& d, run_options& o) { o.stderr_file = d.file("pat.txt"); }},
    {"TerminatedWhileWriting", "", {"-n", "1000000", "-o", "pat.txt"}, 128 + SIGTERM, "",
     "interrupted: pat.txt emptied\n", "", signal_after("pat.txt", 300000, SIGTERM)},
    {"FileSizeLimitReached", "", {"-n", "1000000", "-o", "pat.txt"}, kFailed, "",
     "unable to write pat.txt\n", "",
     [](const temp_dir&, run_options& o) { o.file_size_limit = 100000; }},
};

// Exact conditions, item by item: the counts the manifest gives are the
// files', the delays those of the run without a loss model, and item k the
// same bytes however many are made.
std::vector<int> values_of(const std::string& text) {
  std::vector<int> v;
  for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) v.push_back(atoi(text.c_str() + at));
  return v;
}

TEST(SynthExact, ItemsAndTheirManifest) {
  temp_dir dir;
  run_options o;
  o.cwd = dir.path;
  const std::vector<std::string> condition = {"-n", "400", "--exact", "--burst", "6,2", "--guard",
                                              "20,10", "--base", "40", "--jitter", "8",
                                              "--seed", "11"};
  std::vector<std::string> five = condition, fifty = condition;
  five.insert(five.end(), {"--items", "5", "-o", "five-%d.txt"});
  fifty.insert(fifty.end(), {"--items", "50", "-o", "fifty-%d.txt"});
  run_output a = run_program(SYNTH_BINARY, five, o), b = run_program(SYNTH_BINARY, fifty, o);
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(csv_sections_problem(a.out), "");
  std::vector<csv_row> rows = csv_rows(a.out);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0], (csv_row{"file", "seed", "packets", "lost", "bursts", "mean_burst",
                              "longest_burst", "burst_r", "first_lost", "last_lost"}));
  std::set<std::string> shapes;
  for (int k = 1; k <= 5; ++k) {
    std::string name = "five-" + std::to_string(k) + ".txt";
    std::string item = read_file(dir.file(name));
    EXPECT_TRUE(item == read_file(dir.file("fifty-" + std::to_string(k) + ".txt"))) << k;
    const csv_row& r = rows[size_t(k)];
    EXPECT_EQ(r[0], name);
    std::vector<int> v = values_of(item);
    ASSERT_EQ(v.size(), 400u);
    int lost = 0, bursts = 0, longest = 0, run = 0, first = 0, last = 0;
    std::string shape;
    for (size_t i = 0; i < v.size(); ++i) {
      bool l = v[i] == -1;
      shape += l ? '1' : '0';
      if (l) {
        ++lost;
        if (i == 0 || v[i - 1] != -1) ++bursts, run = 0;
        longest = std::max(longest, ++run);
        if (!first) first = int(i) + 1;
        last = int(i) + 1;
        EXPECT_GE(i, 20u);
        EXPECT_LT(i, 390u);
      }
    }
    shapes.insert(shape);
    // 6 % of the 370 between the guards (22.2) is 22, in 11 bursts.
    EXPECT_EQ(lost, 22);
    EXPECT_EQ(bursts, 11);
    EXPECT_EQ(r[2], "400");
    EXPECT_EQ(r[3], std::to_string(lost));
    EXPECT_EQ(r[4], std::to_string(bursts));
    EXPECT_EQ(r[5], "2.000");
    EXPECT_EQ(r[6], std::to_string(longest));
    EXPECT_EQ(r[8], std::to_string(first));
    EXPECT_EQ(r[9], std::to_string(last));
    // The item is the run of its seed alone, and its delays those of the
    // run without a loss model.
    std::vector<std::string> alone = {"-n", "400", "--exact", "--burst", "6,2", "--guard", "20,10",
                                      "--base", "40", "--jitter", "8", "--seed", r[1]};
    EXPECT_TRUE(run_program(SYNTH_BINARY, alone).out == item) << k;
    std::vector<int> no_loss = values_of(run_program(SYNTH_BINARY, {"-n", "400", "--base", "40",
                                                                    "--jitter", "8", "--seed",
                                                                    r[1]}).out);
    for (size_t i = 0; i < v.size(); ++i) {
      if (v[i] != -1) {
        ASSERT_EQ(v[i], no_loss[i]) << k << " at " << i;
      }
    }
  }
  EXPECT_EQ(shapes.size(), 5u);
}

// Items are made many at a time on the cores, in batches of a few MiB, and
// a large item alone: every item, wherever it falls among the batches, is
// the run of its seed alone, and the manifest's rows come in item order.
TEST(SynthExact, ItemsInBatchesAndAloneAreTheRunsOfTheirSeeds) {
  struct items_case {
    const char* name;
    const char* packets;
    int items;
    std::vector<int> checked;  // item numbers compared with their runs alone
  } const cases[] = {
      // 15 KB items: well over a hundred a batch, so 400 cross two or three.
      {"SmallItemsAcrossBatches",
       "3000",
       400,
       {1, 2, 139, 140, 141, 208, 209, 210, 278, 279, 399, 400}},
      // Over 64 KiB an item: made and written one at a time.
      {"LargeItems", "20000", 3, {1, 2, 3}},
  };
  for (const items_case& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    run_options o;
    o.cwd = dir.path;
    const std::vector<std::string> condition = {"-n", c.packets, "--exact", "--burst", "5,3",
                                                "--jitter", "12", "--seed", "7"};
    std::vector<std::string> args = condition;
    args.insert(args.end(), {"--items", std::to_string(c.items), "-o", "it-%d.txt"});
    run_output got = run_program(SYNTH_BINARY, args, o);
    ASSERT_EQ(got.status, 0) << got.err;
    std::vector<csv_row> rows = csv_rows(got.out);
    ASSERT_EQ(rows.size(), size_t(c.items) + 1);
    for (int k = 1; k <= c.items; ++k)
      ASSERT_EQ(rows[size_t(k)][0], "it-" + std::to_string(k) + ".txt");
    for (int k : c.checked) {
      std::vector<std::string> alone = condition;
      alone.back() = rows[size_t(k)][1];
      run_output one = run_program(SYNTH_BINARY, alone);
      std::string name = "it-" + std::to_string(k) + ".txt";
      EXPECT_TRUE(one.out == read_file(dir.file(name))) << "item " << k;
      EXPECT_EQ(std::to_string(std::count(one.out.begin(), one.out.end(), '-')), rows[size_t(k)][3])
          << "item " << k;
    }
  }
}

// The threads that make items allocate nothing, so a process whose
// threads can get no memory still makes every item, the same bytes.
TEST(SynthExact, ItemsWhereThreadsGetNoMemory) {
  temp_dir dir;
  run_options o;
  o.cwd = dir.path;
  const std::vector<std::string> args = {"-n", "400", "--exact", "--loss", "3", "--items", "700",
                                         "-o", "it-%d.txt"};
  run_output plain = run_program(SYNTH_BINARY, args, o);
  ASSERT_EQ(plain.status, 0) << plain.err;
  std::string last = read_file(dir.file("it-700.txt"));
  inject_fault(o, "FAULT_ALLOC_ON_THREADS", "1");
  run_output starved = run_program(SYNTH_BINARY, args, o);
  EXPECT_EQ(starved.status, 0) << starved.err;
  EXPECT_EQ(starved.out, plain.out);
  EXPECT_TRUE(read_file(dir.file("it-700.txt")) == last);
}

// Items over the files of an earlier run are written in place, each the
// same bytes as in a fresh folder; one killed while it is written starts
// with NULs, so nothing in it passes for a profile.
TEST(SynthExact, ItemsOverOldFilesInPlace) {
  const std::vector<std::string> args = {"-n", "3000", "--exact", "--loss", "2", "--jitter", "9",
                                         "--items", "3", "-o", "it-%d.txt"};
  temp_dir fresh, over;
  run_options o;
  o.cwd = fresh.path;
  ASSERT_EQ(run_program(SYNTH_BINARY, args, o).status, 0);
  write_file(over.file("it-1.txt"), "1\n");
  write_file(over.file("it-2.txt"), std::string(40000, '7'));
  write_file(over.file("it-3.txt"), read_file(fresh.file("it-1.txt")));
  o.cwd = over.path;
  ASSERT_EQ(run_program(SYNTH_BINARY, args, o).status, 0);
  for (const char* name : {"it-1.txt", "it-2.txt", "it-3.txt"})
    EXPECT_TRUE(read_file(over.file(name)) == read_file(fresh.file(name))) << name;

  write_file(over.file("it-2.txt"), std::string(40000, '7'));
  signal_after("it-2.txt", 4096 + 100, SIGKILL)(over, o);
  EXPECT_EQ(run_program(SYNTH_BINARY, args, o).status, 128 + SIGKILL);
  std::string left = read_file(over.file("it-2.txt"));
  ASSERT_GE(left.size(), 4096u);
  EXPECT_EQ(left.substr(0, 4096), std::string(4096, '\0'));
}

// The clamps of every item are counted once, as the runs of their seeds
// alone count them.
TEST(SynthExact, ClampsOfTheItemsAddUp) {
  temp_dir dir;
  run_options o;
  o.cwd = dir.path;
  run_output items = run_program(SYNTH_BINARY, {"-n", "300", "--base", "0", "--jitter", "30",
                                                "--items", "4", "-o", "i-%d.txt"},
                                 o);
  ASSERT_EQ(items.status, 0) << items.err;
  long alone = 0;
  std::vector<csv_row> rows = csv_rows(items.out);
  for (size_t k = 1; k < rows.size(); ++k) {
    run_output one = run_program(SYNTH_BINARY, {"-n", "300", "--base", "0", "--jitter", "30",
                                                "--seed", rows[k][1]});
    alone += atol(one.err.c_str());
  }
  EXPECT_GT(alone, 0);
  EXPECT_EQ(items.err, std::to_string(alone) + " delays clamped to 0..1999 ms\n");
}

// Items written before a run fails, or is stopped, are emptied with the one
// it was writing.
TEST(SynthExact, FailedItemsLeaveNoneWhole) {
  temp_dir dir;
  run_options o;
  o.cwd = dir.path;
  ASSERT_EQ(mkdir(dir.file("item-3.txt").c_str(), 0700), 0);  // no file can be written there
  run_output failed = run_program(SYNTH_BINARY, {"--exact", "--loss", "3", "--items", "5", "-o",
                                                 "item-%d.txt"},
                                  o);
  EXPECT_EQ(failed.status, kFailed);
  EXPECT_EQ(failed.err, "unable to open item-3.txt\n");
  EXPECT_EQ(read_file(dir.file("item-1.txt")), "");
  EXPECT_EQ(read_file(dir.file("item-2.txt")), "");
  EXPECT_FALSE(file_exists(dir.file("item-4.txt")));

  run_options stopped = o;
  signal_after("more-2.txt", 100, SIGTERM)(dir, stopped);
  run_output got = run_program(SYNTH_BINARY, {"-n", "2000", "--exact", "--loss", "3", "--items",
                                              "5", "-o", "more-%d.txt"},
                               stopped);
  EXPECT_EQ(got.status, 128 + SIGTERM);
  EXPECT_EQ(got.err, "interrupted: more-2.txt emptied\ninterrupted: more-1.txt emptied\n");
  EXPECT_EQ(read_file(dir.file("more-1.txt")), "");
  EXPECT_EQ(read_file(dir.file("more-2.txt")), "");
}

// The same condition at another rate keeps the delays: only which packets
// are lost changes.
TEST(SynthExact, DelaysTheSameAtEveryRate) {
  std::vector<int> low = values_of(run_program(SYNTH_BINARY, {"-n", "3000", "--exact", "--loss",
                                                              "1", "--jitter", "10", "--fifo",
                                                              "--spikes", "0.01,200,0.9"}).out);
  std::vector<int> high = values_of(run_program(SYNTH_BINARY, {"-n", "3000", "--exact", "--burst",
                                                               "20,4", "--jitter", "10", "--fifo",
                                                               "--spikes", "0.01,200,0.9"}).out);
  ASSERT_EQ(low.size(), high.size());
  int both = 0;
  for (size_t i = 0; i < low.size(); ++i) {
    if (low[i] == -1 || high[i] == -1) continue;
    ++both;
    ASSERT_EQ(low[i], high[i]) << i;
  }
  EXPECT_GT(both, 2300);
}

class SynthFiles : public testing::TestWithParam<run_case> {};

TEST_P(SynthFiles, AreReportedAndLoseNothing) { expect_run(GetParam(), SYNTH_BINARY); }

INSTANTIATE_TEST_SUITE_P(Cases, SynthFiles, testing::ValuesIn(kSynthFileCases),
                         case_name());

}  // namespace
