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
//   FAULT_SIGNAL=PATH         once FAULT_SIGNAL_AFTER bytes have been
//   FAULT_SIGNAL_AFTER=N      written to PATH, the process gets signal
//   FAULT_SIGNAL_NUMBER=S     S, in the middle of its writes, as from a
//                             user's kill at that moment
//   FAULT_ALLOC_OVER=N        malloc, calloc, realloc and operator new of
//                             more than N bytes fail, as they do when
//                             memory runs out
//   FAULT_ALLOC_ON_THREADS=1  every allocation of a thread but the main
//                             one fails, as a thread's first ones do under
//                             a memory limit (its arena is reserved whole)
//
// Everything else goes straight to the kernel, or to the allocator that
// would have served the call (the sanitizer's, in that build).

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdint.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <new>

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

// The signal of FAULT_SIGNAL, sent to the process after the write that
// reaches its count, so that the handler finds the bytes in the file.  As
// a user's kill, it goes to the process, not to the thread that wrote,
// which may be one that keeps signals out.
void count_signal_bytes(int fd, ssize_t written) {
  static std::atomic<long long> total{0};
  static std::atomic<bool> raised{false};
  if (raised || written <= 0 || !names(fd, "FAULT_SIGNAL")) return;
  const char* after = getenv("FAULT_SIGNAL_AFTER");
  if ((total += written) < (after ? atoll(after) : 1) || raised.exchange(true)) return;
  const char* number = getenv("FAULT_SIGNAL_NUMBER");
  kill(getpid(), number ? atoi(number) : SIGTERM);
}

size_t allocation_limit() {
  const char* over = getenv("FAULT_ALLOC_OVER");
  size_t limit = over && *over ? size_t(strtoull(over, nullptr, 10)) : SIZE_MAX;
  static const bool threads_fail = getenv("FAULT_ALLOC_ON_THREADS") != nullptr;
  if (threads_fail && syscall(SYS_gettid) != getpid()) return 0;
  return limit;
}

template <class F>
F next_function(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" ssize_t write(int fd, const void* p, size_t n) {
  if (names(fd, "FAULT_WRITE_ZERO")) return 0;
  ssize_t written = syscall(SYS_write, fd, p, n);
  count_signal_bytes(fd, written);
  return written;
}

// Writes at an offset, as a pattern written in ranges on threads makes.
extern "C" ssize_t pwrite64(int fd, const void* p, size_t n, off_t offset) {
  if (names(fd, "FAULT_WRITE_ZERO")) return 0;
  ssize_t written = syscall(SYS_pwrite64, fd, p, n, offset);
  count_signal_bytes(fd, written);
  return written;
}

extern "C" ssize_t pwrite(int fd, const void* p, size_t n, off_t offset) {
  return pwrite64(fd, p, n, offset);
}

// dlsym may itself ask for a little memory before the real allocator is
// known: it gets it from here.
namespace {
alignas(16) char bootstrap[4096];
size_t bootstrap_used = 0;
bool resolving = false;

void* bootstrap_alloc(size_t n) {
  n = (n + 15) & ~size_t(15);
  if (bootstrap_used + n > sizeof bootstrap) return nullptr;
  void* p = bootstrap + bootstrap_used;
  bootstrap_used += n;
  return p;  // zeroed: static storage
}

template <class F>
F resolve(F& real, const char* name) {
  if (!real) {
    resolving = true;
    real = next_function<F>(name);
    resolving = false;
  }
  return real;
}

void* (*real_malloc)(size_t) = nullptr;
void* (*real_calloc)(size_t, size_t) = nullptr;
void* (*real_realloc)(void*, size_t) = nullptr;
void (*real_free)(void*) = nullptr;
}  // namespace

extern "C" void* malloc(size_t n) {
  if (resolving) return bootstrap_alloc(n);
  if (n > allocation_limit()) {
    errno = ENOMEM;
    return nullptr;
  }
  return resolve(real_malloc, "malloc")(n);
}

extern "C" void* calloc(size_t count, size_t size) {
  if (resolving) return bootstrap_alloc(count * size);
  if (size != 0 && count > allocation_limit() / size) {
    errno = ENOMEM;
    return nullptr;
  }
  return resolve(real_calloc, "calloc")(count, size);
}

extern "C" void* realloc(void* p, size_t n) {
  if (resolving) return bootstrap_alloc(n);  // dlsym's own, never grown
  if (n > allocation_limit()) {
    errno = ENOMEM;
    return nullptr;
  }
  return resolve(real_realloc, "realloc")(p, n);
}

extern "C" void free(void* p) {
  // What dlsym frees while the real free is looked up is left alone.
  if (resolving) return;
  if (p >= static_cast<void*>(bootstrap) && p < static_cast<void*>(bootstrap + sizeof bootstrap))
    return;
  resolve(real_free, "free")(p);
}

// operator new goes to the next one (the sanitizer keeps new and malloc
// apart), but fails as malloc does.
void* operator new(size_t n) {
  static auto real = next_function<void* (*)(size_t)>("_Znwm");
  if (n > allocation_limit()) throw std::bad_alloc();
  return real(n);
}

void* operator new[](size_t n) {
  static auto real = next_function<void* (*)(size_t)>("_Znam");
  if (n > allocation_limit()) throw std::bad_alloc();
  return real(n);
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
