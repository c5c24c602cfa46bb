// The two ends of a real RTP stream for the network test.
//
//   rtp_peer send ADDRESS PORT COUNT FIRST_SEQUENCE > sent.log
//   rtp_peer receive PORT > received.log
//
// The sender sends COUNT packets 20 ms apart, PT 96 with a 90 kHz
// timestamp taken from the clock just before each send, and logs
// "SEQUENCE TIMESTAMP_NS SENT_NS": the timestamp's instant and the
// kernel's own time of sending.  The receiver logs "SEQUENCE NS", the
// kernel's time of receiving, for what its socket got, and ends after 3 s
// without a packet.  Kernel times are those a capture sees, so that a busy
// machine, which delays the programs, does not move them.
#include <arpa/inet.h>
#include <linux/net_tstamp.h>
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

int64_t ns_of(const timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

// recvmsg(2) into `data`, with the control messages (the kernel's times)
// into `control`; `m` and `io` hold them for CMSG_FIRSTHDR.
ssize_t receive(int s, void* data, size_t size, char* control, size_t control_size, int flags,
                msghdr& m, iovec& io) {
  io = {data, size};
  m = {};
  m.msg_iov = &io;
  m.msg_iovlen = 1;
  m.msg_control = control;
  m.msg_controllen = control_size;
  return recvmsg(s, &m, flags);
}

// The kernel's time of sending of the packet just sent, from the error
// queue; 0 when none comes.
int64_t sent_time(int s) {
  for (int tries = 0; tries < 100; ++tries) {
    char data[256], control[512];
    msghdr m;
    iovec io;
    if (receive(s, data, sizeof data, control, sizeof control, MSG_ERRQUEUE, m, io) < 0) {
      pollfd p = {s, POLLERR, 0};
      poll(&p, 1, 10);
      continue;
    }
    for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c))
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPING) {
        timespec t[3];
        memcpy(t, CMSG_DATA(c), sizeof t);
        return ns_of(t[0]);
      }
  }
  return 0;
}

int send_stream(const char* address, int port, int count, int first) {
  int s = socket(AF_INET, SOCK_DGRAM, 0);
  int flags =
      SOF_TIMESTAMPING_TX_SOFTWARE | SOF_TIMESTAMPING_SOFTWARE | SOF_TIMESTAMPING_OPT_TSONLY;
  if (setsockopt(s, SOL_SOCKET, SO_TIMESTAMPING, &flags, sizeof flags) != 0) return 2;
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
    printf("%u %lld %lld\n", unsigned(sequence),
           (long long)(start + int64_t(timestamp) * 100000 / 9), (long long)sent_time(s));
  }
  return 0;
}

int receive_stream(int port) {
  int s = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in at = {};
  at.sin_family = AF_INET;
  at.sin_port = htons(uint16_t(port));
  int on = 1;
  if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
      setsockopt(s, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0)
    return 2;
  fprintf(stderr, "ready\n");
  for (;;) {
    pollfd p = {s, POLLIN, 0};
    if (poll(&p, 1, 3000) <= 0) break;
    unsigned char b[2048];
    char control[256];
    msghdr m;
    iovec io;
    ssize_t n = receive(s, b, sizeof b, control, sizeof control, 0, m, io);
    if (n < 12) continue;
    int64_t received = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c))
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
        timespec t;
        memcpy(&t, CMSG_DATA(c), sizeof t);
        received = ns_of(t);
      }
    printf("%u %lld\n", unsigned(b[2] << 8 | b[3]), (long long)received);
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
