/// Tables of whole runs of the built binary: each case runs jbmpattern in a
/// scratch directory holding its profile as prof.txt and compares all a
/// caller sees: the status, standard output and error, the pattern file
/// pat.txt (or its absence), and the profile, which must come out
/// byte for byte as it went in.
#ifndef JBMPATTERN_TESTS_RUN_CASES_H_
#define JBMPATTERN_TESTS_RUN_CASES_H_

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/test_files.h"

// Exit statuses as the shell sees them.
constexpr int kInvalid = 255;  // -1
constexpr int kFailed = 254;   // -2
constexpr int kStopped = 1;

/// The four report lines.
std::string report(const char* processed, const char* network, const char* late,
                   const char* distorted);

/// Prepares the scratch directory (`dir`) or the run's options.
using setup_fn = std::function<void(const temp_dir& dir, run_options& options)>;

struct run_case {
  const char* name;
  std::string profile;  ///< written to prof.txt
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string err;
  std::optional<std::string> pattern;  ///< pat.txt afterwards; nullopt: absent
  setup_fn setup = nullptr;
  std::string (*make_profile)() = nullptr;  ///< instead of `profile`, if large
  /// The profile is rewritten in place with this content at the
  /// `rewrite_at`'th rewind of the run, and must hold it afterwards.
  std::string (*rewrite_profile)() = nullptr;
  int rewrite_at = 1;
  /// A file of the scratch directory that another process holds locked
  /// while the case runs, shared or exclusive.
  const char* locked = nullptr;
  bool locked_shared = false;
};

inline void PrintTo(const run_case& c, std::ostream* os) { *os << c.name; }

/// Leaves an old pattern file behind, to show whether it is emptied.
void old_pattern(const temp_dir& dir, run_options& options);

/// An old pat.txt of `bytes` bytes of text pattern ("1\n"s).
setup_fn old_pattern_of(size_t bytes);

/// Makes the run load the fault library (tests/fault_shim.cc) with the
/// fault `variable` set to `path`.
void inject_fault(run_options& options, const std::string& variable, const std::string& path);

/// Makes the run get `signal` once it has written `bytes` to `path` (in
/// the scratch directory), in the middle of its writes.
setup_fn signal_after(const char* path, long long bytes, int signal);

/// Makes every allocation of more than `bytes` fail.
setup_fn memory_above(long long bytes);

/// Runs `c` with `program` and checks everything it names.
void expect_run(const run_case& c, const std::string& program = JBMPATTERN_BINARY);

#endif  // JBMPATTERN_TESTS_RUN_CASES_H_
