// The delays' fits: each distribution recovered from delays that synth
// drew from it, and the correlation that gives a lag-1 correlation through
// a distribution.

#include "fit/delay_fit.h"

#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <string>
#include <vector>

#include "channel/channel_models.h"

namespace {

// Delays as synth writes them: base + jitter x, rounded half up, clamped.
void count_draws(delay_distribution d, double base, double jitter, uint32_t (&bins)[kDelayBins]) {
  random_source r = seeded(2024);
  for (int i = 0; i < 200000; ++i) {
    double ms = floor(base + jitter * draw(r, d) + 0.5);
    ms = ms < 0 ? 0 : ms > 1999 ? 1999 : ms;
    ++bins[int(ms)];
  }
}

const delay_candidate& candidate(const delay_fits& f, const std::string& name) {
  for (const delay_candidate& c : f.candidates)
    if (name == c.name) return c;
  ADD_FAILURE() << name;
  return f.candidates[0];
}

// Each distribution is the nearest to its own draws, and comes back with
// its base and jitter.  The distance of 200,000 draws from the truth: the
// Kolmogorov-Smirnov statistic, under 1.95 / sqrt(n) at 1e-3; the fit's
// distance is at most that at the truth, plus its tables' error (2e-5 at
// most, paretonormal's).
TEST(DelayFit, EachDistributionFromItsOwnDraws) {
  struct truth {
    delay_distribution d;
    const char* name;
    double base, jitter;
  } kTruths[] = {{delay_distribution::uniform, "uniform", 60, 20},
                 {delay_distribution::normal, "normal", 80, 12},
                 {delay_distribution::pareto, "pareto", 50, 15},
                 {delay_distribution::paretonormal, "paretonormal", 70, 16}};
  const double bound = 1.95 / sqrt(200000.0) + 2e-5;
  for (const truth& t : kTruths) {
    uint32_t bins[kDelayBins] = {};
    count_draws(t.d, t.base, t.jitter, bins);
    delay_fits f = fit_delays(bins, 0);
    const delay_candidate& c = candidate(f, t.name);
    EXPECT_LT(c.distance, bound) << t.name;
    EXPECT_EQ(std::string(f.candidates[f.best].name), t.name);
    EXPECT_NEAR(c.base, t.base, 1) << t.name;
    EXPECT_NEAR(c.jitter, t.jitter, 0.05 * t.jitter) << t.name;
    EXPECT_EQ(c.correlation, 0) << t.name;
    // The table holds the delays themselves: nearer than any distribution.
    EXPECT_LT(candidate(f, "table").distance, 1.0 / 16384 + 1e-9) << t.name;
  }
}

// A candidate's distance is the largest gap between the measured and the
// model's functions over every delay (looked at only where the measured
// one rises and just before): uniform and Pareto, whose functions are
// closed forms, on delays with lone rises, neighbouring ones, the first
// at 0 and the last at 1999.
TEST(DelayFit, DistanceIsTheLargestGapOverEveryDelay) {
  auto uniform = [](double x) { return x < -1 ? 0 : x > 1 ? 1 : (x + 1) / 2; };
  auto pareto = [](double x) {
    double y = 1.5 + x * sqrt(0.75);
    return y <= 1 ? 0 : 1 - 1 / (y * y * y);
  };
  struct seen {
    int delay;
    uint32_t count;
  };
  const std::vector<std::vector<seen>> cases = {
      {{20, 5}, {60, 40}, {61, 30}, {62, 9}, {140, 20}, {400, 1}},
      {{0, 3}, {1, 50}, {7, 2}, {30, 30}, {31, 1}, {90, 12}, {1999, 2}},
      {{100, 10}, {102, 10}, {104, 10}, {160, 70}},
      // Nearly all at one delay, a packet two below and two above: the
      // gaps at 51 and 53 bind the fit.
      {{50, 1}, {52, 1000}, {54, 1}},
  };
  for (const std::vector<seen>& c : cases) {
    uint32_t bins[kDelayBins] = {};
    for (const seen& s : c) bins[s.delay] = s.count;
    delay_fits f = fit_delays(bins, 0);
    uint64_t n = 0;
    for (uint32_t b : bins) n += b;
    for (const char* name : {"uniform", "pareto"}) {
      const delay_candidate& k = candidate(f, name);
      double worst = 0;
      uint64_t below = 0;
      for (int d = 0; d + 1 < kDelayBins; ++d) {
        below += bins[d];
        double x = (d + 0.5 - k.base) / k.jitter;
        double model = name[0] == 'u' ? uniform(x) : pareto(x);
        worst = std::max(worst, fabs(double(below) / double(n) - model));
      }
      EXPECT_EQ(k.distance, worst) << name << ", first delay " << c[0].delay;
    }
  }
}

// The table's values are the delays' quantiles at (i + 1/2) / N, N the
// delays or 16384 at most, above the smallest delay: every delay itself
// where there are fewer, and the middle of each share where there are more.
TEST(DelayFit, TableQuantilesAtTheMiddleOfTheirShares) {
  for (uint32_t per_ms : {1u, 7u, 40u}) {
    SCOPED_TRACE(per_ms);
    uint32_t bins[kDelayBins] = {};
    std::vector<int32_t> sorted;
    for (int32_t d = 12; d < 1200; ++d) {
      uint32_t n = per_ms * uint32_t(1 + (d * 7919) % 5);  // uneven counts
      bins[d] = n;
      sorted.insert(sorted.end(), n, d);
    }
    delay_fits f = fit_delays(bins, 0);
    size_t n = std::min(sorted.size(), kMostTableValues);
    ASSERT_EQ(f.table.size(), n);
    EXPECT_EQ(f.smallest, 12);
    for (size_t i = 0; i < n; ++i) {
      size_t rank = size_t((double(i) + 0.5) / double(n) * double(sorted.size()));
      ASSERT_EQ(f.table[i], sorted[rank] - 12) << i;
    }
  }
}

// Through a uniform distribution the process's correlation rho becomes
// (6 / pi) asin(rho / 2): the rho for a lag-1 correlation r is
// 2 sin(pi r / 6).  Through the normal itself it stays.
TEST(DelayFit, CorrelationThroughADistribution) {
  std::vector<double> uniform(16384), normal(16384);
  for (size_t i = 0; i < uniform.size(); ++i) {
    uniform[i] = (double(i) + 0.5) / 16384;
    double lo = -10, hi = 10;
    for (int k = 0; k < 100; ++k) {
      double mid = (lo + hi) / 2;
      (normal_cdf(mid) < uniform[i] ? lo : hi) = mid;
    }
    normal[i] = lo;
  }
  for (double r : {0.2, 0.5, 0.9}) {
    EXPECT_NEAR(correlation_through(uniform, r), 2 * sin(M_PI * r / 6), 0.003) << r;
    EXPECT_NEAR(correlation_through(normal, r), r, 0.01) << r;
  }
  EXPECT_EQ(correlation_through(uniform, 0.005), 0);  // hardly correlated: none
}

}  // namespace
