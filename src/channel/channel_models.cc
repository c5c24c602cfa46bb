#include "channel/channel_models.h"

#include <math.h>
#include <string.h>

namespace {

constexpr double kLn2 = 0.6931471805599453094;
constexpr double kSqrtHalf = 0.70710678118654752440;

uint64_t splitmix64(uint64_t& state) {
  uint64_t z = (state += 0x9e3779b97f4a7c15u);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
  return z ^ (z >> 31);
}

}  // namespace

// Standard normal, by the polar method: nothing but arithmetic, a square
// root and the logarithm.  Each round gives two; the second waits in the
// source.
double standard_normal(random_source& r) {
  if (r.has_normal) {
    r.has_normal = false;
    return r.normal;
  }
  for (;;) {
    double u = 2 * uniform01(r) - 1, v = 2 * uniform01(r) - 1;
    double s = u * u + v * v;
    if (s > 0 && s < 1) {
      double scale = sqrt(-2 * exact_log(s) / s);
      r.normal = v * scale;
      r.has_normal = true;
      return u * scale;
    }
  }
}

namespace {

double normal(random_source& r) { return standard_normal(r); }

// The cube root of `u` in (0, 1]: u = x 2^(3q) with x in [0.5, 4), a
// straight-line guess for x's root (within 12 %), three steps of Halley's
// method (each cubes the error), and 2^q.
double cube_root(double u) {
  int e;
  double x = split_exponent(u, e);  // u = x 2^e, x in [0.5, 1)
  int q = e >= 0 ? e / 3 : -((2 - e) / 3);  // floor(e / 3)
  x = scale_exponent(x, e - 3 * q);           // now in [0.5, 4)
  double y = 0.676 + 0.228 * x;
  for (int i = 0; i < 3; ++i) {
    double y3 = y * y * y;
    y *= (y3 + 2 * x) / (2 * y3 + x);
  }
  return scale_exponent(y, q);
}

}  // namespace

// Pareto of shape 3 from 1 up (mean 1.5, variance 0.75), standardized:
// y = (1 - u)^(-1/3) for u uniform.
double pareto_at(double u);

namespace {

double pareto(random_source& r) { return pareto_at(uniform01(r)); }

bool chance(random_source& r, double p) { return uniform01(r) < p; }

}  // namespace

random_source seeded(uint64_t seed) {
  random_source r = {};
  for (uint64_t& word : r.s) word = splitmix64(seed);
  return r;
}

double split_exponent(double x, int& e) {
  uint64_t bits;
  memcpy(&bits, &x, sizeof bits);
  int raw = int(bits >> 52) & 0x7ff;
  if (raw == 0 || raw == 0x7ff) return frexp(x, &e);
  e = raw - 1022;
  bits = (bits & ~(uint64_t(0x7ff) << 52)) | uint64_t(1022) << 52;
  memcpy(&x, &bits, sizeof x);
  return x;
}

double scale_exponent(double x, int k) {
  uint64_t bits;
  memcpy(&bits, &x, sizeof bits);
  int raw = int(bits >> 52) & 0x7ff;
  if (raw == 0 || raw == 0x7ff || raw + k <= 0 || raw + k >= 0x7ff) return ldexp(x, k);
  bits += uint64_t(int64_t(k)) << 52;
  memcpy(&x, &bits, sizeof x);
  return x;
}

double exact_log(double x) {
  // x = m 2^e with m in [sqrt(1/2), sqrt(2)); log m = 2 atanh((m - 1) / (m + 1)).
  int e;
  double m = split_exponent(x, e);  // exact: [0.5, 1)
  if (m < kSqrtHalf) {
    m *= 2;
    --e;
  }
  // |z| < 0.172: twelve terms reach below 2^-53 of the sum, by Horner's
  // rule from the last.
  static constexpr double kOdd[12] = {1.0,      1.0 / 3,  1.0 / 5,  1.0 / 7,
                                      1.0 / 9,  1.0 / 11, 1.0 / 13, 1.0 / 15,
                                      1.0 / 17, 1.0 / 19, 1.0 / 21, 1.0 / 23};
  double z = (m - 1) / (m + 1), z2 = z * z, sum = 0;
  for (int k = 11; k >= 0; --k) sum = sum * z2 + kOdd[k];
  sum *= z;
  return 2 * sum + e * kLn2;
}

double exact_exp(double x) {
  // x = k ln 2 + f, |f| <= ln 2 / 2, with ln 2 in two parts so that k ln 2
  // is exact; e^f by Horner's rule over its series.
  constexpr double kLn2High = 6.93147180369123816490e-01, kLn2Low = 1.90821492927058770002e-10;
  double k = floor(x / kLn2 + 0.5);
  double f = (x - k * kLn2High) - k * kLn2Low;
  static constexpr double kInverse[18] = {0,        1.0,      1.0 / 2,  1.0 / 3,  1.0 / 4,
                                          1.0 / 5,  1.0 / 6,  1.0 / 7,  1.0 / 8,  1.0 / 9,
                                          1.0 / 10, 1.0 / 11, 1.0 / 12, 1.0 / 13, 1.0 / 14,
                                          1.0 / 15, 1.0 / 16, 1.0 / 17};
  double sum = 1;
  for (int n = 17; n >= 1; --n) sum = 1 + sum * f * kInverse[n];
  return scale_exponent(sum, int(k));
}

double normal_density(double z) { return exact_exp(-z * z / 2) / sqrt(2 * M_PI); }

double normal_cdf(double z) {
  constexpr double kInverseSqrt2Pi = 0.39894228040143267794;
  double a = fabs(z);
  if (a < 3) {
    // Phi(z) = 1/2 + phi(z) (z + z^3/3 + z^5/(3 5) + ...), all terms of
    // one sign.
    double term = z, sum = z;
    for (int n = 3; n < 200 && fabs(term) > 1e-17 * fabs(sum); n += 2) {
      term *= z * z / n;
      sum += term;
    }
    return 0.5 + kInverseSqrt2Pi * exact_exp(-z * z / 2) * sum;
  }
  // The tail by Laplace's continued fraction for the Mills ratio:
  // Q(a) = phi(a) / (a + 1 / (a + 2 / (a + 3 / (a + ...)))).
  double fraction = a;
  for (int n = 60; n >= 1; --n) fraction = a + n / fraction;
  double tail = kInverseSqrt2Pi * exact_exp(-a * a / 2) / fraction;
  return z > 0 ? 1 - tail : tail;
}

double pareto_at(double u) { return (1 / cube_root(1 - u) - 1.5) / sqrt(0.75); }

double next_gaussian(gaussian_process& g, int which, random_source& r) {
  return step_gaussian(g, which, standard_normal(r));
}

double step_gaussian(gaussian_process& g, int which, double e) {
  if (!g.started[which]) {
    g.started[which] = true;
    return g.z[which] = e;  // the process starts in its stationary state
  }
  return g.z[which] = g.rho * g.z[which] + sqrt(1 - g.rho * g.rho) * e;
}

void fill_draws(draw_block& b, random_source& r) {
  // The random numbers in the order draw() takes them, then the arithmetic
  // on them, each value's independent of the others'.
  constexpr uint32_t kPairs = kDrawBlock / 2;
  double* values = b.values;
  switch (b.distribution) {
    case delay_distribution::uniform:
      for (uint32_t i = 0; i < kDrawBlock; ++i) values[i] = 2 * uniform01(r) - 1;
      break;
    case delay_distribution::pareto:
      for (uint32_t i = 0; i < kDrawBlock; ++i) values[i] = uniform01(r);
      for (uint32_t i = 0; i < kDrawBlock; ++i) values[i] = pareto_at(values[i]);
      break;
    case delay_distribution::normal:
    case delay_distribution::paretonormal: {
      // A pair of normal values a round of the polar method (the second
      // waits for the next draw); paretonormal takes a uniform for its
      // Pareto part after each, the first right after the pair.
      bool pareto_too = b.distribution == delay_distribution::paretonormal;
      double u[kPairs], v[kPairs], s[kPairs], first[kPairs], second[kPairs];
      for (uint32_t n = 0; n < kPairs;) {
        double x = 2 * uniform01(r) - 1;
        double y = 2 * uniform01(r) - 1;
        double q = x * x + y * y;
        if (!(q > 0 && q < 1)) continue;
        u[n] = x;
        v[n] = y;
        s[n] = q;
        if (pareto_too) {
          first[n] = uniform01(r);
          second[n] = uniform01(r);
        }
        ++n;
      }
      for (uint32_t i = 0; i < kPairs; ++i) {
        double scale = sqrt(-2 * exact_log(s[i]) / s[i]);
        values[2 * i] = u[i] * scale;
        values[2 * i + 1] = v[i] * scale;
      }
      if (pareto_too)
        for (uint32_t i = 0; i < kPairs; ++i) {
          values[2 * i] = (values[2 * i] + 3 * pareto_at(first[i])) / 4;
          values[2 * i + 1] = (values[2 * i + 1] + 3 * pareto_at(second[i])) / 4;
        }
      break;
    }
  }
  b.next = 0;
  b.count = kDrawBlock;
}

double draw(random_source& r, delay_distribution d) {
  switch (d) {
    case delay_distribution::uniform: return 2 * uniform01(r) - 1;
    case delay_distribution::normal: return normal(r);
    case delay_distribution::pareto: return pareto(r);
    case delay_distribution::paretonormal: {
      double n = normal(r);
      return (n + 3 * pareto(r)) / 4;
    }
  }
  return 0;
}

bool next_lost(loss_channel& c, random_source& r) {
  const loss_settings& s = c.settings;
  switch (s.model) {
    case loss_model::none: return false;
    case loss_model::independent: return chance(r, s.loss);
    case loss_model::gilbert: {
      bool bad = c.state == 2;
      bool lost = chance(r, bad ? s.loss_bad : s.loss_good);
      if (bad ? chance(r, s.r) : chance(r, s.p)) c.state = bad ? 1 : 2;
      return lost;
    }
    case loss_model::four_state: {
      int now = c.state;
      double u = uniform01(r);
      switch (now) {
        case 1: c.state = u < s.p13 ? 3 : u < s.p13 + s.p14 ? 4 : 1; break;
        case 2: c.state = u < s.p23 ? 3 : 2; break;
        case 3: c.state = u < s.p31 ? 1 : u < s.p31 + s.p32 ? 2 : 3; break;
        default: c.state = 1;
      }
      return now == 3 || now == 4;
    }
  }
  return false;
}
