/// The seeded generator of the example programs (make_profile, make_queue):
/// splitmix64, and uniform numbers in [0, 1) from its top 53 bits.  The
/// sample profile is made with it, so it stays as it is.
#ifndef JBMPATTERN_EXAMPLES_SPLITMIX_H_
#define JBMPATTERN_EXAMPLES_SPLITMIX_H_

#include <stdint.h>

struct random_source {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
  }
  double uniform() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
};

#endif  // JBMPATTERN_EXAMPLES_SPLITMIX_H_
