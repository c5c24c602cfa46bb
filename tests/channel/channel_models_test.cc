// The generator against its authors' reference outputs, and each
// distribution and loss model against what it must give, with fixed seeds
// and tolerances of four standard deviations of the estimate.

#include "channel/channel_models.h"

#include <float.h>
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <vector>

namespace {

TEST(RandomSource, ReferenceOutputs) {
  random_source r = {};
  r.s[0] = 1, r.s[1] = 2, r.s[2] = 3, r.s[3] = 4;
  EXPECT_EQ(next_random(r), 11520u);
  EXPECT_EQ(next_random(r), 0u);
  EXPECT_EQ(next_random(r), 1509978240u);
  EXPECT_EQ(next_random(r), 1215971899390074240u);
  // splitmix64's first output for the seed 1234567.
  EXPECT_EQ(seeded(1234567).s[0], 6457827717110365317u);
}

TEST(ExactMath, LogAgreesWithTheLibraryToItsLastBits) {
  for (double x = 1e-300; x < 1e300; x *= 1.37)
    EXPECT_NEAR(exact_log(x), log(x), 4e-16 * std::max(1.0, fabs(log(x)))) << x;
}

TEST(ExactMath, NormalDistributionFunction) {
  for (double z = -9; z <= 9; z += 0.0137)
    EXPECT_NEAR(normal_cdf(z), 0.5 * erfc(-z / sqrt(2.0)), 2e-15 + 1e-12 * normal_cdf(z)) << z;
  for (double x = -30; x < 30; x += 0.0371) EXPECT_NEAR(exact_exp(x) / exp(x), 1, 4e-15) << x;
}

struct moments {
  double mean, sd;
};

moments moments_of(const std::vector<double>& v) {
  double sum = 0, squares = 0;
  for (double x : v) sum += x;
  double mean = sum / double(v.size());
  for (double x : v) squares += (x - mean) * (x - mean);
  return {mean, sqrt(squares / double(v.size() - 1))};
}

// The Kolmogorov-Smirnov distance of the sample from `cdf`.
template <class Cdf>
double ks_distance(std::vector<double> v, Cdf cdf) {
  std::sort(v.begin(), v.end());
  double n = double(v.size()), d = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    double f = cdf(v[i]);
    d = std::max(d, std::max(f - double(i) / n, double(i + 1) / n - f));
  }
  return d;
}

std::vector<double> draws(delay_distribution d, size_t n, uint64_t seed) {
  random_source r = seeded(seed);
  std::vector<double> v(n);
  for (double& x : v) x = draw(r, d);
  return v;
}

constexpr size_t kDraws = 200000;
// KS at a false-alarm rate of 1e-4: sqrt(ln(2 / 1e-4) / 2) / sqrt(n).
const double kKsLimit = sqrt(log(2 / 1e-4) / 2) / sqrt(double(kDraws));

TEST(Distributions, Uniform) {
  std::vector<double> v = draws(delay_distribution::uniform, kDraws, 11);
  moments m = moments_of(v);
  double sd = 1 / sqrt(3.0);
  EXPECT_NEAR(m.mean, 0, 4 * sd / sqrt(double(kDraws)));
  // The sample sd's own sd: sd sqrt((kurtosis - 1) / 4n), kurtosis 9/5.
  EXPECT_NEAR(m.sd, sd, 4 * sd * sqrt(0.8 / (4 * double(kDraws))));
  EXPECT_LT(ks_distance(v, [](double x) { return std::clamp((x + 1) / 2, 0.0, 1.0); }), kKsLimit);
}

TEST(Distributions, Normal) {
  std::vector<double> v = draws(delay_distribution::normal, kDraws, 12);
  moments m = moments_of(v);
  EXPECT_NEAR(m.mean, 0, 4 / sqrt(double(kDraws)));
  EXPECT_NEAR(m.sd, 1, 4 * sqrt(2 / (4 * double(kDraws))));
  EXPECT_LT(ks_distance(v, [](double x) { return 0.5 * erfc(-x / sqrt(2.0)); }), kKsLimit);
}

TEST(Distributions, ParetoOfShapeThree) {
  std::vector<double> v = draws(delay_distribution::pareto, kDraws, 13);
  moments m = moments_of(v);
  EXPECT_NEAR(m.mean, 0, 4 / sqrt(double(kDraws)));
  // Standardized: y = 1.5 + x sqrt(0.75) >= 1, P(Y <= y) = 1 - y^-3.
  EXPECT_LT(ks_distance(v,
                        [](double x) {
                          double y = 1.5 + x * sqrt(0.75);
                          return y < 1 ? 0 : 1 - 1 / (y * y * y);
                        }),
            kKsLimit);
}

TEST(Distributions, ParetoNormal) {
  std::vector<double> v = draws(delay_distribution::paretonormal, kDraws, 14);
  // (N + 3 P) / 4: mean 0, standard deviation sqrt(1 + 9) / 4.
  EXPECT_NEAR(moments_of(v).mean, 0, 4 * (sqrt(10.0) / 4) / sqrt(double(kDraws)));
}

// Correlated draws keep their distribution and have the asked-for lag-1
// correlation.  The correlation shrinks what n draws tell about the
// distribution to about n (1 - rho) / (1 + rho) independent ones.
TEST(Correlation, KeepsTheDistributionAndCorrelates) {
  for (double rho : {0.5, 0.9}) {
    random_source r = seeded(31);
    gaussian_process g;
    g.rho = rho;
    std::vector<double> z(kDraws), u(kDraws);
    for (size_t i = 0; i < kDraws; ++i) {
      z[i] = next_gaussian(g, 0, r);
      u[i] = normal_cdf(z[i]);
    }
    double sum = 0, lagged = 0;
    for (size_t i = 0; i < kDraws; ++i) sum += z[i] * z[i];
    for (size_t i = 1; i < kDraws; ++i) lagged += z[i] * z[i - 1];
    double correlation = lagged / sum;
    // The lag-1 estimate of an AR(1) process: standard deviation
    // sqrt((1 - rho^2) / n).
    EXPECT_NEAR(correlation, rho, 4 * sqrt((1 - rho * rho) / double(kDraws))) << rho;
    double effective = double(kDraws) * (1 - rho) / (1 + rho);
    EXPECT_LT(ks_distance(u, [](double x) { return std::clamp(x, 0.0, 1.0); }),
              sqrt(log(2 / 1e-4) / 2) / sqrt(effective))
        << rho;
  }
}

// A process starts in its stationary state: its first value is a standard
// normal draw, not one pulled towards 0.  Over 20,000 fresh processes the
// first values' variance has a standard deviation of sqrt(2 / n).
TEST(Correlation, StartsStationary) {
  constexpr int kProcesses = 20000;
  random_source r = seeded(77);
  double squares = 0;
  for (int i = 0; i < kProcesses; ++i) {
    gaussian_process g;
    g.rho = 0.9;
    double z = next_gaussian(g, 0, r);
    squares += z * z;
  }
  EXPECT_NEAR(squares / kProcesses, 1, 4 * sqrt(2.0 / kProcesses));
}

struct loss_run {
  double rate;
  double mean_burst;
  size_t bursts;
};

loss_run run_losses(const loss_settings& s, size_t n, uint64_t seed) {
  random_source r = seeded(seed);
  loss_channel c{s, 1};
  size_t lost = 0, bursts = 0, run = 0, in_bursts = 0;
  for (size_t i = 0; i < n; ++i) {
    if (next_lost(c, r)) {
      ++lost;
      ++run;
    } else if (run > 0) {
      ++bursts;
      in_bursts += run;
      run = 0;
    }
  }
  return {double(lost) / double(n), bursts ? double(in_bursts) / double(bursts) : 0, bursts};
}

constexpr size_t kPackets = 1000000;

// The standard deviation of the loss rate over n packets of a Markov
// chain with transition matrix `p` (rows sum to 1) whose state i loses a
// packet with `loss[i]`: n times the variance of the mean tends to
// 2 <g, Z g>_pi - <g, g>_pi + sum pi_i loss_i (1 - loss_i), with g the
// centred loss chance, Z = (I - P + 1 pi)^-1 and pi the stationary shares.
// Also gives the mean rate.
double rate_sd(std::vector<std::vector<double>> p, const std::vector<double>& loss, size_t n,
               double& rate) {
  size_t k = p.size();
  // pi: solve pi (P - I) = 0 with sum pi = 1, by iterating pi P.
  std::vector<double> pi(k, 1.0 / double(k));
  for (int round = 0; round < 100000; ++round) {
    std::vector<double> next(k, 0);
    for (size_t i = 0; i < k; ++i)
      for (size_t j = 0; j < k; ++j) next[j] += pi[i] * p[i][j];
    pi = next;
  }
  rate = 0;
  for (size_t i = 0; i < k; ++i) rate += pi[i] * loss[i];
  std::vector<double> g(k);
  for (size_t i = 0; i < k; ++i) g[i] = loss[i] - rate;
  // Z g: solve (I - P + 1 pi) x = g by Gaussian elimination.
  std::vector<std::vector<double>> a(k, std::vector<double>(k + 1));
  for (size_t i = 0; i < k; ++i) {
    for (size_t j = 0; j < k; ++j) a[i][j] = (i == j) - p[i][j] + pi[j];
    a[i][k] = g[i];
  }
  for (size_t c = 0; c < k; ++c) {
    size_t best = c;
    for (size_t r = c + 1; r < k; ++r)
      if (fabs(a[r][c]) > fabs(a[best][c])) best = r;
    std::swap(a[c], a[best]);
    for (size_t r = 0; r < k; ++r) {
      if (r == c) continue;
      double f = a[r][c] / a[c][c];
      for (size_t j = c; j <= k; ++j) a[r][j] -= f * a[c][j];
    }
  }
  double variance = 0;
  for (size_t i = 0; i < k; ++i) {
    double zg = a[i][k] / a[i][i];
    variance += pi[i] * (2 * g[i] * zg - g[i] * g[i] + loss[i] * (1 - loss[i]));
  }
  return sqrt(variance / double(n));
}

TEST(LossModels, Independent) {
  loss_settings s;
  s.model = loss_model::independent;
  s.loss = 0.03;
  loss_run got = run_losses(s, kPackets, 21);
  EXPECT_NEAR(got.rate, 0.03, 4 * sqrt(0.03 * 0.97 / double(kPackets)));
}

TEST(LossModels, SimpleGilbert) {
  loss_settings s;
  s.model = loss_model::gilbert;
  s.p = 0.01;
  s.r = 0.25;
  loss_run got = run_losses(s, kPackets, 22);
  double rate;
  double sd = rate_sd({{1 - s.p, s.p}, {s.r, 1 - s.r}}, {0, 1}, kPackets, rate);
  EXPECT_NEAR(rate, s.p / (s.p + s.r), 1e-9);
  EXPECT_NEAR(got.rate, rate, 4 * sd);
  // Bursts are geometric with mean 1 / r.
  double burst_sd = sqrt(1 - s.r) / s.r;
  EXPECT_NEAR(got.mean_burst, 1 / s.r, 4 * burst_sd / sqrt(double(got.bursts)));
}

TEST(LossModels, GilbertElliott) {
  loss_settings s;
  s.model = loss_model::gilbert;
  s.p = 0.02;
  s.r = 0.3;
  s.loss_bad = 0.7;
  s.loss_good = 0.005;
  loss_run got = run_losses(s, kPackets, 23);
  double rate;
  double sd = rate_sd({{1 - s.p, s.p}, {s.r, 1 - s.r}}, {s.loss_good, s.loss_bad}, kPackets, rate);
  EXPECT_NEAR(got.rate, rate, 4 * sd);
}

TEST(LossModels, FourState) {
  loss_settings s;
  s.model = loss_model::four_state;
  s.p13 = 0.01, s.p31 = 0.3, s.p32 = 0.2, s.p23 = 0.5, s.p14 = 0.005;
  loss_run got = run_losses(s, kPackets, 24);
  double rate;
  double sd = rate_sd({{1 - s.p13 - s.p14, 0, s.p13, s.p14},
                       {0, 1 - s.p23, s.p23, 0},
                       {s.p31, s.p32, 1 - s.p31 - s.p32, 0},
                       {1, 0, 0, 0}},
                      {0, 0, 1, 1}, kPackets, rate);
  // The balance of flows gives the share of the two lost states.
  double pi3 = s.p13 / s.p31, pi2 = pi3 * s.p32 / s.p23, pi4 = s.p14;
  EXPECT_NEAR(rate, (pi3 + pi4) / (1 + pi2 + pi3 + pi4), 1e-9);
  EXPECT_NEAR(got.rate, rate, 4 * sd);
}

}  // namespace

namespace {

uint64_t bits_of(double x) {
  uint64_t b;
  memcpy(&b, &x, sizeof b);
  return b;
}

// The bit-level frexp and ldexp give the library's results exactly, the
// edges of the normal range and beyond (where the library does it) included.
TEST(ExponentBits, AsTheLibrary) {
  const double values[] = {0.75, 1.0, 3.0, 0.3, 1e-300, DBL_MIN, DBL_MIN / 2, 1e300,
                           DBL_MAX, 0.0, 1.0 / 9007199254740992.0, -2.5};
  for (double x : values) {
    int e = 0, library_e = 0;
    double m = split_exponent(x, e), library = frexp(x, &library_e);
    EXPECT_EQ(bits_of(m), bits_of(library)) << x;
    EXPECT_EQ(e, library_e) << x;
    for (int k : {-1100, -1074, -1030, -1022, -1, 0, 1, 3, 1000, 1023, 1100}) {
      EXPECT_EQ(bits_of(scale_exponent(x, k)), bits_of(ldexp(x, k))) << x << " " << k;
    }
  }
}

// Draws made a block at a time are draw()'s, bit for bit and in order,
// across blocks, for every distribution and several seeds.
TEST(DrawBlocks, AreTheDrawsOneByOne) {
  for (delay_distribution d : {delay_distribution::uniform, delay_distribution::normal,
                               delay_distribution::pareto, delay_distribution::paretonormal}) {
    for (uint64_t seed : {1u, 2u, 12345u}) {
      random_source one = seeded(seed), blocks = seeded(seed);
      draw_block b;
      b.distribution = d;
      for (uint32_t i = 0; i < 3 * kDrawBlock + 17; ++i) {
        double expected = draw(one, d);
        ASSERT_EQ(bits_of(next_draw(b, blocks)), bits_of(expected))
            << int(d) << " seed " << seed << " draw " << i;
      }
    }
  }
}

}  // namespace
