#include "pattern/pattern_writer.h"

#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <unistd.h>

#include "profile/delay_histogram.h"

namespace {

pattern_entry make_entry(const char* symbol, uint32_t frames_per_packet) {
  pattern_entry e = {};
  for (uint32_t i = 0; i < frames_per_packet; ++i)
    for (const char* s = symbol; *s; ++s) e.bytes[e.size++] = *s;
  return e;
}

bool write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t done = write(fd, p, n);
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += done;
    n -= size_t(done);
  }
  return true;
}

void print_rate(const char* label, uint32_t count, uint32_t processed_count) {
  double rate = percentage(count, processed_count);
  // 0/0 carries the sign bit on common hardware; "-nan%" would suggest a
  // negative rate.
  if (isnan(rate))
    printf("%snan%%\n", label);
  else
    printf("%s%.3f%%\n", label, rate);
}

}  // namespace

void init_pattern_writer(pattern_writer& w, int fd, uint32_t frames_per_packet,
                         bool byte_oriented, char* storage, size_t storage_size) {
  w.fd = fd;
  w.ok_entry = make_entry(byte_oriented ? "!" : "0\n", frames_per_packet);
  w.loss_entry = make_entry(byte_oriented ? " " : "1\n", frames_per_packet);
  w.network_loss_count = w.late_loss_count = 0;
  w.buffer = storage;
  w.capacity = storage_size;
  w.used = 0;
  w.write_failed = false;
}

bool flush_pattern(pattern_writer& w) {
  if (!w.write_failed && w.fd >= 0 && !write_all(w.fd, w.buffer, w.used))
    w.write_failed = true;
  w.used = 0;
  return !w.write_failed;
}

void print_loss_report(uint32_t processed_count, uint32_t network_loss_count,
                       uint32_t late_loss_count, uint32_t frames_per_packet) {
  printf("#processed delay and error values: %i\n", int(processed_count));
  print_rate("network loss rate:   ", network_loss_count, processed_count);
  print_rate("late loss rate:      ", late_loss_count, processed_count);
  printf("distorted frames:    %u\n",
         (late_loss_count + network_loss_count) * frames_per_packet);
}
