#include "files.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "jbmpattern.h"

namespace {

bool same_file(const struct stat& a, const struct stat& b) {
  // Writing to a device such as /dev/null destroys nothing that was read.
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && !S_ISCHR(a.st_mode);
}

int refuse_input_as_output(const char* path) {
  fprintf(stderr, "unable to open %s: it is the input file\n", path);
  return -1;
}

}  // namespace

int open_profile(const char* path, struct stat& st) {
  // O_NONBLOCK is cleared again before anything is read.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0 && fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode) && fcntl(fd, F_SETFL, 0) == 0)
    return fd;
  if (fd >= 0) close(fd);
  fprintf(stderr, "unable to open %s\n", path);
  return -1;
}

// Opened without O_TRUNC and emptied only after the opened file itself has
// been compared with the profile, so a swapped link cannot slip by.
int open_output(const char* path, const struct stat& profile) {
  struct stat st;
  if (stat(path, &st) == 0 && same_file(st, profile)) return refuse_input_as_output(path);
  int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd >= 0 && fstat(fd, &st) == 0) {
    if (same_file(st, profile)) {
      close(fd);
      return refuse_input_as_output(path);
    }
    if (!S_ISREG(st.st_mode) || ftruncate(fd, 0) == 0) return fd;
  }
  if (fd >= 0) close(fd);
  fprintf(stderr, "unable to open %s\n", path);
  return -1;
}

int check_stdout(int status) {
  if (status == status_ok && (fflush(stdout) != 0 || ferror(stdout))) {
    fputs("unable to write standard output\n", stderr);
    return status_failed;
  }
  return status;
}
