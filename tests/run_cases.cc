/*
 * Runs one case in a temporary directory of its own: writes the profile, lets the case's setup
 * change files and options last, runs the program there, and compares its status, both streams and
 * the files it leaves with what the case wants.
 */
#include "run_cases.h"

#include <gtest/gtest.h>

std::string report(const char* processed, const char* network, const char* late,
                   const char* distorted) {
  return std::string("#processed delay and error values: ") + processed +
         "\nnetwork loss rate:   " + network + "%\nlate loss rate:      " + late +
         "%\ndistorted frames:    " + distorted + "\n";
}

void old_pattern(const temp_dir& dir, run_options&) {
  write_file(dir.file("pat.txt"), "stale content\n");
}

void expect_run(const run_case& c, const std::string& program) {
  temp_dir dir;
  std::string profile = c.make_profile ? c.make_profile() : c.profile;
  write_file(dir.file("prof.txt"), profile);
  run_options options;
  options.cwd = dir.path;
  if (c.setup) c.setup(dir, options);
  run_output got = run_program(program, c.args, options);
  EXPECT_EQ(got.status, c.status);
  EXPECT_EQ(got.out, c.out);
  EXPECT_EQ(got.err, c.err);
  // No wanted pattern means pat.txt must not exist; a wanted empty string means the file is there,
  // emptied.
  if (c.pattern)
    EXPECT_EQ(read_file(dir.file("pat.txt")), *c.pattern);
  else
    EXPECT_FALSE(file_exists(dir.file("pat.txt")));
  EXPECT_TRUE(read_file(dir.file("prof.txt")) == profile) << "the profile has changed";
}
