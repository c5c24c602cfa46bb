/*
 * Gives tests scratch directories, whole-file access and two ways to run the program. run_program
 * forks, sets up descriptors, signals and limits in the child and executes the binary, while the
 * parent feeds standard input, may send signals, waits, and reads the output back from files.
 * run_in_process calls an entry function directly under GoogleTest's capture. File helpers and
 * parent-side setup report trouble by throwing; the child can only exit with 127.
 */
#include "support/test_files.h"

#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include <gtest/gtest.h>

#include "base/output.h"

namespace {

int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
  // remove() deletes files and empty directories alike, so one callback serves the whole tree.
  return remove(path);
}

void fail(const std::string& what) { throw std::runtime_error(what); }

}  // namespace

temp_dir::temp_dir() {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/jbmpattern-test-XXXXXX";
  // mkdtemp replaces the X's in place and so needs a writable, null-terminated buffer.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back(0);
  if (!mkdtemp(name.data())) fail("mkdtemp");
  path = name.data();
}

// FTW_DEPTH visits a directory after its contents, when it is empty and can be removed; FTW_PHYS
// keeps the walk from following symbolic links out of the tree.
temp_dir::~temp_dir() { nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS); }

void write_file(const std::string& path, const std::string& content) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) fail("cannot write " + path);
  fwrite(content.data(), 1, content.size(), f);
  // Buffered bytes may reach the file only at fclose, so a full disk can show up here.
  if (fclose(f) != 0) fail("cannot write " + path);
}

std::string read_file(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) fail("cannot read " + path);
  std::string content;
  char block[65536];
  for (size_t n; (n = fread(block, 1, sizeof block, f)) > 0;) content.append(block, n);
  fclose(f);
  return content;
}

bool file_exists(const std::string& path) {
  struct stat st;
  // lstat looks at the entry itself, so a dangling symbolic link counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

run_output run_program(const std::string& program,
                       const std::vector<std::string>& args,
                       const run_options& options) {
  signal(SIGPIPE, SIG_IGN);  // a child may refuse its piped input unread
  temp_dir capture;
  std::string out_path = options.stdout_file.empty() ? capture.file("out") : options.stdout_file;
  std::string err_path = options.stderr_file.empty() ? capture.file("err") : options.stderr_file;

  std::string name = program.substr(program.find_last_of('/') + 1);
  // The pointers borrow from name, args and options.env, which must stay unchanged until the child
  // has called execve.
  std::vector<char*> argv{const_cast<char*>(name.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : options.env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  int feed[2] = {-1, -1};
  if (options.stdin_pipe && pipe(feed) != 0) fail("pipe");
  pid_t pid = fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    int in = options.stdin_pipe ? feed[0]
             : options.stdin_file.empty() ? open("/dev/null", O_RDONLY)
                                          : open(options.stdin_file.c_str(), O_RDONLY);
    // Opened before the chdir below, so relative redirection paths are resolved against the test's
    // own directory, not options.cwd.
    int out = open(out_path.c_str(),
                   O_WRONLY | O_CREAT | (options.stdout_append ? O_APPEND : O_TRUNC), 0600);
    int err = open(err_path.c_str(),
                   O_WRONLY | O_CREAT | (options.stderr_append ? O_APPEND : O_TRUNC), 0600);
    if (in < 0 || out < 0 || err < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // If the child kept this write end, its standard input would never reach end of file.
    if (options.stdin_pipe) close(feed[1]);
    if (in > 2) close(in);
    if (out > 2) close(out);
    if (err > 2) close(err);
    // Comes after the dup2 calls, which would otherwise open these descriptors again.
    for (int fd : options.closed) close(fd);
    for (int sig : options.ignored) signal(sig, SIG_IGN);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(127);
    if (options.file_size_limit > 0) {
      // The limit also covers captured output, as that goes to regular files.
      struct rlimit limit = {rlim_t(options.file_size_limit), rlim_t(options.file_size_limit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
    }
    if (options.open_files_limit > 0) {
      struct rlimit limit = {rlim_t(options.open_files_limit), rlim_t(options.open_files_limit)};
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(127);
    }
    // A pending alarm survives execve, so it still ends a program that hangs.
    alarm(60);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  if (options.stdin_pipe) {
    close(feed[0]);
    const char* p = options.stdin_data.data();
    size_t left = options.stdin_data.size();
    size_t pause_at = options.stdin_pause_after;
    while (left > 0) {
      // With 25 bytes and a pause after 10, the pieces are 10, the pause, then 15. A short write
      // of 6 is followed by a piece of 4, so the pause still falls exactly at 10.
      if (pause_at > 0 && size_t(p - options.stdin_data.data()) == pause_at) {
        usleep(100000);
        if (options.signal_in_pause) {
          kill(pid, options.signal_in_pause);
          break;
        }
      }
      size_t piece = pause_at > size_t(p - options.stdin_data.data())
                         ? pause_at - size_t(p - options.stdin_data.data())
                         : left;
      ssize_t n = write(feed[1], p, piece < left ? piece : left);
      // With SIGPIPE ignored, a child that has closed its input makes write fail here instead of
      // killing the test.
      if (n <= 0) break;
      p += n;
      left -= size_t(n);
    }
    close(feed[1]);
  }
  int wstatus = 0;
  if (!options.kill_when_file.empty()) {
    // Polled: the child is killed while it writes, at a size it has passed.
    bool killed = false;
    for (;;) {
      // Without blocking until the signal is sent, then blocking to collect the child. A child
      // that ends before the file reaches the size is collected here too, with its own status.
      pid_t done = waitpid(pid, &wstatus, killed ? 0 : WNOHANG);
      if (done == pid) break;
      if (done < 0) fail("waitpid");
      struct stat st;
      if (stat(options.kill_when_file.c_str(), &st) == 0 && st.st_size >= options.kill_when_bytes) {
        kill(pid, options.kill_signal);
        killed = true;
        continue;
      }
      usleep(500);
    }
  } else if (waitpid(pid, &wstatus, 0) != pid) {
    fail("waitpid");
  }
  run_output result;
  // A child killed by SIGKILL (9) gives 137, as in a shell.
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  if (options.stdout_file.empty()) result.out = read_file(out_path);
  result.err = read_file(err_path);
  return result;
}

run_output run_in_process(const std::function<int(int, char**)>& entry,
                          std::vector<std::string> args) {
  args.insert(args.begin(), "jbmpattern");
  std::vector<char*> argv;
  // Pointers are taken only after the insert, which may move the strings. args is a by-value copy,
  // so entry may write to its arguments.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  run_output r;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  r.status = entry(int(args.size()), argv.data());
  // Must happen while the capture is still on, or text left in the program's own buffer would be
  // missing from r.out.
  flush_output(standard_output());
  r.out = testing::internal::GetCapturedStdout();
  r.err = testing::internal::GetCapturedStderr();
  return r;
}
