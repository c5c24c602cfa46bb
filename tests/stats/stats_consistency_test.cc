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

// jbmpattern --quality and the table of jbmpattern-stats --quality agree:
// the delay jbmpattern selects is the table's best record, the row with
// the highest r_factor from the median delay on (the first of equal ones),
// and the selection line's R and MOS are that row's; on threads too.
TEST(StatsConsistency, BestRatedDelayIsTheTablesBestRow) {
  std::mt19937 rnd(29);
  temp_dir dir;
  std::string profile = dir.file("prof.txt");
  const char* kCodecs[] = {"g711", "g711plc", "g729a", "g7231", "5,10,0"};
  for (int round = 0; round < 300; ++round) {
    int lines = 1 + int(rnd() % 60);
    write_file(profile, random_profile(rnd, lines));
    std::string shift = std::to_string(int(rnd() % unsigned(lines)));
    std::string length = std::to_string(1 + rnd() % 200);
    std::string codec = kCodecs[rnd() % 5];
    std::vector<std::string> window{"-i", profile, "-s", shift, "-L", length, "--quality", codec};
    run_output report = run_in_process(run_jbmpattern, window);
    run_output table = run_in_process(run_jbmpattern_stats, window);
    std::string where = "round " + std::to_string(round) + ": " + codec;
    if (report.status != 0) {  // no received packet
      EXPECT_EQ(report.status, 1) << where;
      EXPECT_EQ(table.status, 1) << where;
      EXPECT_NE(table.out.find("\nbest,none,,\n"), std::string::npos) << where;
      continue;
    }
    ASSERT_EQ(table.status, 0) << where << table.err;
    long selected = atol(report.out.c_str() + 9);
    size_t best = table.out.find("\nbest,");
    ASSERT_NE(best, std::string::npos) << where;
    EXPECT_EQ(atol(table.out.c_str() + best + 6), selected) << where;
    // The table's rows, from the median delay on.
    std::vector<long> delays;
    std::vector<double> ratings;
    std::vector<std::string> rows;
    std::vector<unsigned long> packets;
    for (size_t line = table.out.find('\n') + 1; line < best; line = table.out.find('\n', line) + 1) {
      long delay;
      unsigned long n, late;
      double late_share, r, mos;
      ASSERT_EQ(sscanf(table.out.c_str() + line, "%ld,%lu,%lu,%lf,%lf,%lf", &delay, &n, &late,
                       &late_share, &r, &mos),
                6);
      delays.push_back(delay);
      ratings.push_back(r);
      packets.push_back(n);
      rows.push_back(table.out.substr(line, table.out.find('\n', line) - line));
    }
    unsigned long received = 0, seen = 0;
    for (unsigned long n : packets) received += n;
    size_t from = 0;
    while ((seen += packets[from]) <= (received - 1) / 2) ++from;
    size_t top = from;
    for (size_t i = from; i < ratings.size(); ++i)
      if (ratings[i] > ratings[top]) top = i;
    EXPECT_EQ(delays[top], selected) << where << "\n" << table.out;
    // Two decimals there, three here: within the rounding of both.
    double said_r = 0, said_mos = 0;
    ASSERT_EQ(sscanf(report.out.c_str() + report.out.find(": R "), ": R %lf, MOS %lf", &said_r,
                     &said_mos),
              2)
        << report.out;
    EXPECT_NEAR(said_r, ratings[top], 0.0051) << where;
    EXPECT_NEAR(said_mos, atof(rows[top].substr(rows[top].rfind(',') + 1).c_str()), 0.0051)
        << where;
    run_output on_threads = run_in_process(
        [&](int argc, char** argv) { return run_jbmpattern_stats_with(argc, argv, {3, 7}); },
        window);
    EXPECT_EQ(on_threads.out, table.out) << where;
  }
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
