/// What a window of a profile looks like as a channel model, for
/// jbmpattern-stats --model: the loss rate, the lengths of loss bursts and
/// of the gaps between them, the loss models of jbmpattern-synth fitted to
/// them, and the delays' moments, lag-1 correlation and percentiles; with
/// the jbmpattern-synth command line that makes a profile like it.
///
/// The loss models fitted, each with how far its burst-length and gap-length
/// distributions are from the ones seen (total variation distance, 0 to 1);
/// the command line takes the one nearest in both, a richer model only when
/// it is clearly nearer:
///   independent       --loss, the loss rate
///   simple Gilbert    --gilbert P,R: all lost in the bad state; R = 1 / the
///                     mean burst, P from the loss rate
///   Gilbert-Elliott   --gilbert P,R,1-H: lost with 1-H in the bad state,
///                     never in the good one (1-K = 0); P, R and H from the
///                     chances of a loss, of a loss after a loss, and of a
///                     loss after a loss and a packet received (Gilbert's
///                     estimates)
///   Gilbert-Elliott 4 --gilbert P,R,1-H,1-K: also lost with 1-K in the
///                     good state; the four that make the burst and gap
///                     lengths seen most likely, from Gilbert's estimates
#ifndef JBMPATTERN_FIT_MODEL_FIT_H_
#define JBMPATTERN_FIT_MODEL_FIT_H_

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "base/output.h"
#include "profile/value.h"
#include "fit/delay_fit.h"

/// Runs of losses and of packets received, and the chances the fits use.
/// A window may be added in parts, each from a fresh state, and the parts
/// joined in order: the result is the same as adding it whole.
struct loss_runs {
  uint64_t values = 0;
  uint64_t lost = 0;
  uint64_t lost_after_lost = 0;          ///< pairs 1 1
  uint64_t lost_pairs = 0;               ///< pairs 1 x: a value after a loss
  uint64_t lost_after_lost_received = 0; ///< triples 1 0 1
  uint64_t lost_received = 0;            ///< triples 1 0 x
  std::map<uint64_t, uint64_t> bursts;   ///< length: how many; after finish()
  std::map<uint64_t, uint64_t> gaps;
  /// Runs shorter than kShortRun, counted here until finish() moves them
  /// into the maps: nearly every run is shorter, and a map costs a search
  /// a run and a node for each length (a part of a window fitted on its
  /// own thread would keep thousands).  Fewer than 2^31 runs in a window.
  static constexpr uint64_t kShortRun = 256;
  uint32_t short_runs[2][kShortRun] = {};  ///< [1 lost, 0 received][length]

  // The ends, left open until finish() so that parts can be joined: the
  // first two and the last two values (1 lost, 0 received, -1 none), the
  // first run once it has closed (0 while it is open) and the last run.
  int first = -1, second = -1;
  int previous = -1, before_previous = -1;
  uint64_t first_run = 0;
  uint64_t run = 0;

  void add_outcome(bool lost_now) {
    int now = lost_now ? 1 : 0;
    ++values;
    lost += uint64_t(now);
    if (previous == 1) {
      ++lost_pairs;
      lost_after_lost += uint64_t(now);
    }
    if (before_previous == 1 && previous == 0) {
      ++lost_received;
      lost_after_lost_received += uint64_t(now);
    }
    if (now != previous) {
      if (previous >= 0)
        close(previous, run);
      else
        first = now;
      run = 0;
    }
    if (values == 2) second = now;
    ++run;
    before_previous = previous;
    previous = now;
  }
  /// add_outcome() for a block of values in range, those above `limit` (as
  /// unsigned numbers) lost.
  void add_block(const int32_t* v, size_t n, uint32_t limit);
  /// Adds `next`, the part that follows, read from a fresh state.
  void join(const loss_runs& next);
  /// Counts the runs left open at the ends; after it, only the counts and
  /// maps mean anything.
  void finish();

 private:
  void close(int kind, uint64_t length);
};

/// The delays' count, sum and sum of squares, and the sums over the pairs
/// of consecutive values both received, the previous one `w`, the later `x`.
struct pair_sums {
  uint64_t received = 0, sum = 0, squares = 0;
  uint64_t pairs = 0;
  uint64_t px = 0, py = 0, pxx = 0, pyy = 0, pxy = 0;
};

/// The delays' counts and what their pair sums need, in whole numbers:
/// exact however long the window.  Over a run of values received, the
/// pairs' w are the run less its last value and their x the run less its
/// first, so only the products are summed value by value; the ends of the
/// runs are kept as they come, which is at a loss.
struct delay_moments {
  uint64_t pxy = 0;
  uint64_t runs = 0;                        ///< runs of values received, begun
  uint64_t firsts = 0, first_squares = 0;   ///< of their first values
  uint64_t lasts = 0, last_squares = 0;     ///< of their last values, where a loss ended them
  bool started = false;
  int32_t first = kLostMarker;  ///< the first value added
  int32_t previous = kLostMarker;
  uint32_t bins[kDelayBins] = {};  ///< a window holds under 2^31 values

  void add_value(int32_t v) {
    if (!started) {
      started = true;
      first = v;
    }
    if (!is_delay(v)) {
      if (is_delay(previous)) end_run(previous);
      previous = kLostMarker;
      return;
    }
    ++bins[v];
    if (is_delay(previous))
      pxy += uint64_t(previous) * uint64_t(v);
    else
      begin_run(v);
    previous = v;
  }
  void begin_run(int32_t v) {
    ++runs;
    firsts += uint64_t(v);
    first_squares += uint64_t(v) * uint64_t(v);
  }
  void end_run(int32_t v) {
    lasts += uint64_t(v);
    last_squares += uint64_t(v) * uint64_t(v);
  }
  void add_block(const int32_t* v, size_t n);
  void join(const delay_moments& next);
  uint64_t received() const {
    uint64_t n = 0;
    for (uint32_t b : bins) n += b;
    return n;
  }
  pair_sums sums() const;
};

/// The whole fit of a window.  `late` also fits the losses and late
/// packets at the jitter-buffer delay `late_at`.
struct window_model {
  loss_runs loss;
  bool late = false;
  uint32_t late_at = 0;
  loss_runs late_loss;
  delay_moments delays;

  void add_value(int32_t v) {
    loss.add_outcome(v == kLostMarker);
    if (late) late_loss.add_outcome(is_loss(v, late_at));
    delays.add_value(v);
  }
  /// add_value() for each of a block of values, faster: the state stays in
  /// registers over the block.
  void add_block(const int32_t* v, size_t n);
  /// Adds `next`, the part that follows, read from a fresh state with the
  /// same settings.
  void join(const window_model& next);
  void finish();
};

/// A loss model is close to the bursts and gaps seen when both its
/// distances (total variation, 0 to 1) are at most this.
constexpr double kCloseLossModel = 0.25;

/// Prints the model: CSV sections, the delay distributions fitted
/// (fit/delay_fit.h), and the jbmpattern-synth command line, which draws
/// the delays from the table at `table_path` when there is one (the caller
/// writes it from the fits returned), else from the nearest distribution.
delay_fits print_model(output& out, const window_model& m, const char* table_path = nullptr);

/// The fitted parameters of a loss model (fractions), and its burst
/// distance; for the tests.
struct loss_fit {
  double p = 0, r = 1, loss_bad = 1, loss_good = 0;
  double burst_distance = 1;
  double gap_distance = 1;  ///< the same for the gaps between bursts
  bool valid = false;
};

loss_fit fit_independent(const loss_runs& runs);
loss_fit fit_simple_gilbert(const loss_runs& runs);
loss_fit fit_gilbert_elliott(const loss_runs& runs);
loss_fit fit_gilbert_elliott_good_loss(const loss_runs& runs);

/// Runs seen, as run_likelihood() reads them: lengths ascending, and from
/// each on, how many runs are that long or longer and their lengths' sum.
struct run_table {
  std::vector<uint64_t> length;
  std::vector<double> count, from_here, length_from_here;
};

run_table table_of(const std::map<uint64_t, uint64_t>& runs);

/// The log-likelihood of the runs (`lost`: of losses, else of packets
/// received) under the two-state channel (good to bad `p`, back `r`, lost
/// with `qb` in the bad state and `qg` in the good one); a chance under
/// 1e-300 counts as 1e-300.  Once the chance of a run falls by the same
/// ratio from one length to the next (to 1e-15), the channel has settled
/// into its slower state and every longer run is that ratio further down,
/// so the rest of the sum is closed instead of walked to the longest run;
/// `walk_all` walks it all (the plain way, for the tests).
double run_likelihood(const run_table& runs, bool lost, double p, double r, double qb, double qg,
                      bool walk_all = false);

/// Gilbert's estimates (1-K = 0) from the chances of a loss (`a`), of a
/// loss after a loss (`b`) and of a loss after a loss and a packet
/// received (`d`); no distances.
loss_fit gilbert_elliott_from(double a, double b, double d);

#endif  // JBMPATTERN_FIT_MODEL_FIT_H_
