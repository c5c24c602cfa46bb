#include "fit/model_fit.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <vector>

#include "base/shell_word.h"
#include "base/tasks.h"
#include "channel/channel_models.h"
#include "fit/delay_fit.h"

// Out of line: runs close rarely, and the loops that add values stay small.
__attribute__((noinline)) void loss_runs::close(int kind, uint64_t length) {
  if (first_run == 0)
    first_run = length;
  else if (length < kShortRun)
    ++short_runs[kind][length];
  else
    ++(kind == 1 ? bursts : gaps)[length];
}

namespace {

// The index of the first value from `from` on that is above `limit` as an
// unsigned number (of values in range: -1 for a limit of 1999, a loss at
// a jitter-buffer delay of `limit` else); `n` if none.  Eight values at a
// time, in two vector compares that the plain x86-64 baseline has.
size_t next_above(const int32_t* v, size_t from, size_t n, uint32_t limit) {
  typedef uint32_t four __attribute__((vector_size(16)));
  typedef uint64_t two __attribute__((vector_size(16)));
  const four bound = {limit, limit, limit, limit};
  size_t i = from;
  for (; i + 8 <= n; i += 8) {
    four low, high;
    memcpy(&low, v + i, sizeof low);
    memcpy(&high, v + i + 4, sizeof high);
    two hit = reinterpret_cast<two>((low > bound) | (high > bound));
    if ((hit[0] | hit[1]) != 0) break;
  }
  while (i < n && uint32_t(v[i]) <= limit) ++i;
  return i;
}

}  // namespace

void loss_runs::add_block(const int32_t* v, size_t n, uint32_t limit) {
  for (size_t i = 0; i < n;) {
    if (previous == 0 && before_previous == 0) {
      // After two values received, more of them only make the run longer.
      size_t j = next_above(v, i, n, limit);
      values += j - i;
      run += j - i;
      if ((i = j) == n) break;
    }
    add_outcome(uint32_t(v[i++]) > limit);
  }
}

void loss_runs::join(const loss_runs& next) {
  if (next.values == 0) return;
  if (values == 0) {
    *this = next;
    return;
  }
  // The pairs and triples across the seam.
  if (previous == 1) {
    ++lost_pairs;
    lost_after_lost += uint64_t(next.first);
  }
  if (before_previous == 1 && previous == 0) {
    ++lost_received;
    lost_after_lost_received += uint64_t(next.first);
  }
  if (previous == 1 && next.first == 0 && next.second >= 0) {
    ++lost_received;
    lost_after_lost_received += uint64_t(next.second);
  }
  values += next.values;
  lost += next.lost;
  lost_after_lost += next.lost_after_lost;
  lost_pairs += next.lost_pairs;
  lost_after_lost_received += next.lost_after_lost_received;
  lost_received += next.lost_received;
  for (const auto& [length, count] : next.bursts) bursts[length] += count;
  for (const auto& [length, count] : next.gaps) gaps[length] += count;
  for (int kind = 0; kind < 2; ++kind)
    for (uint64_t length = 0; length < kShortRun; ++length)
      short_runs[kind][length] += next.short_runs[kind][length];
  // This part's last run and the next one's first meet at the seam.
  if (next.first == previous) {
    if (next.first_run == 0) {
      run += next.run;  // the next part is one run
    } else {
      close(previous, run + next.first_run);
      run = next.run;
    }
  } else {
    close(previous, run);
    if (next.first_run != 0) close(next.first, next.first_run);
    run = next.run;
  }
  before_previous = next.values >= 2 ? next.before_previous : previous;
  previous = next.previous;
}

void loss_runs::finish() {
  if (first_run != 0) ++(first == 1 ? bursts : gaps)[first_run];
  if (previous >= 0 && run > 0) ++(previous == 1 ? bursts : gaps)[run];
  first_run = run = 0;
  for (int kind = 0; kind < 2; ++kind) {
    for (uint64_t length = 0; length < kShortRun; ++length) {
      if (short_runs[kind][length] != 0)
        (kind == 1 ? bursts : gaps)[length] += short_runs[kind][length];
      short_runs[kind][length] = 0;
    }
  }
}

void delay_moments::add_block(const int32_t* v, size_t n) {
  if (n == 0) return;
  if (!started) {
    started = true;
    first = v[0];
  }
  uint64_t products = 0;
  int32_t last = previous;
  for (size_t i = 0; i < n;) {
    // v[i] to v[j - 1] are delays, v[j] is lost (or the block's end).
    size_t j = next_above(v, i, n, kDelayBins - 1);
    if (j > i) {
      if (is_delay(last))
        products += uint64_t(last) * uint64_t(v[i]);
      else
        begin_run(v[i]);
      uint32_t w = uint32_t(v[i]);
      ++bins[w];
      for (size_t k = i + 1; k < j; ++k) {
        uint32_t x = uint32_t(v[k]);
        ++bins[x];
        products += w * x;  // under 2^22
        w = x;
      }
      last = int32_t(w);
    }
    if (j == n) break;
    if (is_delay(last)) end_run(last);
    last = kLostMarker;
    i = j + 1;
  }
  pxy += products;
  previous = last;
}

void delay_moments::join(const delay_moments& next) {
  if (!next.started) return;
  if (!started) {
    *this = next;
    return;
  }
  for (int32_t d = 0; d < kDelayBins; ++d) bins[d] += next.bins[d];
  pxy += next.pxy;
  runs += next.runs;
  firsts += next.firsts;
  first_squares += next.first_squares;
  lasts += next.lasts;
  last_squares += next.last_squares;
  if (is_delay(previous)) {
    if (is_delay(next.first)) {
      // The run goes on across the seam: not one begun there.
      pxy += uint64_t(previous) * uint64_t(next.first);
      --runs;
      firsts -= uint64_t(next.first);
      first_squares -= uint64_t(next.first) * uint64_t(next.first);
    } else {
      end_run(previous);
    }
  }
  previous = next.previous;
}

pair_sums delay_moments::sums() const {
  pair_sums p;
  for (int32_t v = 0; v < kDelayBins; ++v) {
    p.received += bins[v];
    p.sum += uint64_t(v) * uint64_t(bins[v]);
    p.squares += uint64_t(v) * uint64_t(v) * uint64_t(bins[v]);
  }
  // A run still open at the end has its last value here.
  uint64_t open = is_delay(previous) ? uint64_t(previous) : 0;
  p.pairs = p.received - runs;
  p.px = p.sum - lasts - open;
  p.pxx = p.squares - last_squares - open * open;
  p.py = p.sum - firsts;
  p.pyy = p.squares - first_squares;
  p.pxy = pxy;
  return p;
}

void window_model::add_block(const int32_t* v, size_t n) {
  loss.add_block(v, n, kDelayBins - 1);
  if (late) late_loss.add_block(v, n, late_at < kDelayBins - 1 ? late_at : kDelayBins - 1);
  delays.add_block(v, n);
}

void window_model::join(const window_model& next) {
  loss.join(next.loss);
  if (late) late_loss.join(next.late_loss);
  delays.join(next.delays);
}

void window_model::finish() {
  loss.finish();
  late_loss.finish();
}

namespace {

// Half the summed differences between the bursts seen and a geometric
// distribution of bursts that go on with `go_on`.
double burst_distance(const loss_runs& runs, double go_on) {
  uint64_t total = 0;
  for (const auto& [length, count] : runs.bursts) total += count;
  if (total == 0) return 0;
  double distance = 0, predicted_mass = 0;
  uint64_t length = 1;
  double chance = 1 - go_on;  // a burst of exactly `length`
  for (const auto& [seen_length, count] : runs.bursts) {
    for (; length < seen_length; ++length, chance *= go_on) {
      distance += chance;
      predicted_mass += chance;
    }
    distance += fabs(double(count) / double(total) - chance);
    predicted_mass += chance;
    ++length;
    chance *= go_on;
  }
  distance += 1 - predicted_mass;  // the predicted tail past the longest burst
  return distance / 2;
}

// The distribution of the lengths of runs of lost (or received) packets
// of a two-state channel (good to bad p, back r; lost with qb in the bad
// state and qg in the good one), worked out along the channel: a run opens
// after a packet of the other kind and closes before one.  Hands the
// chance of each length from 1 to `longest` to `each(length, chance)`,
// which returns false to stop; false when no run can open.
template <class Each>
bool walk_runs(bool lost, double p, double r, double qb, double qg, uint64_t longest, Each each) {
  double pi_bad = p + r > 0 ? p / (p + r) : 0;
  double other[2] = {lost ? 1 - qg : qg, lost ? 1 - qb : qb};
  double keep[2] = {lost ? qg : 1 - qg, lost ? qb : 1 - qb};
  double before[2] = {(1 - pi_bad) * other[0], pi_bad * other[1]};
  double state[2] = {before[0] * (1 - p) + before[1] * r, before[0] * p + before[1] * (1 - r)};
  double norm = state[0] * keep[0] + state[1] * keep[1];
  if (!(norm > 0)) return false;
  for (uint64_t k = 1; k <= longest; ++k) {
    double in[2] = {state[0] * keep[0], state[1] * keep[1]};
    state[0] = in[0] * (1 - p) + in[1] * r;
    state[1] = in[0] * p + in[1] * (1 - r);
    if (!each(k, (state[0] * (1 - keep[0]) + state[1] * (1 - keep[1])) / norm)) break;
  }
  return true;
}

// Half the summed differences between the runs seen and the channel's.
double run_distance(const std::map<uint64_t, uint64_t>& runs, bool lost, double p, double r,
                    double qb, double qg) {
  uint64_t total = 0;
  for (const auto& [length, count] : runs) total += count;
  if (total == 0) return 0;
  double distance = 0, mass = 0;
  auto seen = runs.begin();
  bool can = walk_runs(lost, p, r, qb, qg, runs.rbegin()->first, [&](uint64_t k, double chance) {
    double observed = 0;
    if (seen != runs.end() && seen->first == k) observed = double((seen++)->second) / double(total);
    distance += fabs(observed - chance);
    mass += chance;
    return true;
  });
  if (!can) return 1;
  return (distance + fmax(0, 1 - mass)) / 2;
}

}  // namespace

run_table table_of(const std::map<uint64_t, uint64_t>& runs) {
  run_table t;
  for (const auto& [length, count] : runs) {
    t.length.push_back(length);
    t.count.push_back(double(count));
  }
  size_t n = t.length.size();
  t.from_here.assign(n + 1, 0);
  t.length_from_here.assign(n + 1, 0);
  for (size_t i = n; i-- > 0;) {
    t.from_here[i] = t.from_here[i + 1] + t.count[i];
    t.length_from_here[i] = t.length_from_here[i + 1] + t.count[i] * double(t.length[i]);
  }
  return t;
}

double run_likelihood(const run_table& t, bool lost, double p, double r, double qb, double qg,
                      bool walk_all) {
  size_t n = t.length.size();
  if (n == 0) return 0;
  const double floor_log = log(1e-300);
  double sum = 0, last_chance = 0, last_ratio = 0;
  size_t i = 0;
  bool can = walk_runs(lost, p, r, qb, qg, t.length.back(), [&](uint64_t k, double chance) {
    if (k == t.length[i]) {
      sum += t.count[i] * log(chance > 1e-300 ? chance : 1e-300);
      if (++i == n) return false;
    }
    if (!walk_all && last_chance > 0 && chance > 1e-300) {
      double ratio = chance / last_chance;
      if (fabs(ratio - last_ratio) <= 1e-15 * ratio && ratio < 1) {
        // log chance(j) = log chance(k) + (j - k) log ratio, down to the floor.
        double at = log(chance), step = log(ratio);
        double reach = double(k) + (floor_log - at) / step;  // where the floor is met
        size_t m = i;
        while (m < n && double(t.length[m]) <= reach) ++m;
        double counted = t.from_here[i] - t.from_here[m];
        double lengths = t.length_from_here[i] - t.length_from_here[m];
        sum += counted * (at - double(k) * step) + lengths * step + t.from_here[m] * floor_log;
        i = n;
        return false;
      }
      last_ratio = ratio;
    }
    last_chance = chance;
    return true;
  });
  return can ? sum : -1e300;
}

namespace {

// Minimizes `f` over four values from `start`, by the simplex method, for
// at most `rounds` rounds or until the simplex has shrunk to a point (every
// corner within 1e-12 of the best in each value: far below what is printed).
template <class F>
void minimize4(F f, double x[4], int rounds) {
  double simplex[5][4], value[5];
  for (int v = 0; v < 5; ++v) {
    for (int i = 0; i < 4; ++i) simplex[v][i] = x[i];
    if (v > 0) simplex[v][v - 1] = x[v - 1] * 1.2 + 0.002;
    value[v] = f(simplex[v]);
  }
  for (int round = 0; round < rounds; ++round) {
    int worst = 0, best = 0;
    for (int v = 1; v < 5; ++v) {
      if (value[v] > value[worst]) worst = v;
      if (value[v] < value[best]) best = v;
    }
    double spread = 0;
    for (int v = 0; v < 5; ++v)
      for (int i = 0; i < 4; ++i) spread = fmax(spread, fabs(simplex[v][i] - simplex[best][i]));
    if (spread < 1e-12) break;
    double centre[4] = {0, 0, 0, 0};
    for (int v = 0; v < 5; ++v)
      if (v != worst)
        for (int i = 0; i < 4; ++i) centre[i] += simplex[v][i] / 4;
    auto toward = [&](double t, double* y) {
      for (int i = 0; i < 4; ++i) y[i] = centre[i] + t * (simplex[worst][i] - centre[i]);
      return f(y);
    };
    auto take = [&](const double* y, double e) {
      for (int i = 0; i < 4; ++i) simplex[worst][i] = y[i];
      value[worst] = e;
    };
    double reflected[4], expanded[4], contracted[4];
    double e = toward(-1, reflected);
    if (e < value[best]) {
      double e2 = toward(-2, expanded);
      if (e2 < e) take(expanded, e2); else take(reflected, e);
    } else if (e < value[worst]) {
      take(reflected, e);
    } else {
      double e2 = toward(0.5, contracted);
      if (e2 < value[worst]) {
        take(contracted, e2);
      } else {
        for (int v = 0; v < 5; ++v) {
          if (v == best) continue;
          for (int i = 0; i < 4; ++i) simplex[v][i] = (simplex[v][i] + simplex[best][i]) / 2;
          value[v] = f(simplex[v]);
        }
      }
    }
  }
  int best = 0;
  for (int v = 1; v < 5; ++v)
    if (value[v] < value[best]) best = v;
  for (int i = 0; i < 4; ++i) x[i] = simplex[best][i];
}

double gap_distance(const loss_runs& runs, double p, double r, double q) {
  return run_distance(runs.gaps, false, p, r, q, 0);
}

double mean_burst(const loss_runs& runs) {
  uint64_t total = 0, frames = 0;
  for (const auto& [length, count] : runs.bursts) {
    total += count;
    frames += length * count;
  }
  return total ? double(frames) / double(total) : 0;
}

double rate_of(const loss_runs& runs) {
  return runs.values ? double(runs.lost) / double(runs.values) : 0;
}

}  // namespace

loss_fit fit_independent(const loss_runs& runs) {
  loss_fit f;
  f.p = rate_of(runs);
  f.valid = runs.values > 0;
  f.burst_distance = burst_distance(runs, f.p);
  // Independent losses: a channel that forgets at once (p + r = 1).
  f.gap_distance = gap_distance(runs, f.p, 1 - f.p, 1);
  return f;
}

loss_fit fit_simple_gilbert(const loss_runs& runs) {
  loss_fit f;
  double pi = rate_of(runs), mean = mean_burst(runs);
  if (mean < 1 || pi >= 1) return f;
  f.r = 1 / mean;
  f.p = pi * f.r / (1 - pi);
  f.valid = f.p <= 1;
  f.burst_distance = burst_distance(runs, 1 - f.r);
  f.gap_distance = gap_distance(runs, f.p, f.r, 1);
  return f;
}

loss_fit fit_gilbert_elliott(const loss_runs& runs) {
  if (runs.values == 0 || runs.lost_pairs == 0 || runs.lost_received == 0) return loss_fit();
  loss_fit f = gilbert_elliott_from(
      rate_of(runs), double(runs.lost_after_lost) / double(runs.lost_pairs),
      double(runs.lost_after_lost_received) / double(runs.lost_received));
  if (f.valid) {
    f.burst_distance = run_distance(runs.bursts, true, f.p, f.r, f.loss_bad, 0);
    f.gap_distance = run_distance(runs.gaps, false, f.p, f.r, f.loss_bad, 0);
  }
  return f;
}

loss_fit fit_gilbert_elliott_good_loss(const loss_runs& runs) {
  loss_fit f = fit_gilbert_elliott(runs);
  if (!f.valid) return f;
  // The most likely burst and gap lengths, from Gilbert's estimates and a
  // little loss in the good state.
  double x[4] = {f.p, f.r, f.loss_bad, 0.001};
  run_table bursts = table_of(runs.bursts), gaps = table_of(runs.gaps);
  auto cost = [&](const double* y) {
    for (int i = 0; i < 4; ++i)
      if (!(y[i] > 1e-9 && y[i] < 1 - 1e-9)) return 1e300;
    if (y[3] >= y[2]) return 1e300;  // the bad state is the one that loses more
    return -(run_likelihood(bursts, true, y[0], y[1], y[2], y[3]) +
             run_likelihood(gaps, false, y[0], y[1], y[2], y[3]));
  };
  minimize4(cost, x, 1500);
  f.p = x[0];
  f.r = x[1];
  f.loss_bad = x[2];
  f.loss_good = x[3];
  f.burst_distance = run_distance(runs.bursts, true, f.p, f.r, f.loss_bad, f.loss_good);
  f.gap_distance = run_distance(runs.gaps, false, f.p, f.r, f.loss_bad, f.loss_good);
  return f;
}

loss_fit gilbert_elliott_from(double a, double b, double d) {
  loss_fit f;
  if (b <= 0 || b >= 1) return f;
  // With s = 1 - R and q = 1 - H: b = s q, a = pi q with pi = P / (P + R),
  // and the chance of a loss after a loss and a packet received is
  // d = (s (1 - q) s q + R P q) / (s (1 - q) + R).  Search s.
  auto predicted = [&](double s, double& p, double& q) {
    q = b / s;
    double r = 1 - s, pi = a / q;
    if (q > 1 || pi >= 1 || r <= 0) return -1.0;
    p = pi * r / (1 - pi);
    if (p > 1) return -1.0;
    return (s * (1 - q) * s * q + r * p * q) / (s * (1 - q) + r);
  };
  double best = -1, best_error = 1e300;
  for (int i = 0; i <= 4000; ++i) {
    double s = b + (1 - b) * (double(i) / 4000) * 0.99999;
    if (s <= 0) continue;
    double p, q, got = predicted(s, p, q);
    if (got < 0) continue;
    double error = fabs(got - d);
    if (error < best_error) best_error = error, best = s;
  }
  if (best < 0) return f;
  // Refine around the best point of the grid.
  double step = (1 - b) / 4000;
  for (int round = 0; round < 60; ++round, step /= 2) {
    for (double s : {best - step, best + step}) {
      double p, q, got = s > 0 && s < 1 ? predicted(s, p, q) : -1;
      if (got >= 0 && fabs(got - d) < best_error) best_error = fabs(got - d), best = s;
    }
  }
  double p = 0, q = 0;
  predicted(best, p, q);
  f.p = p;
  f.r = 1 - best;
  f.loss_bad = q;
  f.valid = true;
  return f;
}

namespace {

// `v` to `digits` significant digits, as the suite's command lines read
// numbers: decimal, never with an exponent, no trailing zeros.
std::string decimal_text(double v, int digits) {
  char text[400];
  snprintf(text, sizeof text, "%.*e", digits - 1, v);
  int exponent = atoi(strchr(text, 'e') + 1);
  int decimals = digits - 1 - exponent > 0 ? digits - 1 - exponent : 0;
  snprintf(text, sizeof text, "%.*f", decimals, v);
  if (strchr(text, '.')) {
    char* end = text + strlen(text);
    while (end[-1] == '0') --end;
    if (end[-1] == '.') --end;
    *end = 0;
  }
  return strcmp(text, "-0") == 0 ? "0" : text;
}

void print_runs(output& out, const char* name, const std::map<uint64_t, uint64_t>& runs) {
  print(out, "%s,count\n", name);
  for (const auto& [length, count] : runs)
    print(out, "%llu,%llu\n", (unsigned long long)length, (unsigned long long)count);
}

// The loss sections of `runs`, each name led by `lead`; the option for
// jbmpattern-synth of the model that fits the bursts best.
std::string print_loss(output& out, const char* lead, const loss_runs& runs) {
  print(out, "%svalues,%llu\n%slost,%llu\n%sloss_rate_percent,%.3f\n\n", lead,
        (unsigned long long)runs.values, lead, (unsigned long long)runs.lost, lead,
        100 * rate_of(runs));
  print_runs(out, (std::string(lead) + "burst_length").c_str(), runs.bursts);
  print(out, "\n");
  print_runs(out, (std::string(lead) + "gap_length").c_str(), runs.gaps);
  print(out, "\n%smodel,parameters,mean_burst,burst_distance,gap_distance\n", lead);
  std::string option;
  std::string best = "";
  double best_distance = 3;
  int best_model = -1;
  loss_fit fits[4];
  const std::function<void()> fitting[] = {
      [&] { fits[0] = fit_independent(runs); }, [&] { fits[1] = fit_simple_gilbert(runs); },
      [&] { fits[2] = fit_gilbert_elliott(runs); },
      [&] { fits[3] = fit_gilbert_elliott_good_loss(runs); }};
  run_tasks(fitting, 4);
  const char* names[4] = {"independent", "gilbert", "gilbert_elliott", "gilbert_elliott_4"};
  for (int i = 0; i < 4; ++i) {
    const loss_fit& f = fits[i];
    if (!f.valid) {
      print(out, "%s%s,,,,\n", lead, names[i]);
      continue;
    }
    option = i == 0 ? "--loss " : "--gilbert ";
    option += decimal_text(100 * f.p, 4);
    for (int k = 1; k <= i && i > 0; ++k) {
      option += ',';
      option += decimal_text(100 * (k == 1 ? f.r : k == 2 ? f.loss_bad : f.loss_good), 4);
    }
    // Bursts are geometric, going on with p, 1 - r, or (1 - r)(1 - h),
    // but for the model that also loses in the good state.
    double mean = 0;
    if (i < 3) {
      mean = i == 0 ? 1 / (1 - f.p) : i == 1 ? 1 / f.r : 1 / (1 - (1 - f.r) * f.loss_bad);
    } else {
      double mass = 0;
      walk_runs(true, f.p, f.r, f.loss_bad, f.loss_good, 100000, [&](uint64_t k, double chance) {
        mean += double(k) * chance;
        mass += chance;
        return true;
      });
    }
    print(out, "%s%s,", lead, names[i]);
    put_csv_field(out, option.c_str());
    print(out, ",%.3f,%.4f,%.4f\n", mean, f.burst_distance, f.gap_distance);
    // A richer model must fit clearly better to be chosen.
    double distance = f.burst_distance + f.gap_distance;
    if (distance < best_distance - 0.01) best_distance = distance, best = option, best_model = i;
  }
  if (runs.lost == 0) return "";
  if (best_model >= 0) {
    const loss_fit& f = fits[best_model];
    bool close = f.burst_distance <= kCloseLossModel && f.gap_distance <= kCloseLossModel;
    print(out, "\n%ssuggested_model,%s\n%ssuggested_model_is_close,%s\n", lead,
          names[best_model], lead, close ? "yes" : "no");
  }
  return best;
}

double percentile(const delay_moments& d, double share) {
  uint64_t need = uint64_t(ceil(share * double(d.received()))), seen = 0;
  if (need == 0) need = 1;
  for (int32_t v = 0; v < kDelayBins; ++v)
    if ((seen += d.bins[v]) >= need) return v;
  return kDelayBins - 1;
}

}  // namespace

delay_fits print_model(output& out, const window_model& m, const char* table_path) {
  const delay_moments& d = m.delays;
  pair_sums pairs = d.sums();
  uint64_t received = pairs.received, sum = pairs.sum, squares = pairs.squares;
  double lag1 = 0;
  if (pairs.pairs > 1) {
    double n = double(pairs.pairs);
    double px = double(pairs.px), py = double(pairs.py);
    double cov = double(pairs.pxy) - px * py / n;
    double vx = double(pairs.pxx) - px * px / n, vy = double(pairs.pyy) - py * py / n;
    lag1 = vx > 0 && vy > 0 ? cov / sqrt(vx * vy) : 0;
  }
  // The loss models' section and the delays' fits side by side; the
  // section is written out first, as it comes.
  std::string loss, loss_text;
  delay_fits fits;
  const std::function<void()> fitting[] = {
      [&] {
        char storage[4096];
        output text;
        init_text_output(text, loss_text, storage, sizeof storage);
        loss = print_loss(text, "", m.loss);
        if (m.late) {
          print(text, "\nlate_delay_ms,%u\n", m.late_at);
          print_loss(text, "late_", m.late_loss);
        }
        flush_output(text);
      },
      [&] {
        if (received > 0) fits = fit_delays(d.bins, lag1);
      }};
  run_tasks(fitting, 2);
  put(out, loss_text.data(), loss_text.size());
  print(out, "\n");
  std::string command = "jbmpattern-synth -n " + std::to_string(m.loss.values);
  if (!loss.empty()) {
    command += ' ';
    command += loss;
  }
  if (received == 0) {
    print(out, "delay_received,0\n");
    // Every packet lost: the loss model alone makes a profile like it.
    put(out, "\nsynth,");
    put_csv_field(out, command.c_str());
    put(out, '\n');
    return delay_fits();
  }
  double mean = double(sum) / double(received);
  double sd = received > 1
                  ? sqrt(fmax(0, (double(squares) - double(sum) * mean) / double(received - 1)))
                  : 0;
  print(out, "delay_mean_ms,%.3f\ndelay_sd_ms,%.3f\ndelay_lag1_correlation,%.4f\n", mean, sd, lag1);
  print(out, "delay_p50_ms,%g\ndelay_p90_ms,%g\ndelay_p99_ms,%g\ndelay_p99.9_ms,%g\n",
        percentile(d, 0.5), percentile(d, 0.9), percentile(d, 0.99), percentile(d, 0.999));

  print(out, "\ndelay_model,parameters,distance,correlation_percent\n");
  // Synth's options for a candidate, the table's path as one shell word.
  auto parameters = [&](const delay_candidate& c) {
    std::string p = "--base ";
    if (std::string(c.name) == "table") {
      p += std::to_string(int(c.base));
      p += " --jitter 8192 --table ";
      p += table_path ? shell_word(table_path) : std::string("TABLE");
    } else {
      p += decimal_text(c.base, 4);
      p += " --jitter ";
      p += decimal_text(c.jitter, 4);
      p += " --distribution ";
      p += c.name;
    }
    return p;
  };
  for (const delay_candidate& c : fits.candidates) {
    if (std::string(c.name) == "table" && !table_path) continue;
    print(out, "%s,", c.name);
    put_csv_field(out, parameters(c).c_str());
    print(out, ",%.4f,%.3g\n", c.distance, 100 * c.correlation);
  }

  // The command: the table where there is one, else the distribution
  // nearest the delays seen.
  const delay_candidate& chosen =
      table_path ? fits.candidates.back() : fits.candidates[fits.best];
  command += ' ';
  command += parameters(chosen);
  if (chosen.correlation != 0) {
    command += " --correlation ";
    command += decimal_text(100 * chosen.correlation, 3);
  }
  put(out, "\nsynth,");
  put_csv_field(out, command.c_str());
  put(out, '\n');
  return fits;
}
