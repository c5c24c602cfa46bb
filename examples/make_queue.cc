// Writes the delay and error profile of a packet every 20 ms through one
// queue shared with bursty cross traffic: the queue's backlog follows
// Lindley's recursion, w = max(0, w + work - 20 ms), where `work` is the
// cross traffic that came since the packet before (bursts that switch on
// and off, with random sizes); a packet that finds the queue full is lost,
// and a route change moves the floor delay part of the way through.  None
// of jbmpattern-synth's models makes such a profile, which is why the fit
// loop's tests and benchmark use it.
//
//   make_queue [-n packets] [-s seed]
//
// The same seed gives the same file on every machine: the only arithmetic
// is IEEE addition, multiplication, division and square root.

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "splitmix.h"

namespace {

constexpr double kIntervalMs = 20;
constexpr double kCapacityMs = 180;        // a full queue loses the packet
constexpr double kOnWork = 24, kOffWork = 8;  // cross traffic's mean work an interval
constexpr double kOnToOff = 0.04, kOffToOn = 0.02;

}  // namespace

int main(int argc, char** argv) {
  long packets = 30000;
  uint64_t seed = 1;
  for (int c; (c = getopt(argc, argv, "n:s:")) != -1;) {
    if (c == 'n') packets = atol(optarg);
    else if (c == 's') seed = strtoull(optarg, nullptr, 10);
    else return 2;
  }
  random_source r{seed};
  double backlog = 0;
  bool on = false;
  // The route changes 60 % of the way through: the floor rises.
  long change = packets * 3 / 5;
  for (long i = 0; i < packets; ++i) {
    double floor_ms = i < change ? 24 : 41;
    if (on ? r.uniform() < kOnToOff : r.uniform() < kOffToOn) on = !on;
    // Work in an interval: the sum of two uniform draws, around its mean.
    double work = (on ? kOnWork : kOffWork) * (r.uniform() + r.uniform());
    backlog = fmax(0, backlog + work - kIntervalMs);
    if (backlog > kCapacityMs) {
      backlog = kCapacityMs;
      printf("-1\n");
      continue;
    }
    double delay = floor_ms + backlog + 2 * r.uniform();
    printf("%ld\n", long(delay + 0.5));
  }
  return 0;
}
