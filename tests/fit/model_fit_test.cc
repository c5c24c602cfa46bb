// jbmpattern-stats --model on profiles that jbmpattern-synth makes from
// known loss models, 1,000,000 packets each: the fit chooses the model the
// profile came from and recovers its parameters within four standard
// deviations of the estimates, worked out from the model itself.

#include "fit/model_fit.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/csv_reader.h"
#include "support/run_cases.h"
#include "support/test_files.h"

namespace {

constexpr double kPackets = 1000000;

// The row of `section` ("gilbert," ...) in the model's output, read as CSV.
std::vector<std::string> line_of(const std::string& text, const std::string& start) {
  csv_row row = csv_row_of(text, start.substr(0, start.size() - 1));
  EXPECT_FALSE(row.empty()) << start;
  return row;
}

// The numbers of a jbmpattern-synth option as the model's row gives it
// ("--gilbert 2,25.1").
std::vector<double> option_numbers(const std::string& option) {
  std::vector<double> numbers;
  for (size_t at = option.find(' '); at != std::string::npos; at = option.find(',', at))
    numbers.push_back(atof(option.c_str() + ++at));
  return numbers;
}

// The suggested command, without its program's name.
std::string synth_command(const std::string& out) {
  std::string command = line_of(out, "synth,").at(1);
  EXPECT_EQ(command.rfind("jbmpattern-synth ", 0), 0u) << command;
  return command.substr(17);
}

std::string model_of(const std::vector<std::string>& synth_args) {
  temp_dir dir;
  std::vector<std::string> args = synth_args;
  args.insert(args.end(), {"-n", "1000000", "-o", dir.file("prof.txt")});
  EXPECT_EQ(run_program(SYNTH_BINARY, args).status, 0);
  run_output got = run_program(STATS_BINARY, {"--model", "-i", dir.file("prof.txt"), "-L", "1000000"});
  EXPECT_EQ(got.status, 0) << got.err;
  return "\n" + got.out;
}

// The spread of the loss rate of a two-state channel over n packets: as
// for independent draws, times (1 + l) / (1 - l), l = 1 - p - r, which
// bounds the chain's share from above.
double rate_sd(double a, double p, double r) {
  double l = 1 - p - r;
  return sqrt(a * (1 - a) / kPackets * (1 + l) / (1 - l));
}

TEST(ModelFit, IndependentLoss) {
  std::string out = model_of({"--loss", "3"});
  std::vector<std::string> fit = line_of(out, "independent,");
  double p = atof(fit[1].c_str() + 7) / 100;  // "--loss X"
  EXPECT_NEAR(p, 0.03, 4 * sqrt(0.03 * 0.97 / kPackets));
  EXPECT_EQ(synth_command(out).rfind("-n 1000000 --loss ", 0), 0u) << out;
}

TEST(ModelFit, SimpleGilbert) {
  const double p = 0.02, r = 0.25, pi = p / (p + r);
  std::string out = model_of({"--gilbert", "2,25"});
  std::vector<std::string> fit = line_of(out, "gilbert,");
  std::vector<double> numbers = option_numbers(fit[1]);
  ASSERT_EQ(numbers.size(), 2u) << fit[1];
  double got_p = numbers[0] / 100, got_r = numbers[1] / 100;
  // R = 1 / the mean of about n pi r geometric bursts; P = pi R / (1 - pi).
  double bursts = kPackets * pi * r;
  double sd_r = r * sqrt((1 - r) / bursts), sd_pi = rate_sd(pi, p, r);
  double sd_p = r / ((1 - pi) * (1 - pi)) * sd_pi + pi / (1 - pi) * sd_r;
  EXPECT_NEAR(got_r, r, 4 * sd_r);
  EXPECT_NEAR(got_p, p, 4 * sd_p);
  // The simple model, as fitted, regenerates it.
  EXPECT_EQ(synth_command(out).rfind("-n 1000000 " + fit[1] + " --base", 0), 0u) << out;
}

TEST(ModelFit, GilbertElliott) {
  const double p = 0.02, r = 0.25, q = 0.7, pi = p / (p + r), s = 1 - r;
  std::string out = model_of({"--gilbert", "2,25,70"});
  std::vector<std::string> fit = line_of(out, "gilbert_elliott,");
  std::vector<double> numbers = option_numbers(fit[1]);
  ASSERT_EQ(numbers.size(), 3u) << fit[1];
  double got[3] = {numbers[0] / 100, numbers[1] / 100, numbers[2] / 100};
  // The three chances the estimates come from, their spreads, and how the
  // estimates move with them (central differences of the estimator).
  double a = pi * q, b = s * q;
  double d = (s * (1 - q) * s * q + r * p * q) / (s * (1 - q) + r);
  double spread[3] = {rate_sd(a, p, r), sqrt(b * (1 - b) / (kPackets * a)),
                      sqrt(d * (1 - d) / (kPackets * a * (1 - b)))};
  double at[3] = {a, b, d};
  double sd[3] = {0, 0, 0};
  for (int k = 0; k < 3; ++k) {
    double up[3] = {a, b, d}, down[3] = {a, b, d};
    double h = 1e-4 * at[k];
    up[k] += h;
    down[k] -= h;
    loss_fit fu = gilbert_elliott_from(up[0], up[1], up[2]);
    loss_fit fd = gilbert_elliott_from(down[0], down[1], down[2]);
    ASSERT_TRUE(fu.valid && fd.valid);
    double du[3] = {fu.p, fu.r, fu.loss_bad}, dd[3] = {fd.p, fd.r, fd.loss_bad};
    for (int j = 0; j < 3; ++j) sd[j] += fabs((du[j] - dd[j]) / (2 * h)) * spread[k];
  }
  EXPECT_NEAR(got[0], p, 4 * sd[0]);
  EXPECT_NEAR(got[1], r, 4 * sd[1]);
  EXPECT_NEAR(got[2], q, 4 * sd[2]);
  // It reproduces the gaps, which the simple model cannot.
  // Fields: model, parameters, mean burst, burst distance, gap distance.
  EXPECT_LT(atof(line_of(out, "gilbert_elliott,")[4].c_str()),
            atof(line_of(out, "gilbert,")[4].c_str()));
  EXPECT_EQ(synth_command(out).rfind("-n 1000000 " + fit[1] + " --base", 0), 0u) << out;
}

// The counts of bursts of 1, 2, 3 and 4 or more in the model's output.
std::vector<double> burst_classes(const std::string& out) {
  std::vector<double> classes(4, 0);
  size_t at = out.find("\nburst_length,count\n");
  EXPECT_NE(at, std::string::npos);
  for (at = out.find('\n', at + 1) + 1; at < out.size() && out[at] != '\n';
       at = out.find('\n', at) + 1) {
    long length = atol(out.c_str() + at);
    double count = atof(out.c_str() + out.find(',', at) + 1);
    classes[length < 4 ? size_t(length - 1) : 3] += count;
  }
  return classes;
}

// A profile of the sample's generator (a channel that also loses in its
// good state), fitted and synthesized again, has the same burst lengths:
// the two counts pass a two-sample chi-square test at a false-alarm rate
// of 1e-4 (3 degrees of freedom: 21.11).
TEST(ModelFit, SampleGeneratorFittedAndSynthesizedAgain) {
  temp_dir dir;
  run_output made = run_program(MAKE_PROFILE_BINARY, {"-n", "1000000"});
  write_file(dir.file("measured.txt"), made.out);
  run_output fitted = run_program(STATS_BINARY, {"--model", "-i", dir.file("measured.txt"),
                                                 "-L", "1000000"});
  ASSERT_EQ(fitted.status, 0);
  std::string args_text = synth_command(fitted.out);
  EXPECT_NE(args_text.find("--gilbert "), std::string::npos) << args_text;
  std::vector<std::string> args;
  for (size_t from = 0; from < args_text.size();) {
    size_t space = args_text.find(' ', from);
    if (space == std::string::npos) space = args_text.size();
    args.push_back(args_text.substr(from, space - from));
    from = space + 1;
  }
  args.insert(args.end(), {"--seed", "5", "-o", dir.file("again.txt")});
  ASSERT_EQ(run_program(SYNTH_BINARY, args).status, 0);
  run_output again = run_program(STATS_BINARY, {"--model", "-i", dir.file("again.txt"), "-L",
                                                "1000000"});
  ASSERT_EQ(again.status, 0);
  std::vector<double> x = burst_classes("\n" + fitted.out), y = burst_classes("\n" + again.out);
  double nx = 0, ny = 0;
  for (size_t i = 0; i < 4; ++i) nx += x[i], ny += y[i];
  double chi2 = 0;
  for (size_t i = 0; i < 4; ++i) {
    double pooled = (x[i] + y[i]) / (nx + ny);
    chi2 += (x[i] - nx * pooled) * (x[i] - nx * pooled) / (nx * pooled) +
            (y[i] - ny * pooled) * (y[i] - ny * pooled) / (ny * pooled);
  }
  EXPECT_LT(chi2, 21.11) << args_text;
}

TEST(ModelFit, DelaysAndLateLoss) {
  temp_dir dir;
  ASSERT_EQ(run_program(SYNTH_BINARY, {"-n", "200000", "--base", "60", "--jitter", "10",
                                       "--correlation", "80", "-o", dir.file("p.txt")})
                .status,
            0);
  run_output got = run_program(STATS_BINARY, {"--model", "-d", "70", "-i", dir.file("p.txt"),
                                              "-L", "200000"});
  ASSERT_EQ(got.status, 0) << got.err;
  std::string out = "\n" + got.out;
  // Rounded to whole ms: the mean stays, the variance gains 1/12.  A
  // correlation of 0.8 shrinks the draws' information by (1 - 0.8) / (1 + 0.8).
  double effective = 200000 * 0.2 / 1.8;
  EXPECT_NEAR(atof(line_of(out, "delay_mean_ms,")[1].c_str()), 60, 4 * 10 / sqrt(effective));
  EXPECT_NEAR(atof(line_of(out, "delay_sd_ms,")[1].c_str()), sqrt(100 + 1.0 / 12),
              4 * 10 * sqrt(2 / (4 * effective)));
  // Rounding adds 1/12 of noise to a variance of 100, shrinking the
  // correlation to 0.8 x 100 / (100 + 1/12).
  EXPECT_NEAR(atof(line_of(out, "delay_lag1_correlation,")[1].c_str()), 0.8 * 100 / (100 + 1.0 / 12),
              4 * sqrt((1 - 0.64) / 200000));
  EXPECT_EQ(line_of(out, "delay_p50_ms,")[1], "60");
  // Late at 70 ms: above one standard deviation, about 15.9 %.
  double late = atof(line_of(out, "late_loss_rate_percent,")[1].c_str());
  EXPECT_NEAR(late, 100 * 0.5 * erfc(10.5 / 10 / sqrt(2.0)), 4 * 100 * sqrt(0.16 * 0.84 / effective));
  EXPECT_NE(out.find("--correlation "), std::string::npos);
}

TEST(ModelFit, RefusedCombinations) {
  temp_dir dir;
  write_file(dir.file("p.txt"), "5\n");
  run_output got = run_program(STATS_BINARY, {"--model", "-i", dir.file("p.txt"), "-p", "x.svg"});
  EXPECT_EQ(got.status, kInvalid);
  EXPECT_EQ(got.err.substr(0, got.err.find('\n')), "--model prints no picture: leave out -p");
  got = run_program(STATS_BINARY, {"-d", "40", "-i", dir.file("p.txt")});
  EXPECT_EQ(got.status, kInvalid);
  EXPECT_EQ(got.err.substr(0, got.err.find('\n')), "-d goes with --model or --timeline");
}

// The likelihood's closed tail against the walk to the longest run: runs
// far longer than the channel settles in, sparse lengths, chances that
// fall under the floor, channels that settle fast and slowly.
TEST(RunLikelihood, ClosedTailIsTheWalk) {
  struct channel {
    const char* name;
    bool lost;
    double p, r, qb, qg;
  } channels[] = {
      {"GapsOfAGilbertChannel", false, 0.01, 0.3, 1, 0},
      {"GapsThatFallUnderTheFloor", false, 0.4, 0.5, 0.9, 0.3},
      {"BurstsOfALossyGoodState", true, 0.02, 0.2, 0.7, 0.05},
      {"BurstsThatFallUnderTheFloor", true, 0.05, 0.9, 0.2, 0.01},
      {"NearlyOneState", false, 1e-6, 1e-6, 0.5, 0.4},
  };
  std::map<uint64_t, uint64_t> runs = {{1, 900}, {2, 300}, {3, 120}, {7, 40}, {20, 9},
                                       {64, 3},  {300, 2}, {1000, 1}, {4321, 1}};
  run_table table = table_of(runs);
  for (const channel& c : channels) {
    double walked = run_likelihood(table, c.lost, c.p, c.r, c.qb, c.qg, true);
    double closed = run_likelihood(table, c.lost, c.p, c.r, c.qb, c.qg);
    EXPECT_NEAR(closed, walked, 1e-9 * fabs(walked)) << c.name;
  }
}

// A window fitted in parts, each from a fresh state and joined in order,
// must be the window fitted whole: runs that cross a seam, pairs and
// triples across it, parts of one or two values, parts that are one run.
void expect_same_runs(const loss_runs& a, const loss_runs& b, const std::string& where) {
  EXPECT_EQ(a.values, b.values) << where;
  EXPECT_EQ(a.lost, b.lost) << where;
  EXPECT_EQ(a.lost_after_lost, b.lost_after_lost) << where;
  EXPECT_EQ(a.lost_pairs, b.lost_pairs) << where;
  EXPECT_EQ(a.lost_after_lost_received, b.lost_after_lost_received) << where;
  EXPECT_EQ(a.lost_received, b.lost_received) << where;
  EXPECT_EQ(a.bursts, b.bursts) << where;
  EXPECT_EQ(a.gaps, b.gaps) << where;
}

void expect_same_model(const window_model& a, const window_model& b, const std::string& where) {
  expect_same_runs(a.loss, b.loss, where);
  expect_same_runs(a.late_loss, b.late_loss, where + " (late)");
  pair_sums x = a.delays.sums(), y = b.delays.sums();
  EXPECT_EQ(x.pairs, y.pairs) << where;
  EXPECT_EQ(x.px, y.px) << where;
  EXPECT_EQ(x.py, y.py) << where;
  EXPECT_EQ(x.pxx, y.pxx) << where;
  EXPECT_EQ(x.pyy, y.pyy) << where;
  EXPECT_EQ(x.pxy, y.pxy) << where;
  EXPECT_TRUE(std::equal(a.delays.bins, a.delays.bins + kDelayBins, b.delays.bins)) << where;
}

window_model fitted(const std::vector<int32_t>& values, size_t from, size_t to) {
  window_model m;
  m.late = true;
  m.late_at = 40;
  for (size_t i = from; i < to; ++i) m.add_value(values[i]);
  return m;
}

TEST(ModelParts, JoinedAnywhereEqualTheWhole) {
  std::mt19937 random(7);
  std::vector<int32_t> bursty;
  for (int i = 0; i < 60; ++i) bursty.push_back(random() % 5 == 0 ? -1 : int32_t(random() % 60));
  struct sequence {
    const char* name;
    std::vector<int32_t> values;
  } sequences[] = {
      {"Bursty", bursty},
      {"AllLost", {-1, -1, -1, -1, -1}},
      {"AllReceived", {3, 50, 7, 41, 2}},
      {"Alternating", {-1, 5, -1, 5, -1, 5, 45}},
      {"LossReceivedLoss", {-1, 0, -1, -1, 0, 0, -1}},
      {"One", {-1}},
  };
  for (const sequence& q : sequences) {
    window_model whole = fitted(q.values, 0, q.values.size());
    whole.finish();
    size_t n = q.values.size();
    // Every cut into two parts and into three.
    for (size_t i = 0; i <= n; ++i) {
      for (size_t j = i; j <= n; ++j) {
        window_model joined = fitted(q.values, 0, i);
        joined.join(fitted(q.values, i, j));
        joined.join(fitted(q.values, j, n));
        joined.finish();
        expect_same_model(joined, whole, std::string(q.name) + " cut at " + std::to_string(i) +
                                             ", " + std::to_string(j));
      }
    }
  }
}

// Values added in blocks, whose fast paths skip runs of values received
// eight at a time, give what adding them one by one gives: blocks of every
// size, runs that end at every place of an eight, late losses at several
// delays.
TEST(ModelParts, BlocksAsOneByOne) {
  std::mt19937 random(5);
  for (int round = 0; round < 200; ++round) {
    std::vector<int32_t> values;
    size_t n = random() % 300;
    unsigned loss_in = 2 + random() % 30;
    for (size_t i = 0; i < n; ++i)
      values.push_back(random() % loss_in == 0 ? -1 : int32_t(random() % 2000));
    uint32_t late_at = std::vector<uint32_t>{0, 40, 1998, 1999, 5000}[random() % 5];
    window_model one, blocks;
    one.late = blocks.late = true;
    one.late_at = blocks.late_at = late_at;
    for (int32_t v : values) one.add_value(v);
    for (size_t i = 0; i < n;) {
      size_t k = std::min(n - i, size_t(random() % 40));
      blocks.add_block(values.data() + i, k);
      i += k;
    }
    one.finish();
    blocks.finish();
    expect_same_model(blocks, one, "round " + std::to_string(round));
  }
}

}  // namespace
