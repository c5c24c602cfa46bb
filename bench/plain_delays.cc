// The yardstick of jbmpattern-synth: a plain writer of COUNT pseudo-random
// delays as text, one a line (xorshift, a table of two-digit numbers, 1 MiB
// writes), into FILE.  What any profile writer must at least do.
//
//   plain_delays COUNT FILE
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: plain_delays COUNT FILE\n");
    return 2;
  }
  long count = atol(argv[1]);
  int fd = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return 1;
  char digits[100][2];
  for (int i = 0; i < 100; ++i) {
    digits[i][0] = char('0' + i / 10);
    digits[i][1] = char('0' + i % 10);
  }
  static char buffer[1 << 20];
  size_t used = 0;
  uint64_t x = 88172645463325252u;
  for (long i = 0; i < count; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    unsigned delay = 30 + unsigned(x % 40);  // 30 to 69 ms
    if (used + 3 > sizeof buffer) {
      if (write(fd, buffer, used) != ssize_t(used)) return 1;
      used = 0;
    }
    memcpy(buffer + used, digits[delay], 2);
    buffer[used + 2] = '\n';
    used += 3;
  }
  if (write(fd, buffer, used) != ssize_t(used)) return 1;
  return close(fd) == 0 ? 0 : 1;
}
