// jbmpattern -l X and the table of jbmpattern-stats agree: over many random
// profiles, windows and targets, the delay jbmpattern selects is the
// smallest delay_ms of the table whose late share, rounded to single
// precision as in the selection, is at most X.  And jbmpattern-stats gives
// on threads what it gives on one.

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <random>
#include <string>
#include <vector>

#include "base/exit_status.h"
#include "jbmpattern/jbmpattern.h"
#include "profile/tail_parts.h"
#include "stats/stats_run.h"
#include "support/test_files.h"

namespace {

std::string table_or_report(int (*entry)(int, char**), const std::vector<std::string>& args) {
  run_output got = run_in_process(entry, args);
  EXPECT_EQ(got.status, status_ok) << got.err;
  return got.out;
}

std::string random_profile(std::mt19937& rnd, int lines) {
  std::string content;
  int floor = int(rnd() % 100);
  for (int i = 0; i < lines; ++i) {
    unsigned kind = rnd() % 20;
    int v = kind == 0 ? -1 : kind == 1 ? floor + int(rnd() % 1500) : floor + int(rnd() % 40);
    content += std::to_string(v > 1999 ? 1999 : v) + "\n";
  }
  return content;
}

TEST(StatsConsistency, SelectedDelayIsTheFirstRowWithinTheTarget) {
  std::mt19937 rnd(20261222);
  temp_dir dir;
  std::string profile = dir.file("prof.txt");
  int compared = 0;
  for (int round = 0; round < 1500; ++round) {
    int lines = 1 + int(rnd() % 60);
    write_file(profile, random_profile(rnd, lines));
    std::string shift = std::to_string(int(rnd() % unsigned(lines)));
    std::string length = std::to_string(1 + rnd() % 200);
    static const char* kTargets[] = {"0.1", "1", "5", "10", "33.333332", "50", "99"};
    std::string target = rnd() % 2 ? kTargets[rnd() % 7] : std::to_string(rnd() % 10000 / 100.0);
    float x = float(atof(target.c_str()));
    if (x == 0) continue;

    std::string report = table_or_report(
        run_jbmpattern, {"-i", profile, "-s", shift, "-L", length, "-l", target});
    std::string table = table_or_report(run_jbmpattern_stats,
                                        {"-i", profile, "-s", shift, "-L", length});
    ASSERT_EQ(report.compare(0, 9, "selected "), 0) << report;
    long selected = atol(report.c_str() + 9);
    size_t at = report.find("#processed delay and error values: ");
    ASSERT_NE(at, std::string::npos);
    unsigned long processed = strtoul(report.c_str() + at + 35, nullptr, 10);

    long smallest = -1;
    for (size_t line = table.find('\n') + 1; line < table.size() && smallest < 0;
         line = table.find('\n', line) + 1) {
      long delay;
      unsigned long packets, late;
      ASSERT_EQ(sscanf(table.c_str() + line, "%ld,%lu,%lu", &delay, &packets, &late), 3);
      float share = float(double(float(late)) * 100.0 / double(float(processed)));
      if (share <= x) smallest = delay;
    }
    if (smallest < 0) continue;  // no received packet: the table is empty
    ASSERT_EQ(selected, smallest) << "round " << round << ", target " << target << "\n"
                                  << table;
    ++compared;
  }
  EXPECT_GT(compared, 1000);
}

// The fit of a long tail on several threads, with the parts small enough
// to cut these profiles anywhere, prints what one thread prints: windows
// that wrap, shifts, late losses and values out of range.
TEST(ModelParts, OnThreadsAsOnOne) {
  std::mt19937 random(11);
  temp_dir dir;
  std::string profile = dir.file("p.txt");
  for (int round = 0; round < 60; ++round) {
    std::string content;
    int lines = 1 + int(random() % 400);
    for (int i = 0; i < lines; ++i) {
      unsigned kind = random() % 20;
      if (kind < 3) content += "-1\n";
      else if (kind == 3 && round % 3 == 0) content += "2000\n";
      else content += std::to_string(random() % 120) + "\n";
    }
    write_file(profile, content);
    std::vector<std::string> args{"--model", "-i", profile, "-s",
                                  std::to_string(random() % (lines + 2)), "-L",
                                  std::to_string(1 + random() % (3 * lines))};
    if (random() % 2) args.insert(args.end(), {"-d", std::to_string(random() % 100)});
    auto run = [&](const pass_threads& threads) {
      return run_in_process(
          [&](int argc, char** argv) { return run_jbmpattern_stats_with(argc, argv, threads); },
          args);
    };
    run_output one = run(pass_threads{1, 1});
    run_output many = run(pass_threads{2 + uint32_t(random() % 3), 1 + random() % 64});
    std::string where = "round " + std::to_string(round);
    EXPECT_EQ(many.status, one.status) << where;
    EXPECT_EQ(many.out, one.out) << where;
    EXPECT_EQ(many.err, one.err) << where;
  }
}

}  // namespace
