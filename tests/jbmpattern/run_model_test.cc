// Runs the whole tool, in this process, on many random small profiles and
// settings, and compares every result with the plain model of
// window_model.h: status, standard output and error, and the pattern bytes.
// The profiles include values out of range (in the skipped lines, the tail
// and the wrapped part), blank and odd lines, a missing final newline and
// empty files; the windows include ones that wrap thousands of times.

#include <gtest/gtest.h>
#include <stdio.h>

#include <random>
#include <string>
#include <vector>

#include "base/exit_status.h"
#include "jbmpattern/jbmpattern.h"
#include "profile/window.h"
#include "support/test_files.h"
#include "support/window_model.h"

namespace {

std::string random_line(std::mt19937& rnd) {
  switch (rnd() % 40) {
    case 0: return "-1";
    case 1: return "";
    case 2: return "  12 ms";
    case 3: return std::to_string(1990 + int(rnd() % 10));
    case 4: return rnd() % 4 ? "7\r" : "-2";  // CR before the newline; rarely a bad value
    case 5: return rnd() % 8 ? "+3" : "2000";
    case 6: return rnd() % 8 ? "0000000000000000000000042" : "99999999999";
    default: return std::to_string(int(rnd() % 160));
  }
}

std::string random_profile(std::mt19937& rnd) {
  int lines = int(rnd() % 12 == 0 ? 0 : rnd() % 40);
  std::string content;
  for (int i = 0; i < lines; ++i) {
    content += random_line(rnd);
    if (i + 1 < lines || rnd() % 3) content += "\n";
  }
  return content;
}

TEST(RunModel, RandomProfilesAndSettingsGiveTheModelsResults) {
  std::mt19937 rnd(20261222);
  temp_dir dir;
  std::string profile = dir.file("prof.txt"), pattern = dir.file("pat.txt");
  for (int round = 0; round < 3000; ++round) {
    std::string content = random_profile(rnd);
    write_file(profile, content);
    int lines = int(model_lines(content).size());

    model_settings s;
    s.shift = int32_t(rnd() % (lines + 4)) - 2;
    switch (rnd() % 10) {
      case 0: s.length = int32_t(rnd() % 100000); break;  // wraps thousands of times
      case 1: s.length = -int32_t(rnd() % 3); break;
      default: s.length = int32_t(rnd() % (3 * lines + 5));
    }
    s.frames_per_packet = 1 + rnd() % 2;
    s.byte_oriented = rnd() % 2;
    std::vector<std::string> args{"-i", profile, "-o", pattern, "-s", std::to_string(s.shift),
                                  "-L", std::to_string(s.length), "-f",
                                  std::to_string(s.frames_per_packet)};
    if (s.byte_oriented) args.push_back("-b");
    unsigned mode = rnd() % 3;
    if (mode != 1) {
      s.jbm_delay = 1 + rnd() % 170;
      args.insert(args.end(), {"-d", std::to_string(s.jbm_delay)});
    }
    if (mode != 0) {
      std::string target = std::to_string(double(rnd() % 4000) / 100.0 - 1);
      s.late_loss_rate = float(atof(target.c_str()));
      if (s.late_loss_rate == 0) s.late_loss_rate = 50, target = "50";
      args.insert(args.end(), {"-l", target});
    }

    // The first pass may go to threads, counting alone or keeping the
    // record in parts: some rounds run so, with and without a pattern file,
    // in chunks small enough to cut these files anywhere.
    bool threaded = rnd() % 4 == 0;
    bool no_pattern = threaded && rnd() % 2 == 0;
    if (no_pattern) args.erase(args.begin() + 2, args.begin() + 4);
    pass_threads threads{threaded ? 2 + uint32_t(rnd() % 3) : 1, 1 + rnd() % 32};
    write_file(pattern, "stale\n");
    run_output got = run_in_process(
        [&](int argc, char** argv) { return run_jbmpattern_with(argc, argv, threads); }, args);
    model_result expected = model_run(content, s);
    int expected_status = expected.status == 1 ? status_stopped : expected.status;
    std::string where = "round " + std::to_string(round) + ", shift " + std::to_string(s.shift) +
                        ", length " + std::to_string(s.length) + ", profile:\n" + content;
    ASSERT_EQ(got.status, expected_status) << where;
    ASSERT_EQ(got.err, expected.err) << where;
    ASSERT_EQ(got.out, expected.out) << where;
    ASSERT_EQ(read_file(pattern), no_pattern ? "stale\n" : expected.pattern) << where;
  }
}

}  // namespace
