#include "base/output.h"

#include <errno.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

// Writes all `n` bytes by calls of `write_some`, retrying after a signal.
template <class Write>
bool write_fully(const char* p, size_t n, Write write_some) {
  while (n > 0) {
    ssize_t done = write_some(p, n);
    if (done < 0 && errno == EINTR) continue;
    // 0 is no progress: retrying would spin for as long as the file system
    // keeps answering so.
    if (done <= 0) return false;
    p += done;
    n -= size_t(done);
  }
  return true;
}

}  // namespace

bool write_all(int fd, const char* p, size_t n) {
  return write_fully(p, n, [fd](const char* q, size_t k) { return write(fd, q, k); });
}

bool write_all_at(int fd, const char* p, size_t n, int64_t offset) {
  return write_fully(p, n, [fd, &offset](const char* q, size_t k) {
    ssize_t done = pwrite(fd, q, k, off_t(offset));
    if (done > 0) offset += done;
    return done;
  });
}

void init_output(output& o, int fd, char* storage, size_t storage_size) {
  o.fd = fd;
  o.buffer = storage;
  o.capacity = storage_size;
  o.used = 0;
  o.failed = false;
  o.text = nullptr;
}

void init_text_output(output& o, std::string& text, char* storage, size_t storage_size) {
  init_output(o, -1, storage, storage_size);
  o.text = &text;
}

namespace {

bool write_out(output& o, const char* p, size_t n) {
  if (!o.text) return write_all(o.fd, p, n);
  o.text->append(p, n);
  return true;
}

}  // namespace

bool flush_output(output& o) {
  if (!o.failed && o.used > 0 && !write_out(o, o.buffer, o.used)) o.failed = true;
  o.used = 0;
  return !o.failed;
}

void put(output& o, const char* p, size_t n) {
  if (o.failed) return;
  if (o.capacity - o.used < n) {
    flush_output(o);
    if (n >= o.capacity) {  // too large to collect: straight out
      if (!o.failed && !write_out(o, p, n)) o.failed = true;
      return;
    }
  }
  memcpy(o.buffer + o.used, p, n);
  o.used += n;
}

void put(output& o, const char* text) { put(o, text, strlen(text)); }

void put(output& o, char c) { put(o, &c, 1); }

namespace {

// `n`'s decimal digits, written to end at `end`; returns where they start.
char* digits_before(char* end, uint64_t n) {
  do {
    *--end = char('0' + n % 10);
    n /= 10;
  } while (n != 0);
  return end;
}

}  // namespace

void put_decimal(output& o, int64_t v) {
  char digits[24];
  char* const end = digits + sizeof digits;
  // The magnitude as unsigned, so that the most negative number has one.
  char* at = digits_before(end, v < 0 ? 0 - uint64_t(v) : uint64_t(v));
  if (v < 0) *--at = '-';
  put(o, at, size_t(end - at));
}

void put_fixed(output& o, double v, int decimals) {
  static constexpr double kScale[] = {1, 10, 100, 1000, 10000};
  double scaled = decimals >= 0 && decimals <= 4 ? fabs(v) * kScale[decimals] : NAN;
  // Below 2^52 every whole number and every half is a double, and rounding
  // keeps order, so the scaled value, rounded once, lies on the same side
  // of each of them as the exact one, or on a half: only there does the
  // exact value decide, and printf, which rounds it, writes it.
  if (scaled < 4503599627370496.0) {
    double whole = floor(scaled);
    double fraction = scaled - whole;
    if (fraction != 0.5) {
      uint64_t n = uint64_t(whole) + (fraction > 0.5 ? 1 : 0);
      char text[32];
      char* const end = text + sizeof text;
      char* at = end;
      for (int i = 0; i < decimals; ++i, n /= 10) *--at = char('0' + n % 10);
      if (decimals > 0) *--at = '.';
      at = digits_before(at, n);
      if (signbit(v)) *--at = '-';
      put(o, at, size_t(end - at));
      return;
    }
  }
  print(o, "%.*f", decimals, v);
}

void put_csv_field(output& o, const char* text) {
  if (!strpbrk(text, ",\"\r\n")) {
    put(o, text);
    return;
  }
  put(o, '"');
  for (const char* p = text; *p; ++p) {
    const char* quote = strchr(p, '"');
    if (!quote) {
      put(o, p);
      break;
    }
    put(o, p, size_t(quote - p + 1));
    put(o, '"');
    p = quote;
  }
  put(o, '"');
}

namespace {

// Formats into `small` when it fits, else into memory of the right size;
// `*heap` is then set and must be freed.
const char* format_text(char* small, size_t small_size, char** heap, int* length,
                        const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  int n = vsnprintf(small, small_size, format, args);
  *heap = nullptr;
  *length = n < 0 ? 0 : n;
  if (n >= 0 && size_t(n) >= small_size) {
    *heap = static_cast<char*>(malloc(size_t(n) + 1));
    if (*heap) {
      vsnprintf(*heap, size_t(n) + 1, format, again);
    } else {
      *length = int(small_size - 1);
    }
  }
  va_end(again);
  return *heap ? *heap : small;
}

// printf(3) formatting, on the stack when it fits.
struct formatted {
  char small[1024];
  char* heap;
  const char* text;
  size_t length;
  formatted(const char* format, va_list args) {
    int n;
    text = format_text(small, sizeof small, &heap, &n, format, args);
    length = size_t(n);
  }
  ~formatted() { free(heap); }
  formatted(const formatted&) = delete;
  formatted& operator=(const formatted&) = delete;
};

}  // namespace

void print(output& o, const char* format, ...) {
  va_list args;
  va_start(args, format);
  formatted text(format, args);
  va_end(args);
  put(o, text.text, text.length);
}

output& standard_output() {
  static char storage[16 * 1024];
  static output o = {1, storage, sizeof storage, 0, false};
  return o;
}

void print_error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  formatted text(format, args);
  va_end(args);
  write_all(2, text.text, text.length);
}

void print_text_error(void (*write)(output&)) {
  static char storage[4096];
  output err;
  init_output(err, 2, storage, sizeof storage);
  write(err);
  flush_output(err);
}
