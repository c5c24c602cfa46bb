// Writes a synthetic delay and error profile to standard output: one packet
// every 20 ms over a path with a fixed floor delay, a slowly wandering
// queueing delay, a heavy tail of single late packets, occasional delay
// spikes that drain one packet interval at a time, and bursty loss from a
// two-state (good/bad) channel.
//
//   make_profile [-n packets] [-s seed] [-l loss_percent]
//
// -l sets the long-run network loss (in bursts, by how often the channel
// turns bad); without it the channel turns bad with a chance of 0.4 % a
// packet, about 1.3 % loss.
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

constexpr double kFloorMs = 18;
constexpr double kPacketIntervalMs = 20;
// The two-state channel: lost with these chances in the bad and the good
// state, and back to good with this chance a packet.
constexpr double kBadLoss = 0.6, kGoodLoss = 0.002, kBadToGood = 0.25;

}  // namespace

int main(int argc, char** argv) {
  long packets = 7500;
  uint64_t seed = 1;
  double good_to_bad = 0.004;
  for (int c; (c = getopt(argc, argv, "n:s:l:")) != -1;) {
    if (c == 'n') {
      packets = atol(optarg);
    } else if (c == 's') {
      seed = strtoull(optarg, nullptr, 10);
    } else if (c == 'l' && atof(optarg) * 0.01 > kGoodLoss && atof(optarg) * 0.01 < kBadLoss) {
      // The share of time in the bad state that gives this loss.
      double bad = (atof(optarg) * 0.01 - kGoodLoss) / (kBadLoss - kGoodLoss);
      good_to_bad = bad * kBadToGood / (1 - bad);
    } else {
      fprintf(stderr, "usage: make_profile [-n packets] [-s seed] [-l loss_percent]\n");
      return 2;
    }
  }

  random_source rnd{seed};
  double queue_ms = 4;
  double spike_ms = 0;
  bool bad_channel = false;
  for (long i = 0; i < packets; ++i) {
    bad_channel = bad_channel ? rnd.uniform() >= kBadToGood : rnd.uniform() < good_to_bad;
    bool lost = rnd.uniform() < (bad_channel ? kBadLoss : kGoodLoss);

    queue_ms = 0.9 * queue_ms + 0.1 * (12 * rnd.uniform());
    // Pareto with shape 2 from 1 ms up: most packets gain little, a few a lot.
    double tail_ms = 1 / sqrt(1 - rnd.uniform()) - 1;
    if (rnd.uniform() < 0.0007) spike_ms = 150 + 450 * rnd.uniform();
    double delay = kFloorMs + queue_ms + 3 * tail_ms + spike_ms;
    spike_ms = spike_ms > kPacketIntervalMs ? spike_ms - kPacketIntervalMs : 0;

    if (lost) {
      fputs("-1\n", stdout);
    } else {
      long ms = long(delay);
      printf("%ld\n", ms > 1999 ? 1999 : ms);
    }
  }
  return fflush(stdout) == 0 ? 0 : 1;
}
