/// Helpers for the fuzz targets: in-memory files, and the standard streams
/// of a call caught in memory.
#ifndef JBMPATTERN_FUZZ_FUZZ_UTIL_H_
#define JBMPATTERN_FUZZ_FUZZ_UTIL_H_

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "base/output.h"

/// An anonymous in-memory file holding `content`, positioned at its start.
inline int memory_file(const std::string& content) {
  int fd = memfd_create("fuzz", MFD_CLOEXEC);
  if (fd < 0) abort();
  for (size_t done = 0; done < content.size();) {
    ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n <= 0) abort();
    done += size_t(n);
  }
  lseek(fd, 0, SEEK_SET);
  return fd;
}

inline std::string file_content(int fd) {
  std::string content;
  char block[65536];
  lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = read(fd, block, sizeof block)) > 0;) content.append(block, size_t(n));
  return content;
}

/// The standard error the fuzzer started with, kept for reports while a
/// call's standard error is caught.
inline int real_stderr = -1;

extern "C" void __sanitizer_set_report_fd(void* fd);

/// Sends sanitizer reports to the real standard error; call once.
inline void keep_reports_visible() {
  if (real_stderr >= 0) return;
  real_stderr = dup(2);
  __sanitizer_set_report_fd(reinterpret_cast<void*>(intptr_t(real_stderr)));
}

/// Stops with a report on the real standard error when `ok` is false.
#define FUZZ_CHECK(ok)                                                       \
  do {                                                                      \
    if (!(ok)) {                                                            \
      if (real_stderr >= 0) dup2(real_stderr, 2);                           \
      fprintf(stderr, "check failed at %s:%d: %s\n", __FILE__, __LINE__, #ok); \
      abort();                                                              \
    }                                                                       \
  } while (0)

/// While it lives, file descriptor `fd` (1 or 2) goes to memory.
struct captured_stream {
  explicit captured_stream(int fd) : fd(fd), saved(dup(fd)), into(memory_file("")) {
    if (fd == 1) flush_output(standard_output());
    dup2(into, fd);
  }
  /// What was written so far; ends the capture.
  std::string take() {
    if (fd == 1) flush_output(standard_output());
    dup2(saved, fd);
    close(saved);
    std::string text = file_content(into);
    close(into);
    saved = into = -1;
    return text;
  }
  ~captured_stream() {
    if (saved >= 0) take();
  }
  int fd, saved, into;
};

#endif  // JBMPATTERN_FUZZ_FUZZ_UTIL_H_
