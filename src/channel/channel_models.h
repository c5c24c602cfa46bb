/// The pieces of a synthetic channel, each the same on every machine and
/// compiler: a published random generator (xoshiro256**, seeded through
/// splitmix64, as its authors advise), the distributions the delays come
/// from, computed with nothing but IEEE-754 addition, multiplication,
/// division and square root (and frexp and ldexp, which are exact), and
/// the loss models.
///
/// The loss models, in the convention of the common network emulators
/// (probabilities in percent on the command line, fractions here):
///   independent    each packet lost with `loss`
///   gilbert        a good and a bad state: good -> bad with p, bad -> good
///                  with r; a packet is lost with loss_bad in the bad state
///                  and loss_good in the good one
///   four-state     1 good, 2 good within a burst, 3 lost within a burst,
///                  4 lost alone: 1 -> 3 p13, 1 -> 4 p14, 3 -> 1 p31,
///                  3 -> 2 p32, 2 -> 3 p23, 4 -> 1 always; packets are
///                  lost in 3 and 4
/// Each packet is lost or not by the state it finds; then the channel moves.
#ifndef JBMPATTERN_CHANNEL_CHANNEL_MODELS_H_
#define JBMPATTERN_CHANNEL_CHANNEL_MODELS_H_

#include <stdint.h>

struct random_source {
  uint64_t s[4];
  double normal;  ///< the second of a pair of normal draws
  bool has_normal;
};

/// The state splitmix64 gives for `seed`.
random_source seeded(uint64_t seed);

inline uint64_t rotate_left(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

/// xoshiro256**: the next 64 random bits.
inline uint64_t next_random(random_source& r) {
  uint64_t* s = r.s;
  uint64_t result = rotate_left(s[1] * 5, 7) * 9;
  uint64_t t = s[1] << 17;
  s[2] ^= s[0];
  s[3] ^= s[1];
  s[1] ^= s[2];
  s[0] ^= s[3];
  s[2] ^= t;
  s[3] = rotate_left(s[3], 45);
  return result;
}

/// Uniform in [0, 1), 53 bits.
inline double uniform01(random_source& r) {
  return double(next_random(r) >> 11) * (1.0 / 9007199254740992.0);
}

/// The natural logarithm and the exponential from their series, and the
/// standard normal density and distribution function, so that no
/// library's rounding enters a profile.
double exact_log(double x);
double exact_exp(double x);
double normal_density(double z);
double normal_cdf(double z);

/// frexp(x, &e) and ldexp(x, k), both exact, done on the bits where the
/// numbers stay normal (and by the library otherwise): the library's calls
/// cost more than the arithmetic around them.
double split_exponent(double x, int& e);
double scale_exponent(double x, int k);

/// A standard normal draw (the polar method).
double standard_normal(random_source& r);

enum class delay_distribution : uint8_t { uniform, normal, pareto, paretonormal };

/// A draw with mean 0: uniform on [-1, 1); normal with standard deviation
/// 1; Pareto of shape 3 moved and scaled to mean 0 and standard deviation
/// 1; paretonormal (normal + 3 pareto) / 4.  A delay is the base plus the
/// jitter times the draw, rounded to whole ms and clamped to 0..1999.
double draw(random_source& r, delay_distribution d);

/// The delay models there are: a base of -1999 to 1999 ms (below 0, the
/// part of the distribution under 0 ms is clamped to 0 ms, as a LAN's
/// delays of 0 and 1 ms are), a jitter of 0 to 100,000 ms.
constexpr double kLowestBaseMs = -1999, kHighestBaseMs = 1999;
constexpr double kLargestJitterMs = 100000;

/// draw() made a block at a time, for a source that nothing else draws
/// from: the same values in the same order as calls of draw() on a fresh
/// source, but the logarithms, roots and cube roots of a block run side by
/// side rather than each waiting for the one before.
constexpr uint32_t kDrawBlock = 256;
struct draw_block {
  delay_distribution distribution = delay_distribution::normal;
  double values[kDrawBlock];
  uint32_t next = 0, count = 0;
};

void fill_draws(draw_block& b, random_source& r);

inline double next_draw(draw_block& b, random_source& r) {
  if (b.next == b.count) fill_draws(b, r);
  return b.values[b.next++];
}

/// The standardized Pareto of shape 3 at the probability `u` in [0, 1):
/// its inverse distribution function.
double pareto_at(double u);

/// Standard normal values correlated with the one before through a
/// Gaussian AR(1) process, z_t = rho z_t-1 + sqrt(1 - rho^2) e_t, so that
/// mapped through Phi and a distribution's inverse they keep exactly that
/// distribution.  Two processes run side by side, for the two parts of
/// paretonormal.
struct gaussian_process {
  double rho = 0;
  double z[2] = {0, 0};
  bool started[2] = {false, false};
};

double next_gaussian(gaussian_process& g, int which, random_source& r);
/// The same step, from a standard normal draw `e` made elsewhere.
double step_gaussian(gaussian_process& g, int which, double e);

enum class loss_model : uint8_t { none, independent, gilbert, four_state };

struct loss_settings {
  loss_model model = loss_model::none;
  double loss = 0;                       ///< independent
  double p = 0, r = 1, loss_bad = 1, loss_good = 0;  ///< gilbert
  double p13 = 0, p31 = 1, p32 = 0, p23 = 1, p14 = 0;  ///< four-state
};

struct loss_channel {
  loss_settings settings;
  int state = 1;  ///< gilbert: 1 good, 2 bad; four-state: 1 to 4
};

/// Whether the next packet is lost; then the channel moves.
bool next_lost(loss_channel& c, random_source& r);

#endif  // JBMPATTERN_CHANNEL_CHANNEL_MODELS_H_
