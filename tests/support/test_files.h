/// Test helpers: scratch directories, whole-file reads and writes, and
/// running a built program with its standard streams captured.
#ifndef JBMPATTERN_TESTS_TEST_FILES_H_
#define JBMPATTERN_TESTS_TEST_FILES_H_

#include <functional>
#include <string>
#include <vector>

/// A fresh directory under $TMPDIR (or /tmp), removed with all it holds.
struct temp_dir {
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  std::string file(const std::string& name) const { return path + "/" + name; }
  std::string path;
};

void write_file(const std::string& path, const std::string& content);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);

struct run_options {
  std::string cwd;           ///< empty: the test's own
  std::string stdin_file;    ///< redirect standard input from this file
  bool stdin_pipe = false;   ///< or feed it `stdin_data` through a pipe
  std::string stdin_data;
  /// The pipe delivers this many bytes, then, a tenth of a second later,
  /// the rest, as a slow writer does; 0: all at once.
  size_t stdin_pause_after = 0;
  /// Sent to the child in that pause, while it waits for the rest; the
  /// rest is then not fed.
  int signal_in_pause = 0;
  std::string stdout_file;   ///< send standard output here, not to capture
  bool stdout_append = false;  ///< ... appended to, as by >>, not emptied
  std::string stderr_file;   ///< send standard error here (it is read back)
  bool stderr_append = false;  ///< ... appended to, as by 2>>, not emptied
  long long file_size_limit = 0;  ///< RLIMIT_FSIZE in bytes (ulimit -f); 0: none
  long open_files_limit = 0;      ///< RLIMIT_NOFILE (ulimit -n); 0: as it is
  /// Once the file `kill_when_file` has reached `kill_when_bytes`, the child
  /// gets `kill_signal` from this process, as from a user's kill.
  std::string kill_when_file;
  long long kill_when_bytes = 0;
  int kill_signal = 0;
  std::vector<int> closed;   ///< standard descriptors the child starts without
  std::vector<int> ignored;  ///< signals the child starts with ignored, as under nohup
  std::vector<std::string> env;  ///< the whole environment of the child
};

struct run_output {
  int status = -1;  ///< exit status, or 128 + signal
  std::string out;
  std::string err;
};

/// Runs `program` with argv[0] = its base name, so getopt's diagnostics
/// read the same wherever the build lives.  A child that runs for more than
/// a minute is killed (status 128 + SIGALRM): a hang fails its test.
run_output run_program(const std::string& program,
                       const std::vector<std::string>& args,
                       const run_options& options = {});

/// Calls `entry(argc, argv)` in this process, argv[0] being "jbmpattern",
/// and catches what it writes to standard output and error.
run_output run_in_process(const std::function<int(int, char**)>& entry,
                          std::vector<std::string> args);

#endif  // JBMPATTERN_TESTS_TEST_FILES_H_
