#include "profile/window_reader.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

namespace {

// Not a digit, a sign, white space or a newline: it stops every fast path.
constexpr char kSentinel = 0;

void empty_buffer(window_reader& r) {
  r.pos = r.end = 0;
  r.buffer[0] = kSentinel;
}

// Reads the next block once the buffer is used up.  False at the end of
// the file or after a read error; the flags tell which.
bool refill(window_reader& r) {
  empty_buffer(r);
  if (r.end_of_file || r.read_error) return false;
  for (;;) {
    ssize_t n;
    if (r.range_end < 0) {
      n = read(r.fd, r.buffer, r.capacity);
    } else {
      // A range of the file, read at its own offset: other readers may
      // share the file.
      uint64_t left = uint64_t(r.range_end - r.range_at);
      n = left == 0 ? 0 : pread(r.fd, r.buffer, left < r.capacity ? left : r.capacity, r.range_at);
      if (n > 0) r.range_at += n;
    }
    if (n > 0) {
      r.end = size_t(n);
      r.buffer[r.end] = kSentinel;
      return true;
    }
    if (n == 0) {
      r.end_of_file = true;
      return false;
    }
    if (errno != EINTR) {
      r.read_error = true;
      return false;
    }
  }
}

}  // namespace

// A line block reads the bytes before the data as the end of a line.
static void mark_front(char* data) { memset(data - kReadFront, '\n', kReadFront); }

void init_reader(window_reader& r, int fd, read_buffer storage) {
  mark_front(storage.bytes);
  r.fd = fd;
  r.range_end = -1;
  struct stat st;
  r.opened = fstat(fd, &st) == 0 ? state_of(st) : file_state();
  r.buffer = storage.bytes;
  r.capacity = storage.capacity;
  r.end_of_file = r.read_error = false;
  empty_buffer(r);
}

void init_range_reader(window_reader& r, int fd, read_buffer storage, int64_t begin, int64_t end) {
  mark_front(storage.bytes);
  r.fd = fd;
  r.opened = file_state();
  r.buffer = storage.bytes;
  r.capacity = storage.capacity;
  r.end_of_file = r.read_error = false;
  r.range_at = begin;
  r.range_end = end;
  empty_buffer(r);
}

int64_t reader_offset(const window_reader& r) {
  int64_t at = r.range_end >= 0 ? r.range_at : int64_t(lseek(r.fd, 0, SEEK_CUR));
  return at < 0 ? at : at - int64_t(r.end - r.pos);
}

bool profile_unchanged(const window_reader& r) { return file_unchanged(r.fd, r.opened); }

rewind_result rewind_profile(window_reader& r) {
  if (r.before_rewind) r.before_rewind(r);
  empty_buffer(r);
  r.end_of_file = r.read_error = false;
  if (!profile_unchanged(r)) return rewind_result::changed;
  return lseek(r.fd, 0, SEEK_SET) == 0 ? rewind_result::ok : rewind_result::not_seekable;
}

line_result read_line_slow(window_reader& r, int32_t& value) {
  number_parser number;
  bool any = false;
  for (;;) {
    if (r.pos == r.end && !refill(r)) {
      if (r.read_error) return line_result::read_error;
      if (!any) return line_result::end_of_file;
      break;  // a last line without a newline
    }
    any = true;
    const char* p = r.buffer + r.pos;
    const char* end = r.buffer + r.end;
    while (p < end && *p != '\n' && feed_number(number, *p)) ++p;
    if (p < end && *p != '\n') {
      // The number has ended; the rest of the line does not count.
      p = static_cast<const char*>(memchr(p, '\n', size_t(end - p)));
      if (!p) p = end;
    }
    if (p < end) {
      r.pos = size_t(p - r.buffer) + 1;
      break;
    }
    r.pos = r.end;
  }
  value = number_value(number);
  return line_result::value;
}

line_result skip_line(window_reader& r) {
  bool any = false;
  for (;;) {
    if (r.pos == r.end && !refill(r)) {
      if (r.read_error) return line_result::read_error;
      return any ? line_result::value : line_result::end_of_file;
    }
    any = true;
    const char* p = r.buffer + r.pos;
    const void* newline = memchr(p, '\n', r.end - r.pos);
    if (newline) {
      r.pos = size_t(static_cast<const char*>(newline) - r.buffer) + 1;
      return line_result::value;
    }
    r.pos = r.end;
  }
}

skip_result skip_shift(window_reader& r, int32_t shift) {
  for (int32_t i = 0; i < shift; ++i) {
    line_result got = skip_line(r);
    if (got == line_result::value) continue;
    // A read error is no proof that the file is short.
    return got == line_result::end_of_file ? skip_result::short_file : skip_result::read_error;
  }
  return skip_result::ok;
}
