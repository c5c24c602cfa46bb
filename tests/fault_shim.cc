// A library for LD_PRELOAD that makes a file misbehave the way odd file
// systems and unlucky timing do, exactly when a test says, so that the
// programs can be run against it with no sleeps and no races.  Each fault
// names the file it applies to by its path (as /proc/self/fd shows it):
//
//   FAULT_WRITE_ZERO=PATH     write(2) to PATH returns 0 and writes nothing
//   FAULT_CLOSE_EIO=PATH      close(2) of PATH closes it and fails with EIO
//   FAULT_REWRITE=PATH        at the FAULT_REWRITE_AT'th (default first)
//   FAULT_REWRITE_WITH=FILE   rewind of PATH (lseek to 0 from the start),
//   FAULT_REWRITE_AT=N        PATH gets FILE's content, in place
//
// Everything else goes straight to the kernel.

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

bool names(int fd, const char* variable) {
  const char* wanted = getenv(variable);
  if (!wanted || !*wanted) return false;
  char link[64], target[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0) return false;
  target[n] = 0;
  return strcmp(target, wanted) == 0;
}

void rewrite(const char* path, const char* source) {
  int in = open(source, O_RDONLY);
  int out = open(path, O_WRONLY);
  if (in < 0 || out < 0) abort();
  char block[65536];
  off_t size = 0;
  for (ssize_t n; (n = read(in, block, sizeof block)) > 0; size += n)
    if (syscall(SYS_write, out, block, size_t(n)) != n) abort();
  if (ftruncate(out, size) != 0) abort();
  syscall(SYS_close, in);
  syscall(SYS_close, out);
}

}  // namespace

extern "C" ssize_t write(int fd, const void* p, size_t n) {
  if (names(fd, "FAULT_WRITE_ZERO")) return 0;
  return syscall(SYS_write, fd, p, n);
}

extern "C" int close(int fd) {
  bool fail = names(fd, "FAULT_CLOSE_EIO");
  int result = int(syscall(SYS_close, fd));
  if (fail && result == 0) {
    errno = EIO;
    return -1;
  }
  return result;
}

extern "C" off_t lseek(int fd, off_t offset, int whence) {
  static int rewinds = 0;
  if (offset == 0 && whence == SEEK_SET && names(fd, "FAULT_REWRITE")) {
    const char* at = getenv("FAULT_REWRITE_AT");
    if (++rewinds == (at ? atoi(at) : 1)) rewrite(getenv("FAULT_REWRITE"), getenv("FAULT_REWRITE_WITH"));
  }
  return off_t(syscall(SYS_lseek, fd, offset, whence));
}
