/// Everything the programs write goes out through write(2) here, never
/// through stdio: a write that returns -1 (other than EINTR) or 0 is a
/// failure, so a file system that stops taking data ends the run instead of
/// spinning in a retry loop.
///
/// `output` collects text in a fixed buffer that the caller owns and writes
/// it out when full or flushed.  The first failure is remembered and later
/// text is dropped, so a caller checks once, at the end.
#ifndef JBMPATTERN_OUTPUT_H_
#define JBMPATTERN_OUTPUT_H_

#include <stddef.h>
#include <stdint.h>

#include <string>

/// Writes all `n` bytes of `p` to `fd`.  False after a failed write or one
/// that made no progress.
bool write_all(int fd, const char* p, size_t n);
/// The same at `offset` of the file, with pwrite(2), leaving its offset.
bool write_all_at(int fd, const char* p, size_t n, int64_t offset);

struct output {
  int fd = -1;
  char* buffer = nullptr;
  size_t capacity = 0;
  size_t used = 0;
  bool failed = false;
  std::string* text = nullptr;  ///< collects what is written, instead of `fd`
};

void init_output(output& o, int fd, char* storage, size_t storage_size);

/// An output that collects its text in `text` instead of writing it, for
/// what a run may print only once all of it has gone well.
void init_text_output(output& o, std::string& text, char* storage, size_t storage_size);

void put(output& o, const char* p, size_t n);
void put(output& o, const char* text);
void put(output& o, char c);

/// `v` in decimal, as printf's "%lld" writes it.
void put_decimal(output& o, int64_t v);

/// `v` with `decimals` digits after the point, as printf's "%.*f" writes
/// it: by hand where that is sure to give the same digits (0 to 4
/// decimals, under 2^52 once scaled, not on a tie), by printf otherwise.
void put_fixed(output& o, double v, int decimals);

/// printf(3) formatting into `o`.
void print(output& o, const char* format, ...) __attribute__((format(printf, 2, 3)));

/// `text` as one CSV field (RFC 4180): as it is, or, when it holds a comma,
/// a quote or a line end, in quotes with its quotes doubled.
void put_csv_field(output& o, const char* text);

/// Writes out what the buffer holds; false once anything has failed.
bool flush_output(output& o);

/// Standard output, buffered.  A run flushes it through check_stdout()
/// (files.h).
output& standard_output();

/// One message line on standard error, written at once.  A failure to
/// write it cannot be reported anywhere and is ignored.
void print_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

/// A long text, such as a usage text, that `write` puts into an output,
/// written on standard error at once.
void print_text_error(void (*write)(output&));

#endif  // JBMPATTERN_OUTPUT_H_
