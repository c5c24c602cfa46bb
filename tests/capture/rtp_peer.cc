// The two ends of a real RTP stream for the network test.
//
//   rtp_peer send ADDRESS PORT COUNT FIRST_SEQUENCE > sent.log
//   rtp_peer receive PORT > received.log
//
// The sender sends COUNT packets 20 ms apart, PT 96 with a 90 kHz
// timestamp taken from the clock just before each send, so that the
// timestamp says when the packet left to within 11 us; it logs
// "SEQUENCE NS" for each.  The receiver logs "SEQUENCE NS" for what its
// socket got, and ends after 3 s without a packet.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace {

int64_t now_ns() {
  timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

int send_stream(const char* address, int port, int count, int first) {
  int s = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_port = htons(uint16_t(port));
  if (s < 0 || inet_pton(AF_INET, address, &to.sin_addr) != 1) return 2;
  int64_t start = now_ns();
  for (int i = 0; i < count; ++i) {
    int64_t due = start + int64_t(i) * 20000000;
    timespec t = {time_t(due / 1000000000), long(due % 1000000000)};
    clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &t, nullptr);
    unsigned char p[12 + 160] = {0x80, 96};
    uint16_t sequence = uint16_t(first + i);
    int64_t sent = now_ns();
    uint32_t timestamp = uint32_t((sent - start) * 9 / 100000);  // 90 kHz
    p[2] = uint8_t(sequence >> 8), p[3] = uint8_t(sequence);
    for (int k = 0; k < 4; ++k) p[4 + k] = uint8_t(timestamp >> (24 - 8 * k));
    p[8] = 0x5e, p[9] = 0x1f, p[10] = 0x00, p[11] = 0x01;
    if (sendto(s, p, sizeof p, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) != sizeof p)
      return 2;
    // The timestamp's own instant, so that the log and the packet agree.
    printf("%u %lld\n", unsigned(sequence), (long long)(start + int64_t(timestamp) * 100000 / 9));
  }
  return 0;
}

int receive_stream(int port) {
  int s = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in at = {};
  at.sin_family = AF_INET;
  at.sin_port = htons(uint16_t(port));
  if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) return 2;
  fprintf(stderr, "ready\n");
  for (;;) {
    pollfd p = {s, POLLIN, 0};
    if (poll(&p, 1, 3000) <= 0) break;
    unsigned char b[2048];
    ssize_t n = recv(s, b, sizeof b, 0);
    if (n < 12) continue;
    printf("%u %lld\n", unsigned(b[2] << 8 | b[3]), (long long)now_ns());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc == 6 && strcmp(argv[1], "send") == 0)
    return send_stream(argv[2], atoi(argv[3]), atoi(argv[4]), atoi(argv[5]));
  if (argc == 3 && strcmp(argv[1], "receive") == 0) return receive_stream(atoi(argv[2]));
  fprintf(stderr, "usage: rtp_peer send ADDRESS PORT COUNT FIRST | receive PORT\n");
  return 2;
}
