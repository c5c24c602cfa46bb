/// The delays of a window fitted as jbmpattern-synth makes delays, for
/// jbmpattern-stats --model: each distribution synth has, and a table of
/// the delays measured (synth's --table), with the parameters that make it
/// nearest the delays seen and how near it comes.
///
/// The distance of a candidate is the Kolmogorov-Smirnov distance between
/// the measured delays and the delays synth writes from it, rounding and
/// clamping to 0..1999 ms included: so a candidate that puts a share of its
/// draws under the smallest delay seen (clamped to 0 if under 0 ms) is that
/// far off.  synth's draws follow each distribution's function exactly, so
/// the distance comes from those functions (in closed form, or from fine
/// tables made once a run), at the delays where the measured function
/// rises: its cost grows with the delays seen, not with a sample of draws.
/// Uniform and Pareto are bounded below and start at the smallest delay
/// seen, and are searched from a coarse grid of base and jitter too;
/// normal and paretonormal have a base and a jitter both fitted.  The table
/// is the measured delays' quantiles, 1 ms apart and the far tail kept,
/// with the smallest delay as the base.
///
/// Each candidate's --correlation is the one whose Gaussian AR(1) process,
/// mapped through the candidate's distribution as synth maps it, gives the
/// measured lag-1 correlation of the delays (from the Hermite expansion of
/// that mapping: a process of correlation rho gives sum rho^k c_k^2 / sum
/// c_k^2).
#ifndef JBMPATTERN_FIT_DELAY_FIT_H_
#define JBMPATTERN_FIT_DELAY_FIT_H_

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "base/output.h"
#include "profile/value.h"

struct delay_candidate {
  const char* name = "";   ///< synth's distribution, or "table"
  double base = 0, jitter = 0;
  double distance = 1;     ///< Kolmogorov-Smirnov, 0 to 1
  double correlation = 0;  ///< -1 < rho < 1, for --correlation
};

/// synth's tables hold at most this many values.
constexpr size_t kMostTableValues = 16384;

struct delay_fits {
  std::vector<delay_candidate> candidates;  ///< uniform, normal, pareto, paretonormal, table
  size_t best = 0;          ///< the nearest of the distributions (not the table)
  std::vector<int32_t> table;  ///< the table's values: ms above its base
  int32_t smallest = 0;     ///< the smallest delay seen
  uint64_t received = 0;
};

/// The fits of the delays counted in `bins`, whose lag-1 correlation is
/// `lag1`; none without a delay.
delay_fits fit_delays(const uint32_t (&bins)[kDelayBins], double lag1);

/// The table as synth's --table reads it, after `comment` lines (each
/// written after "# "): its values in ms, to be read with --base smallest
/// --jitter 8192.
void write_delay_table(output& out, const delay_fits& f, const char* const* comment,
                       size_t comment_lines);

/// The --correlation (as rho) that gives `lag1` through the inverse
/// distribution function sampled at `quantiles` (equal shares, ascending);
/// for the tests.
double correlation_through(const std::vector<double>& quantiles, double lag1);

#endif  // JBMPATTERN_FIT_DELAY_FIT_H_
