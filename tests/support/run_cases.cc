/*
 * Plays one table entry against the built binary. expect_run lays out a fresh scratch directory,
 * lets the case's setup function change the files or the run options, starts the program there,
 * and compares status, output and files with the table. The setup functions act through those two
 * arguments; faults travel as environment variables, which the preloaded library finds in the
 * child.
 */
#include "support/run_cases.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>

std::string report(const char* processed, const char* network, const char* late,
                   const char* distorted) {
  return std::string("#processed delay and error values: ") + processed +
         "\nnetwork loss rate:   " + network + "%\nlate loss rate:      " + late +
         "%\ndistorted frames:    " + distorted + "\n";
}

void old_pattern(const temp_dir& dir, run_options&) {
  write_file(dir.file("pat.txt"), "stale content\n");
}

setup_fn old_pattern_of(size_t bytes) {
  return [bytes](const temp_dir& dir, run_options&) {
    std::string old;
    while (old.size() + 2 <= bytes) old += "1\n";
    // An odd size ends in a lone digit: 5 bytes give "1\n1\n1".
    if (old.size() < bytes) old += '1';
    write_file(dir.file("pat.txt"), old);
  };
}

void inject_fault(run_options& options, const std::string& variable, const std::string& path) {
  const std::string preload = "LD_PRELOAD=" FAULT_SHIM;
  // A case may inject several faults, so the preload entry also marks that both shared variables
  // are already there.
  if (std::find(options.env.begin(), options.env.end(), preload) == options.env.end()) {
    options.env.push_back(preload);
    // The library is loaded before the sanitizer's runtime, on purpose.
    options.env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
  }
  options.env.push_back(variable + "=" + path);
}

setup_fn signal_after(const char* path, long long bytes, int signal) {
  return [=](const temp_dir& d, run_options& o) {
    inject_fault(o, "FAULT_SIGNAL", d.file(path));
    inject_fault(o, "FAULT_SIGNAL_AFTER", std::to_string(bytes));
    inject_fault(o, "FAULT_SIGNAL_NUMBER", std::to_string(signal));
  };
}

setup_fn memory_above(long long bytes) {
  return [=](const temp_dir&, run_options& o) {
    inject_fault(o, "FAULT_ALLOC_OVER", std::to_string(bytes));
  };
}

void expect_run(const run_case& c, const std::string& program) {
  temp_dir dir;
  std::string profile = c.make_profile ? c.make_profile() : c.profile;
  // Written before setup runs, so a setup function finds the profile in place.
  write_file(dir.file("prof.txt"), profile);
  run_options options;
  options.cwd = dir.path;
  if (c.setup) c.setup(dir, options);
  if (c.rewrite_profile) {
    std::string rewritten = c.rewrite_profile();
    write_file(dir.file("rewritten.txt"), rewritten);
    inject_fault(options, "FAULT_REWRITE", dir.file("prof.txt"));
    inject_fault(options, "FAULT_REWRITE_WITH", dir.file("rewritten.txt"));
    inject_fault(options, "FAULT_REWRITE_AT", std::to_string(c.rewrite_at));
    profile = rewritten;
  }
  int lock = -1;
  if (c.locked) {
    // Close-on-exec drops the child's copy of the descriptor, leaving this process as the lock's
    // holder until the run is over.
    lock = open(dir.file(c.locked).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(flock(lock, c.locked_shared ? LOCK_SH : LOCK_EX), 0);
  }
  run_output got = run_program(program, c.args, options);
  if (lock >= 0) close(lock);
  EXPECT_EQ(got.status, c.status);
  EXPECT_EQ(got.out, c.out);
  EXPECT_EQ(got.err, c.err);
  if (c.pattern)
    EXPECT_EQ(read_file(dir.file("pat.txt")), *c.pattern);
  else
    EXPECT_FALSE(file_exists(dir.file("pat.txt")));
  // Compared as a bool so that a failure does not print two large profiles.
  EXPECT_TRUE(read_file(dir.file("prof.txt")) == profile) << "the run has changed the profile";
}
