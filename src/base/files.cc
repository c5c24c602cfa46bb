#include "base/files.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <new>
#include <vector>

#include "base/exit_status.h"
#include "base/output.h"

namespace {

bool same_file(const struct stat& a, const struct stat& b) {
  // Writing to a device such as /dev/null destroys nothing that was read.
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && !S_ISCHR(a.st_mode);
}

// A terminal or /dev/null as standard output or error is no file that an
// output could overwrite.
bool is_standard_stream(int fd, const struct stat& st) {
  struct stat out;
  return fstat(fd, &out) == 0 && (S_ISREG(out.st_mode) || S_ISFIFO(out.st_mode)) &&
         out.st_dev == st.st_dev && out.st_ino == st.st_ino;
}

// The outputs a signal must empty: opened by open_output() and not yet
// ended by finish_output().  Changed only by the thread that writes them,
// which is also the only one the handler runs on (block_run_signals()).
struct open_file {
  int fd;
  const char* path;
};
constexpr int kMostOpenOutputs = 8;
open_file open_outputs[kMostOpenOutputs];
volatile sig_atomic_t open_output_count = 0;

void add_open_output(int fd, const char* path) {
  int n = open_output_count;
  if (n == kMostOpenOutputs) return;
  open_outputs[n] = {fd, path};
  std::atomic_signal_fence(std::memory_order_seq_cst);
  open_output_count = n + 1;
}

void drop_open_output(int fd) {
  int n = open_output_count;
  for (int i = 0; i < n; ++i) {
    if (open_outputs[i].fd != fd) continue;
    open_outputs[i] = open_outputs[n - 1];
    std::atomic_signal_fence(std::memory_order_seq_cst);
    open_output_count = n - 1;
    return;
  }
}

// Outputs ended but still to be emptied if the run fails or is stopped:
// their paths, the first `finished_count` of the list.  The list grows
// with the run's signals held, so that the handler never meets it moving.
std::vector<const char*> finished_outputs;
volatile sig_atomic_t finished_count = 0;

constexpr int kRunSignals[] = {SIGTERM, SIGINT, SIGHUP};

// "interrupted: PATH emptied", in one write.
void say_emptied(const char* path) {
  char line[1024];
  size_t used = 0;
  auto add = [&](const char* text) {
    size_t k = strlen(text);
    if (k > sizeof line - 1 - used) k = sizeof line - 1 - used;
    memcpy(line + used, text, k);
    used += k;
  };
  add("interrupted: ");
  add(path);
  add(" emptied");
  line[used++] = '\n';
  write_all(2, line, used);
}

// Empties a closed output by its path, as a signal handler may.
void empty_by_path(const char* path) {
  int fd = open(path, O_WRONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return;
  int emptied = ftruncate(fd, 0);
  (void)emptied;
  close(fd);
}

// Only what is safe in a signal handler: open, ftruncate, close, write,
// raise.
void empty_outputs_and_end(int signal_number) {
  int n = open_output_count;
  for (int i = 0; i < n; ++i) {
    int emptied = ftruncate(open_outputs[i].fd, 0);
    (void)emptied;
    say_emptied(open_outputs[i].path);
  }
  for (int i = 0, n = finished_count; i < n; ++i) {
    empty_by_path(finished_outputs[size_t(i)]);
    say_emptied(finished_outputs[size_t(i)]);
  }
  // The handler was reset on entry and the signal is not blocked in it.
  raise(signal_number);
}

const char* busy_verb = "read";
const char* busy_path = "standard input";

int refuse_output(int fd, const char* path, const char* why) {
  if (fd >= 0) close(fd);
  print_error("unable to open %s: %s\n", path, why);
  return -1;
}

// A file system may report a failed write only when the file is closed.
// Closing a duplicate asks it while the file is still open, so that it can
// still be emptied.
bool close_copy(int fd) {
  int copy = dup(fd);
  return copy >= 0 && close(copy) == 0;
}

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

void start_run() {
  bool stdout_closed = false;
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    if (fd == 1) stdout_closed = true;
    // The lowest free number: `fd`, since the ones below it are open now.
    int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
  output& out = standard_output();
  out.used = 0;
  out.failed = stdout_closed;

  open_output_count = 0;
  finished_count = 0;
  struct sigaction on_signal = {};
  on_signal.sa_handler = empty_outputs_and_end;
  on_signal.sa_flags = SA_RESETHAND | SA_NODEFER;
  sigemptyset(&on_signal.sa_mask);
  for (int sig : kRunSignals) {
    struct sigaction before;
    // A signal ignored by whoever started the run (nohup) stays ignored.
    if (sigaction(sig, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    sigaction(sig, &on_signal, nullptr);
  }
  signal(SIGXFSZ, SIG_IGN);
}

sigset_t block_run_signals() {
  sigset_t run_signals, previous;
  sigemptyset(&run_signals);
  for (int sig : kRunSignals) sigaddset(&run_signals, sig);
  pthread_sigmask(SIG_BLOCK, &run_signals, &previous);
  return previous;
}

void restore_signals(const sigset_t& previous) { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }

void now_busy_with(const char* verb, const char* path) {
  busy_verb = verb;
  busy_path = path;
}

int fail_out_of_memory() {
  print_error("unable to %s %s: out of memory\n", busy_verb, busy_path);
  while (open_output_count > 0) {
    open_file f = open_outputs[open_output_count - 1];
    finish_output(f.fd, f.path, status_failed);
  }
  empty_finished_outputs();
  return status_failed;
}

int finish_one_of_many(int fd, const char* path, int status) {
  status = finish_output(fd, path, status);
  if (status != status_ok) return status;
  size_t n = size_t(finished_count);
  if (n == finished_outputs.size()) {
    // Room for twice as many, with the signals held while it moves.
    sigset_t held = block_run_signals();
    try {
      finished_outputs.resize(n < 64 ? 64 : 2 * n);
    } catch (const std::bad_alloc&) {
      restore_signals(held);
      throw;
    }
    restore_signals(held);
  }
  finished_outputs[n] = path;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  finished_count = int(n + 1);
  return status;
}

void empty_finished_outputs() {
  for (int i = 0, n = finished_count; i < n; ++i) empty_by_path(finished_outputs[size_t(i)]);
  finished_count = 0;
}

int open_profile(const char* path, struct stat& st) {
  // O_NONBLOCK is cleared again before anything is read.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0 && fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode) && fcntl(fd, F_SETFL, 0) == 0)
    return fd;
  int error = errno;
  if (fd >= 0) close(fd);
  if (fd < 0 && (error == EMFILE || error == ENFILE))
    print_error("unable to open %s: too many open files\n", path);
  else
    print_error("unable to open %s\n", path);
  return -1;
}

file_state state_of(const struct stat& st) {
  file_state s;
  s.watched = S_ISREG(st.st_mode);
  s.device = st.st_dev;
  s.inode = st.st_ino;
  s.size = st.st_size;
  s.modified = st.st_mtim;
  s.changed = st.st_ctim;
  return s;
}

bool file_unchanged(int fd, const file_state& state) {
  if (!state.watched) return true;
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  return st.st_dev == state.device && st.st_ino == state.inode && st.st_size == state.size &&
         same_time(st.st_mtim, state.modified) && same_time(st.st_ctim, state.changed);
}

// Opened without O_TRUNC and emptied only after the opened file itself has
// been checked, so a swapped link cannot slip by and a refused file keeps
// its content.
int open_output(const char* path, const struct stat& profile) {
  return open_output(path, &profile, 1);
}

namespace {

// open_output()'s checks and lock; a regular file is emptied where `empty`.
// `opened`, where given, gets what the file was when opened.
int open_checked_output(const char* path, const struct stat* inputs, size_t count, bool empty,
                        struct stat* opened = nullptr) {
  auto is_an_input = [&](const struct stat& st) {
    for (size_t i = 0; i < count; ++i)
      if (same_file(st, inputs[i])) return true;
    return false;
  };
  struct stat st;
  // Looked at before it is opened too, so that an input is refused as one
  // even where it cannot be opened for writing (a read-only profile); a run
  // without inputs need not look.
  if (count > 0 && stat(path, &st) == 0 && is_an_input(st))
    return refuse_output(-1, path, "it is the input file");
  int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd >= 0 && fstat(fd, &st) == 0) {
    if (is_an_input(st)) return refuse_output(fd, path, "it is the input file");
    if (is_standard_stream(1, st)) return refuse_output(fd, path, "it is standard output");
    if (is_standard_stream(2, st)) return refuse_output(fd, path, "it is standard error");
    if (opened) *opened = st;
    if (!S_ISREG(st.st_mode)) {
      add_open_output(fd, path);
      return fd;
    }
    // A file system without locks gets no protection, but still the file.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
      return refuse_output(fd, path, "it is being written by another run");
    // A new file is empty already; emptying it again would make some file
    // systems write it out at its close (the truncate-and-rewrite rule).
    if (!empty || st.st_size == 0 || ftruncate(fd, 0) == 0) {
      add_open_output(fd, path);
      return fd;
    }
  }
  if (fd >= 0) close(fd);
  print_error("unable to open %s\n", path);
  return -1;
}

int open_output_kept(const char* path, const struct stat* inputs, size_t count,
                     struct stat* opened) {
  return open_checked_output(path, inputs, count, false, opened);
}

// An output written over in place: its start, up to kRewrittenHeadBytes
// of a file of `size` bytes, is NUL until the rest is written and the file
// cut to its length; then the start is written, last.
size_t start_of(uint64_t size) {
  return size < kRewrittenHeadBytes ? size_t(size) : kRewrittenHeadBytes;
}

bool write_nul_start(int fd, uint64_t size) {
  static const char zeros[kRewrittenHeadBytes] = {};
  return write_all_at(fd, zeros, start_of(size), 0);
}

// The file, now `size` bytes, cut to `length`, then its start from `start`.
bool end_rewrite(int fd, uint64_t size, uint64_t length, const char* start) {
  return (size == length || ftruncate(fd, off_t(length)) == 0) &&
         write_all_at(fd, start, start_of(length), 0);
}

}  // namespace

int open_output(const char* path, const struct stat* inputs, size_t count) {
  return open_checked_output(path, inputs, count, true);
}

int open_output_to_rewrite(const char* path, const struct stat& profile, bool* rewritten) {
  *rewritten = false;
  struct stat st;
  // As open_output() opens it, but kept, so that an old file is not
  // emptied by the opening itself.
  int fd = open_output_kept(path, &profile, 1, &st);
  if (fd < 0 || !S_ISREG(st.st_mode)) return fd;
  if (!write_nul_start(fd, uint64_t(st.st_size))) {
    print_error("unable to write %s\n", path);
    drop_open_output(fd);
    close(fd);
    return -1;
  }
  *rewritten = true;
  return fd;
}

int write_output_whole(const char* path, const struct stat* inputs, size_t count,
                       const char* text, size_t n, int* status) {
  struct stat st;
  int fd = open_output_kept(path, inputs, count, &st);
  if (fd < 0) return -1;
  bool written;
  if (!S_ISREG(st.st_mode) || st.st_size == 0) {
    written = write_all(fd, text, n);
  } else {
    // Over the old file in place, as open_output_to_rewrite() does.
    size_t start = start_of(n);
    written = write_nul_start(fd, uint64_t(st.st_size)) &&
              write_all_at(fd, text + start, n - start, int64_t(start)) &&
              end_rewrite(fd, uint64_t(st.st_size), n, text);
  }
  *status = status_ok;
  if (!written) {
    print_error("unable to write %s\n", path);
    *status = status_failed;
  }
  return fd;
}

int finish_rewritten_output(int fd, const char* path, int status, uint64_t length,
                            const char* head) {
  if (status == status_ok) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !end_rewrite(fd, uint64_t(st.st_size), length, head)) {
      print_error("unable to write %s\n", path);
      status = status_failed;
    }
  }
  return finish_output(fd, path, status);
}

int finish_output(int fd, const char* path, int status) {
  if (status == status_ok && !close_copy(fd)) {
    print_error("unable to write %s\n", path);
    status = status_failed;
  }
  if (status != status_ok) {
    // Best effort: after a failed write the file system may refuse this too.
    int emptied = ftruncate(fd, 0);
    (void)emptied;
  }
  // A signal from here on finds the file as complete as the run leaves it.
  drop_open_output(fd);
  if (close(fd) != 0 && status == status_ok) {
    print_error("unable to write %s\n", path);
    status = status_failed;
  }
  return status;
}

int finish_outputs(const int* fds, const char* const* paths, size_t n, int status) {
  for (size_t i = 0; i < n && status == status_ok; ++i) {
    if (fds[i] >= 0 && !close_copy(fds[i])) {
      print_error("unable to write %s\n", paths[i]);
      status = status_failed;
    }
  }
  for (size_t i = 0; i < n; ++i)
    if (fds[i] >= 0) status = finish_output(fds[i], paths[i], status);
  return status;
}

bool standard_output_is_no_input(const struct stat* inputs, size_t count) {
  struct stat out;
  if (fstat(1, &out) != 0) return true;
  for (size_t i = 0; i < count; ++i) {
    if (same_file(out, inputs[i]) && (S_ISREG(out.st_mode) || S_ISFIFO(out.st_mode))) {
      print_error("unable to write standard output: it is the input file\n");
      return false;
    }
  }
  return true;
}

int check_stdout(int status) {
  bool written = flush_output(standard_output());
  if (!close_copy(1)) written = false;
  if (!written && status == status_ok) {
    print_error("unable to write standard output\n");
    return status_failed;
  }
  return status;
}
