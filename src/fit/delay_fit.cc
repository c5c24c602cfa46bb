#include "fit/delay_fit.h"

#include <math.h>

#include <algorithm>
#include <functional>
#include <utility>

#include "base/tasks.h"
#include "channel/channel_models.h"
#include "fit/cdf_tables.h"

namespace {

// The measured delays as a distribution function at each whole ms, and
// the ends of its flat stretches: each delay where it rises (a delay with
// packets) and the one before it, once.
struct measured {
  double cdf[kDelayBins];
  uint64_t n = 0;
  int32_t smallest = 0, largest = 0;
  std::vector<int32_t> ends;  ///< where ks_distance() looks
};

measured measured_from(const uint32_t (&bins)[kDelayBins]) {
  measured m;
  for (int32_t d = 0; d < kDelayBins; ++d) m.n += bins[d];
  uint64_t seen = 0;
  bool any = false;
  for (int32_t d = 0; d < kDelayBins; ++d) {
    seen += bins[d];
    m.cdf[d] = m.n ? double(seen) / double(m.n) : 0;
    if (bins[d] == 0) continue;
    if (!any) m.smallest = d;
    any = true;
    m.largest = d;
    if (d > 0 && (m.ends.empty() || m.ends.back() < d - 1)) m.ends.push_back(d - 1);
    if (d + 1 < kDelayBins) m.ends.push_back(d);
  }
  return m;
}

double uniform_cdf(double x) { return x < -1 ? 0 : x > 1 ? 1 : (x + 1) / 2; }
double pareto_cdf(double x) {
  double y = 1.5 + x * sqrt(0.75);
  return y <= 1 ? 0 : 1 - 1 / (y * y * y);
}

// The distribution function of a draw of synth's distribution `d`, as the
// searches ask it thousands of times, exactly as synth draws it (its
// draws follow these functions; channel_models.h): uniform and Pareto in
// closed form, the normal and paretonormal, (N + 3 P) / 4, from the fine
// tables built with the suite (fit/cdf_tables.h).
struct draw_cdf {
  delay_distribution d;
  const cdf_table* table = nullptr;

  explicit draw_cdf(delay_distribution which) : d(which) {
    if (d == delay_distribution::normal) table = &normal_cdf_table();
    if (d == delay_distribution::paretonormal) table = &paretonormal_cdf_table();
  }

  double operator()(double x) const {
    switch (d) {
      case delay_distribution::uniform:
        return uniform_cdf(x);
      case delay_distribution::pareto:
        return pareto_cdf(x);
      case delay_distribution::normal:
        return cdf_of_table(*table, x, [](double) { return 1.0; });  // nothing past it
      default:
        // Past the table, the Pareto part's tail has taken over.
        return cdf_of_table(*table, x, [](double past) { return pareto_cdf(4 * past / 3); });
    }
  }
};

const draw_cdf& cdf_of(delay_distribution d) {
  static const draw_cdf uniform(delay_distribution::uniform), normal(delay_distribution::normal),
      pareto(delay_distribution::pareto), paretonormal(delay_distribution::paretonormal);
  switch (d) {
    case delay_distribution::uniform: return uniform;
    case delay_distribution::normal: return normal;
    case delay_distribution::pareto: return pareto;
    default: return paretonormal;
  }
}

// How far the delays synth writes from base + jitter x (x drawn as `cdf`
// says), rounded half up and clamped to 0..1999, are from the measured
// ones: a draw v gives at most d ms where v < d + 0.5.  The measured
// function is flat between the delays with packets and the model's rises,
// so the largest gap is at a flat stretch's ends: each such delay and the
// one before it.
double ks_distance(const measured& m, const draw_cdf& cdf, double base, double jitter) {
  double worst = 0;
  for (int32_t d : m.ends)
    worst = std::max(worst, fabs(m.cdf[d] - cdf((d + 0.5 - base) / jitter)));
  return worst;
}

// ks_distance() for the models synth takes (channel_models.h); past them,
// more than any distance and rising the further out, so that a search
// turns back inside.
double model_distance(const measured& m, const draw_cdf& cdf, double base, double jitter) {
  double out = fmax(0, kLowestBaseMs - base) + fmax(0, base - kHighestBaseMs) +
               fmax(0, jitter - kLargestJitterMs);
  return out > 0 ? 2 + out / kLargestJitterMs : ks_distance(m, cdf, base, jitter);
}

// The least of `f` over [lo, hi] (golden sections; `f` is assumed to
// have one valley there, near enough).
template <class F>
double golden_minimum(F f, double lo, double hi, int rounds = 80) {
  const double g = (sqrt(5.0) - 1) / 2;
  double a = lo, b = hi, c = b - g * (b - a), d = a + g * (b - a);
  double fc = f(c), fd = f(d);
  for (int i = 0; i < rounds; ++i) {
    if (fc <= fd) {
      b = d, d = c, fd = fc, c = b - g * (b - a), fc = f(c);
    } else {
      a = c, c = d, fc = fd, d = a + g * (b - a), fd = f(d);
    }
  }
  return fc <= fd ? c : d;
}

// The least of `f` over the plane from `start` with steps `step` (the
// simplex of Nelder and Mead), to a simplex of size `tolerance`.
template <class F>
std::pair<double, double> simplex_minimum(F f, std::pair<double, double> start,
                                          std::pair<double, double> step, double tolerance) {
  struct corner {
    double x, y, value;
  };
  corner c[3] = {{start.first, start.second, 0},
                 {start.first + step.first, start.second, 0},
                 {start.first, start.second + step.second, 0}};
  for (corner& k : c) k.value = f(k.x, k.y);
  for (int round = 0; round < 400; ++round) {
    std::sort(c, c + 3, [](const corner& a, const corner& b) { return a.value < b.value; });
    if (fabs(c[2].x - c[0].x) + fabs(c[2].y - c[0].y) < tolerance) break;
    double mx = (c[0].x + c[1].x) / 2, my = (c[0].y + c[1].y) / 2;
    auto at = [&](double t) {
      corner k{mx + t * (c[2].x - mx), my + t * (c[2].y - my), 0};
      k.value = f(k.x, k.y);
      return k;
    };
    corner reflected = at(-1);
    if (reflected.value < c[0].value) {
      corner expanded = at(-2);
      c[2] = expanded.value < reflected.value ? expanded : reflected;
    } else if (reflected.value < c[1].value) {
      c[2] = reflected;
    } else {
      corner contracted = at(0.5);
      if (contracted.value < c[2].value) {
        c[2] = contracted;
      } else {
        for (int i = 1; i < 3; ++i) {
          c[i].x = (c[i].x + c[0].x) / 2;
          c[i].y = (c[i].y + c[0].y) / 2;
          c[i].value = f(c[i].x, c[i].y);
        }
      }
    }
  }
  std::sort(c, c + 3, [](const corner& a, const corner& b) { return a.value < b.value; });
  return {c[0].x, c[0].y};
}


// The z at which the standard normal distribution reaches `p`, 0 < p < 1:
// from a rational approximation (within about 1e-9 of it, relatively),
// then one of Newton's steps on Phi itself, which takes that to the
// precision of a double; halving an interval where the density is too
// small for a step, in the farthest tails.
double normal_quantile(double p) {
  static const double a[] = {-3.969683028665376e+01, 2.209460984245205e+02,
                             -2.759285104469687e+02, 1.383577518672690e+02,
                             -3.066479806614716e+01, 2.506628277459239e+00};
  static const double b[] = {-5.447609879822406e+01, 1.615858368580409e+02,
                             -1.556989798598866e+02, 6.680131188771972e+01,
                             -1.328068155288572e+01};
  static const double c[] = {-7.784894002430293e-03, -3.223964580411365e-01,
                             -2.400758277161838e+00, -2.549732539343734e+00,
                             4.374664141464968e+00,  2.938163982698783e+00};
  static const double d[] = {7.784695709041462e-03, 3.224671290700398e-01,
                             2.445134137142996e+00, 3.754408661907416e+00};
  double z;
  if (p < 0.02425 || p > 1 - 0.02425) {
    double q = sqrt(-2 * log(p < 0.5 ? p : 1 - p));
    z = (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
        ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
    if (p > 0.5) z = -z;
  } else {
    double q = p - 0.5, r = q * q;
    z = (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
        (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1);
  }
  double density = normal_density(z);
  if (density > 1e-300) return z - (normal_cdf(z) - p) / density;
  double lo = -40, hi = 40;
  for (int i = 0; i < 200 && hi - lo > 1e-12; ++i) {
    double mid = (lo + hi) / 2;
    (normal_cdf(mid) < p ? lo : hi) = mid;
  }
  return (lo + hi) / 2;
}

// A step function of a standard normal z: `levels` on the intervals that
// `boundaries` (ascending, one fewer) divide the line into.
struct steps {
  std::vector<double> boundaries, levels;
};

// The lag-1 correlation that a Gaussian AR(1) process of correlation `rho`
// has once mapped through `s`, from its normalized Hermite coefficients:
// c_k = (1 / sqrt k) sum over the boundaries of h_{k-1}(z) phi(z) times
// the jump there.
struct hermite_series {
  static constexpr int kTerms = 60;
  double squares[kTerms + 1] = {};  ///< c_k^2
  double variance = 0;
};

hermite_series series_of(const steps& s) {
  hermite_series h;
  double c[hermite_series::kTerms + 1] = {};
  // sqrt k and 1 / sqrt k, once.
  static const struct roots {
    double of[hermite_series::kTerms + 1], inverse[hermite_series::kTerms + 1];
    roots() {
      for (int k = 0; k <= hermite_series::kTerms; ++k) {
        of[k] = sqrt(double(k));
        inverse[k] = k ? 1 / of[k] : 0;
      }
    }
  } root;
  for (size_t b = 0; b < s.boundaries.size(); ++b) {
    double z = s.boundaries[b], jump = s.levels[b + 1] - s.levels[b];
    double phi = normal_density(z);
    // h_j normalized: h_0 = 1, h_1 = z, h_{j+1} = (z h_j - sqrt j h_{j-1}) / sqrt(j + 1).
    double before = 0, now = 1;
    for (int k = 1; k <= hermite_series::kTerms; ++k) {
      c[k] += now * phi * jump * root.inverse[k];
      double next = (z * now - root.of[k - 1] * before) * root.inverse[k];
      before = now;
      now = next;
    }
  }
  double mean = 0, second = 0;
  for (size_t j = 0; j < s.levels.size(); ++j) {
    double lo = j == 0 ? 0 : normal_cdf(s.boundaries[j - 1]);
    double hi = j == s.boundaries.size() ? 1 : normal_cdf(s.boundaries[j]);
    mean += (hi - lo) * s.levels[j];
    second += (hi - lo) * s.levels[j] * s.levels[j];
  }
  h.variance = second - mean * mean;
  for (int k = 1; k <= hermite_series::kTerms; ++k) h.squares[k] = c[k] * c[k];
  return h;
}

double correlation_at(const hermite_series& h, double rho) {
  if (h.variance <= 0) return 0;
  double sum = 0, power = 1;
  for (int k = 1; k <= hermite_series::kTerms; ++k) sum += (power *= rho) * h.squares[k];
  return sum / h.variance;
}

// The rho whose process gives `lag1` through `r(rho)`, which rises with
// rho; 0 where the delays are hardly correlated.
template <class R>
double rho_for(R r, double lag1) {
  if (fabs(lag1) < 0.01) return 0;
  double lo = -0.99, hi = 0.99;
  if (lag1 >= r(hi)) return hi;
  if (lag1 <= r(lo)) return lo;
  for (int i = 0; i < 60; ++i) {
    double mid = (lo + hi) / 2;
    (r(mid) < lag1 ? lo : hi) = mid;
  }
  return (lo + hi) / 2;
}

// The delays synth writes, as a step function of the process's z: where
// the draw base + jitter x(u) passes d + 0.5 for each whole d, with u =
// Phi(z) and `cdf` the draw's distribution function (x to u).
template <class Cdf>
steps rounded_steps(double base, double jitter, Cdf cdf) {
  steps s;
  s.levels.push_back(0);
  for (int32_t d = 0; d + 1 < kDelayBins; ++d) {
    double u = cdf((d + 0.5 - base) / jitter);
    if (u <= 0) {
      s.levels.back() = d + 1;
      continue;
    }
    if (u >= 1) break;
    s.boundaries.push_back(normal_quantile(u));
    s.levels.push_back(d + 1);
  }
  return s;
}

// The table's values as a step function: value i over the z whose Phi(z)
// lies in [i / N, (i + 1) / N), as synth indexes it.
steps table_steps(const std::vector<int32_t>& table) {
  steps s;
  s.levels.push_back(table[0]);
  for (size_t i = 1; i < table.size(); ++i) {
    if (table[i] == table[i - 1]) continue;
    s.boundaries.push_back(normal_quantile(double(i) / double(table.size())));
    s.levels.push_back(table[i]);
  }
  return s;
}

// The measured delays' quantiles at (i + 1/2) / N, N at most 16384: every
// delay itself where there are fewer.
std::vector<int32_t> quantile_table(const uint32_t (&bins)[kDelayBins], const measured& m) {
  size_t n = m.n < kMostTableValues ? size_t(m.n) : kMostTableValues;
  std::vector<int32_t> table(n);
  uint64_t seen = 0;
  int32_t d = 0;
  for (size_t i = 0; i < n; ++i) {
    uint64_t rank = uint64_t((double(i) + 0.5) / double(n) * double(m.n));
    while (seen + bins[d] <= rank) seen += bins[d++];
    table[i] = d - m.smallest;
  }
  return table;
}

double table_distance(const measured& m, const std::vector<int32_t>& table) {
  double worst = 0;
  size_t k = 0;
  for (int32_t d = 0; d < kDelayBins; ++d) {
    while (k < table.size() && m.smallest + table[k] <= d) ++k;
    worst = std::max(worst, fabs(m.cdf[d] - double(k) / double(table.size())));
  }
  return worst;
}

}  // namespace

double correlation_through(const std::vector<double>& quantiles, double lag1) {
  steps s;
  s.levels.push_back(quantiles[0]);
  for (size_t i = 1; i < quantiles.size(); ++i) {
    if (quantiles[i] == quantiles[i - 1]) continue;
    s.boundaries.push_back(normal_quantile(double(i) / double(quantiles.size())));
    s.levels.push_back(quantiles[i]);
  }
  hermite_series h = series_of(s);
  return rho_for([&](double rho) { return correlation_at(h, rho); }, lag1);
}

delay_fits fit_delays(const uint32_t (&bins)[kDelayBins], double lag1) {
  delay_fits f;
  measured m = measured_from(bins);
  f.received = m.n;
  f.smallest = m.smallest;
  if (m.n == 0) return f;
  // Where the delays sit, for the searches' starts.
  auto quantile = [&](double share) {
    int32_t d = 0;
    while (d + 1 < kDelayBins && m.cdf[d] < share) ++d;
    return double(d);
  };
  double median = quantile(0.5), spread = std::max(1.0, (quantile(0.75) - quantile(0.25)) / 1.35);
  double low = m.smallest - 0.5;

  // The candidates are fitted side by side, each into its own place, and
  // kept in this order: uniform, normal, pareto, paretonormal, table.
  delay_candidate fits[5];
  auto add = [&](size_t at, const char* name, double base, double jitter, double distance,
                 double rho) {
    delay_candidate& c = fits[at];
    c.name = name;
    c.base = base;
    c.jitter = jitter;
    c.distance = distance;
    c.correlation = rho;
  };

  // Uniform on [-1, 1) and Pareto (which starts at -0.577 of its jitter
  // from its base) start at the smallest delay: the search for the jitter
  // begins there, then base and jitter are fitted together; and again from
  // the best of a coarse grid of both, since the distance has valleys
  // apart; the better of the two.
  auto fitted = [&](const draw_cdf& draws, double bottom) {
    auto at = [&](double b, double lj) { return model_distance(m, draws, b, exp(lj)); };
    double jit = exp(golden_minimum(
        [&](double lj) { return at(low - bottom * exp(lj), lj); }, log(0.05), log(4000.0)));
    std::pair<double, double> best =
        simplex_minimum(at, {low - bottom * jit, log(jit)}, {0.5, 0.1}, 1e-4);
    std::pair<double, double> cell{0, 0};
    double cell_distance = 3;
    for (int i = 0; i < 16; ++i) {
      for (int j = 0; j < 16; ++j) {
        double b = low - 4 * spread + (median - low + 8 * spread) * i / 15;
        double lj = log(0.05) + (log(4000.0) - log(0.05)) * j / 15;
        double here = at(b, lj);
        if (here < cell_distance) cell_distance = here, cell = {b, lj};
      }
    }
    std::pair<double, double> other = simplex_minimum(at, cell, {spread, 0.3}, 1e-4);
    if (at(other.first, other.second) < at(best.first, best.second)) best = other;
    return std::make_pair(best.first, exp(best.second));
  };
  // Uniform and Pareto, whose functions are closed forms.
  auto closed_form = [&](size_t at, const char* name, delay_distribution d, double bottom,
                         double (*function)(double)) {
    const draw_cdf& x = cdf_of(d);
    std::pair<double, double> b = fitted(x, bottom);
    add(at, name, b.first, b.second, ks_distance(m, x, b.first, b.second),
        rho_for([s = series_of(rounded_steps(b.first, b.second, function))](double rho) {
          return correlation_at(s, rho);
        }, lag1));
  };
  auto uniform = [&] { closed_form(0, "uniform", delay_distribution::uniform, -1, uniform_cdf); };

  // Normal: base and jitter both, from the median and the spread.
  auto normal = [&] {
    const draw_cdf& x = cdf_of(delay_distribution::normal);
    auto normal_at = [&](double b, double lj) { return model_distance(m, x, b, exp(lj)); };
    std::pair<double, double> best =
        simplex_minimum(normal_at, {median, log(spread)}, {spread, 0.5}, 1e-4);
    double nb = best.first, nj = exp(best.second);
    add(1, "normal", nb, nj, normal_at(best.first, best.second),
        rho_for([s = series_of(rounded_steps(nb, nj, [](double z) { return normal_cdf(z); }))](
                    double rho) { return correlation_at(s, rho); },
                lag1));
  };

  auto pareto = [&] {
    closed_form(2, "pareto", delay_distribution::pareto, pareto_at(0), pareto_cdf);
  };

  // Paretonormal: (N + 3 P) / 4, base and jitter both; its two processes
  // share rho, so the draw's correlation is (rho + 9 r_P(rho)) / 10.
  auto paretonormal = [&] {
    const draw_cdf& pn = cdf_of(delay_distribution::paretonormal);
    auto paretonormal_at = [&](double b, double lj) { return model_distance(m, pn, b, exp(lj)); };
    std::pair<double, double> best =
        simplex_minimum(paretonormal_at, {median, log(spread)}, {spread, 0.5}, 1e-4);
    // The Pareto part alone, in steps of 0.005 of its draw.
    hermite_series p = series_of(rounded_steps(-120, 200, pareto_cdf));
    add(3, "paretonormal", best.first, exp(best.second), paretonormal_at(best.first, best.second),
        rho_for([&](double rho) { return (rho + 9 * correlation_at(p, rho)) / 10; }, lag1));
  };

  // The table: the delays' own quantiles, its base the smallest delay.
  auto table = [&] {
    f.table = quantile_table(bins, m);
    add(4, "table", m.smallest, 8192, table_distance(m, f.table),
        rho_for([s = series_of(table_steps(f.table))](double rho) {
          return correlation_at(s, rho);
        }, lag1));
  };

  const std::function<void()> tasks[] = {uniform, normal, pareto, paretonormal, table};
  run_tasks(tasks, sizeof tasks / sizeof tasks[0]);
  f.candidates.assign(fits, fits + 5);
  // The nearest of the distributions, not the table.
  f.best = 0;
  for (size_t i = 1; i < 4; ++i)
    if (f.candidates[i].distance < f.candidates[f.best].distance) f.best = i;
  return f;
}

void write_delay_table(output& out, const delay_fits& f, const char* const* comment,
                       size_t comment_lines) {
  for (size_t i = 0; i < comment_lines; ++i) print(out, "# %s\n", comment[i]);
  for (size_t i = 0; i < f.table.size(); ++i) {
    put_decimal(out, f.table[i]);
    put(out, i % 16 == 15 || i + 1 == f.table.size() ? '\n' : ' ');
  }
}
