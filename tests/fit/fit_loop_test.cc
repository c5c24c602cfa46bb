// The fit loop a user closes: measure a profile, fit it (jbmpattern-stats
// --model -T), synthesize a longer profile with the suggested command and
// another seed, and compare what matters for a jitter buffer.  The
// profiles are ones no model of ours generates: the sample's generator, a
// queue under bursty cross traffic with a route change, and a short one of
// the same with its jump, as short as a real capture.  The goals: the loss
// rate within 15 %, the mean loss burst within 25 %, the median delay
// within 2 ms, the delay jbmpattern chooses for 1 % late loss within 8 %
// (or 3 ms), for 0.1 % within 15 % (or 5 ms).

#include <ctype.h>
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/case_name.h"
#include "support/csv_reader.h"
#include "support/test_files.h"

namespace {

struct loop_case {
  const char* name;
  std::vector<std::string> make;  ///< the generator and its arguments
  int values;
};

void PrintTo(const loop_case& c, std::ostream* os) { *os << c.name; }

// What a jitter buffer sees of a profile.
struct figures {
  double loss_percent = 0, mean_burst = 0, median_ms = 0, for_1_percent = 0, for_0_1_percent = 0;
  double lag1 = 0;
};

double selected(const std::string& profile, int values, const char* target) {
  run_output got = run_program(JBMPATTERN_BINARY,
                               {"-i", profile, "-L", std::to_string(values), "-l", target});
  EXPECT_EQ(got.out.rfind("selected ", 0), 0u) << got.out << got.err;
  return atof(got.out.c_str() + 9);
}

figures figures_of(const std::string& profile, int values) {
  run_output model = run_program(STATS_BINARY, {"--model", "-i", profile, "-L",
                                                std::to_string(values)});
  EXPECT_EQ(model.status, 0) << model.err;
  figures f;
  double bursts = 0, lost = 0;
  bool in_bursts = false;
  for (const csv_row& r : csv_rows(model.out)) {
    if (r.empty()) {
      in_bursts = false;
      continue;
    }
    if (r[0] == "loss_rate_percent") f.loss_percent = atof(r[1].c_str());
    if (r[0] == "delay_p50_ms") f.median_ms = atof(r[1].c_str());
    if (r[0] == "delay_lag1_correlation") f.lag1 = atof(r[1].c_str());
    if (r[0] == "burst_length") {
      in_bursts = true;
      continue;
    }
    if (in_bursts && r.size() == 2) {
      bursts += atof(r[1].c_str());
      lost += atof(r[0].c_str()) * atof(r[1].c_str());
    }
  }
  f.mean_burst = bursts > 0 ? lost / bursts : 0;
  f.for_1_percent = selected(profile, values, "1");
  f.for_0_1_percent = selected(profile, values, "0.1");
  return f;
}

// The suggested command's arguments, with the count and seed replaced.
std::vector<std::string> suggested(const std::string& model_out, int values, const std::string& out) {
  csv_row row = csv_row_of(model_out, "synth");
  EXPECT_EQ(row.size(), 2u) << model_out;
  std::vector<std::string> args;
  std::string command = row.size() == 2 ? row[1] : "";
  for (size_t from = 0; from < command.size();) {
    size_t space = command.find(' ', from);
    if (space == std::string::npos) space = command.size();
    args.push_back(command.substr(from, space - from));
    from = space + 1;
  }
  EXPECT_FALSE(args.empty());
  if (!args.empty()) args.erase(args.begin());  // the program's name
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "-n") args[i + 1] = std::to_string(values);
  args.insert(args.end(), {"--seed", "99", "-o", out});
  return args;
}

class FitLoop : public testing::TestWithParam<loop_case> {};

TEST_P(FitLoop, GivesBackTheProfileItWasFittedTo) {
  const loop_case& c = GetParam();
  temp_dir dir;
  std::vector<std::string> make(c.make.begin() + 1, c.make.end());
  run_output made = run_program(c.make[0], make);
  ASSERT_EQ(made.status, 0);
  write_file(dir.file("measured.txt"), made.out);
  run_output model = run_program(STATS_BINARY, {"--model", "-T", dir.file("delays.dist"), "-i",
                                                dir.file("measured.txt"), "-L",
                                                std::to_string(c.values)});
  ASSERT_EQ(model.status, 0) << model.err;
  EXPECT_EQ(csv_sections_problem(model.out), "") << model.out;
  // Twenty times the values, so that the synthesized figures are the
  // model's and not the noise of its own sample: the delays are strongly
  // correlated (0.85 to 0.99 at lag 1), and at four times the sample's
  // 30,000 values seeds put its 1 % delay anywhere from 84 to 104 ms.
  const int synthesized = 20 * c.values;
  run_output synth = run_program(SYNTH_BINARY, suggested(model.out, synthesized,
                                                         dir.file("synthesized.txt")));
  ASSERT_EQ(synth.status, 0) << synth.err;
  figures want = figures_of(dir.file("measured.txt"), c.values);
  figures got = figures_of(dir.file("synthesized.txt"), synthesized);
  EXPECT_NEAR(got.loss_percent, want.loss_percent, 0.15 * want.loss_percent);
  EXPECT_NEAR(got.mean_burst, want.mean_burst, 0.25 * want.mean_burst);
  EXPECT_NEAR(got.median_ms, want.median_ms, 2);
  EXPECT_NEAR(got.for_1_percent, want.for_1_percent, fmax(3, 0.08 * want.for_1_percent));
  EXPECT_NEAR(got.for_0_1_percent, want.for_0_1_percent, fmax(5, 0.15 * want.for_0_1_percent));
  // The correlation suggested with the table gives the measured one: the
  // synthesized estimate's spread, (1 - r^2) / sqrt(n (1 - rho) / (1 + rho)),
  // is under 0.005 here; the rest is the rounding to whole ms.
  EXPECT_NEAR(got.lag1, want.lag1, 0.02);
}

// Without a table, the nearest of synth's distributions, by its distance
// from the delays seen; its draws stay above the smallest delay seen about
// as the delays do, instead of a share of them clamped to 0 ms.
TEST(FitLoop, NearestDistributionStaysNearTheFloor) {
  temp_dir dir;
  run_output made = run_program(MAKE_PROFILE_BINARY, {"-n", "30000"});
  write_file(dir.file("measured.txt"), made.out);
  run_output model = run_program(STATS_BINARY, {"--model", "-i", dir.file("measured.txt"), "-L",
                                                "30000"});
  ASSERT_EQ(model.status, 0) << model.err;
  EXPECT_EQ(csv_sections_problem(model.out), "") << model.out;
  // Every candidate is listed with its distance; the command takes the
  // nearest.
  double nearest = 2;
  std::string nearest_parameters;
  for (const char* name : {"uniform", "normal", "pareto", "paretonormal"}) {
    csv_row row = csv_row_of(model.out, name);
    ASSERT_EQ(row.size(), 4u) << name;
    if (atof(row[2].c_str()) < nearest) nearest = atof(row[2].c_str()), nearest_parameters = row[1];
  }
  csv_row synth = csv_row_of(model.out, "synth");
  ASSERT_EQ(synth.size(), 2u);
  EXPECT_NE(synth[1].find(nearest_parameters), std::string::npos) << synth[1];
  run_output drawn = run_program(SYNTH_BINARY, suggested(model.out, 300000, dir.file("s.txt")));
  ASSERT_EQ(drawn.status, 0) << drawn.err;
  std::string text = read_file(dir.file("s.txt"));
  double below = 0, delays = 0;
  for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
    int v = atoi(text.c_str() + at);
    if (v < 0) continue;
    ++delays;
    below += v < 18;  // the sample's floor is 18 ms
  }
  EXPECT_LT(below / delays, 0.02);
}

// The command --model suggests, and the table's own, run as printed in a
// shell, for profiles that no model of synth's is made for; its paths stay
// one word whatever they hold, and nothing of them is cut.
struct odd_profile {
  const char* name;
  std::string values;
};

void PrintTo(const odd_profile& c, std::ostream* os) { *os << c.name; }

std::string repeated(const std::string& lines, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += lines;
  return all;
}

// The environment of a user whose PATH holds the built programs.
std::vector<std::string> path_with_the_programs() {
  std::string synth = SYNTH_BINARY;
  return {"PATH=" + synth.substr(0, synth.rfind('/')) + ":/usr/bin:/bin"};
}

class SuggestedCommand : public testing::TestWithParam<odd_profile> {};

TEST_P(SuggestedCommand, RunsAsPrinted) {
  const odd_profile& c = GetParam();
  temp_dir dir;
  write_file(dir.file("measured.txt"), c.values);
  std::string n = std::to_string(std::count(c.values.begin(), c.values.end(), '\n'));
  // A table path long enough for any buffer, with what a shell would
  // split, expand or end a line at.
  std::string folder = dir.file(std::string(200, 'd') + " it's");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  std::string table = folder + "/$HOME \"delays\"\n.dist";
  bool delays = c.values.find_first_not_of("-1\n") != std::string::npos;
  for (bool with_table : {false, true}) {
    if (with_table && !delays) continue;  // a table of no delay is refused
    std::vector<std::string> args{"--model", "-i", dir.file("measured.txt"), "-L", n};
    if (with_table) args.insert(args.end(), {"-T", table});
    run_output model = run_program(STATS_BINARY, args);
    ASSERT_EQ(model.status, 0) << model.err;
    csv_row row = csv_row_of(model.out, "synth");
    ASSERT_EQ(row.size(), 2u) << model.out;
    if (with_table) {
      EXPECT_NE(row[1].find(table.substr(dir.path.size() + 220)), std::string::npos);
    }
    // The reader the README uses gives the same field.
    write_file(dir.file("model.csv"), model.out);
    run_output field = run_program(SOURCE_DIR "/scripts/csv-field.sh",
                                   {"synth", "2", dir.file("model.csv")});
    EXPECT_EQ(field.status, 0) << field.err;
    EXPECT_EQ(field.out, row[1]);

    // Every number of it decimal, without an exponent.
    for (size_t from = 0; from < row[1].size();) {
      size_t space = std::min(row[1].find(' ', from), row[1].size());
      std::string word = row[1].substr(from, space - from);
      bool number = !word.empty() && (isdigit(word[0]) ||
                                      (word[0] == '-' && word.size() > 1 && isdigit(word[1])));
      if (number) {
        EXPECT_EQ(word.find_first_not_of("-0123456789.,"), std::string::npos) << row[1];
      }
      from = space + 1;
    }
    run_options shell;
    shell.env = path_with_the_programs();
    std::string out = dir.file("like.txt");
    run_output synth = run_program("/bin/sh", {"-c", row[1] + " -o \"$0\"", out}, shell);
    EXPECT_EQ(synth.status, 0) << row[1] << ": " << synth.err;
    std::string like = read_file(out);
    EXPECT_EQ(std::to_string(std::count(like.begin(), like.end(), '\n')), n) << row[1];
    if (!with_table) continue;

    // Each of the table's comments is one line, and its command runs too.
    std::string text = read_file(table);
    std::vector<std::string> comments;
    for (size_t at = 0; at < text.size() && text[at] == '#';) {
      size_t end = text.find('\n', at);
      comments.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    ASSERT_EQ(comments.size(), 3u) << text;
    EXPECT_EQ(text.find_first_not_of("0123456789 \n", text.find('\n', text.rfind('#'))),
              std::string::npos);
    ASSERT_EQ(comments[2].rfind("# jbmpattern-synth ", 0), 0u) << comments[2];
    run_output use = run_program("/bin/bash", {"-c", comments[2].substr(2) + " -n 5"}, shell);
    EXPECT_EQ(use.status, 0) << comments[2] << ": " << use.err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, SuggestedCommand,
    testing::Values(odd_profile{"Constant", repeated("25\n", 500)},
                    odd_profile{"TwoValues", repeated("20\n30\n", 100)},
                    odd_profile{"NothingButZero", repeated("0\n", 100)},
                    odd_profile{"QuietNetwork", repeated("0\n0\n1\n0\n0\n0\n1\n", 50)},
                    odd_profile{"ZeroAndTheLargest", repeated("0\n1999\n", 50)},
                    odd_profile{"AllLostButOne", repeated("-1\n", 99) + "17\n"},
                    odd_profile{"ASingleDelay", "42\n"},
                    odd_profile{"AllLost", repeated("-1\n", 50)},
                    odd_profile{"LossInBursts", repeated("20\n-1\n-1\n21\n22\n-1\n25\n", 40)}),
    case_name());

INSTANTIATE_TEST_SUITE_P(
    Profiles, FitLoop,
    testing::Values(loop_case{"SampleGenerator", {MAKE_PROFILE_BINARY, "-n", "30000"}, 30000},
                    loop_case{"QueueWithCrossTraffic", {MAKE_QUEUE_BINARY, "-n", "30000"}, 30000},
                    loop_case{"ShortWithAJump", {MAKE_QUEUE_BINARY, "-n", "3000", "-s", "7"},
                              3000}),
    [](const testing::TestParamInfo<loop_case>& i) { return std::string(i.param.name); });

}  // namespace
