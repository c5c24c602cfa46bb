#include "files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "jbmpattern.h"
#include "output.h"

namespace {

bool same_file(const struct stat& a, const struct stat& b) {
  // Writing to a device such as /dev/null destroys nothing that was read.
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && !S_ISCHR(a.st_mode);
}

// A terminal or /dev/null as standard output is no file that an output
// could overwrite.
bool is_standard_output(const struct stat& st) {
  struct stat out;
  return fstat(1, &out) == 0 && (S_ISREG(out.st_mode) || S_ISFIFO(out.st_mode)) &&
         out.st_dev == st.st_dev && out.st_ino == st.st_ino;
}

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

void start_standard_streams() {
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
}

int open_profile(const char* path, struct stat& st) {
  // O_NONBLOCK is cleared again before anything is read.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0 && fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode) && fcntl(fd, F_SETFL, 0) == 0)
    return fd;
  if (fd >= 0) close(fd);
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

int open_output(const char* path, const struct stat* inputs, size_t count) {
  auto is_an_input = [&](const struct stat& st) {
    for (size_t i = 0; i < count; ++i)
      if (same_file(st, inputs[i])) return true;
    return false;
  };
  struct stat st;
  if (stat(path, &st) == 0 && is_an_input(st))
    return refuse_output(-1, path, "it is the input file");
  int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd >= 0 && fstat(fd, &st) == 0) {
    if (is_an_input(st)) return refuse_output(fd, path, "it is the input file");
    if (is_standard_output(st)) return refuse_output(fd, path, "it is standard output");
    if (!S_ISREG(st.st_mode)) return fd;
    // A file system without locks gets no protection, but still the file.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
      return refuse_output(fd, path, "it is being written by another run");
    if (ftruncate(fd, 0) == 0) return fd;
  }
  if (fd >= 0) close(fd);
  print_error("unable to open %s\n", path);
  return -1;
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
  if (close(fd) != 0 && status == status_ok) {
    print_error("unable to write %s\n", path);
    status = status_failed;
  }
  return status;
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
