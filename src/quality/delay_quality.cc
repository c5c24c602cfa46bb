/*
 * Counts a window's delays in one reading, then rates jitter-buffer delays from the counts alone.
 * count_steps() reads the tail in parts that are joined in order, then walks the rest into the
 * same counts. rated() turns these into loss and burst ratio for e_model(), and best_rated_delay()
 * searches the ratings from the median up.
 */
#include "quality/delay_quality.h"

#include "profile/window.h"

void step_counts::join(const step_counts& next) {
  if (next.n == 0) return;
  if (n == 0) {
    *this = next;
    return;
  }
  // Neither part has counted this step; without it `smaller` would not add up to n - 1. Parts 5, 9
  // and 7, 3 meet in the step from 9 to 7, counted under 7.
  ++smaller[next.first < last ? next.first : last];  // the step across the seam
  for (int32_t b = 0; b <= kDelayBins; ++b) {
    values[b] += next.values[b];
    smaller[b] += next.smaller[b];
  }
  n += next.n;
  last = next.last;
}

delay_histogram step_counts::histogram() const {
  delay_histogram h;
  for (int32_t d = 0; d < kDelayBins; ++d) h.bins[d] = values[d];
  h.processed_count = n;
  return h;
}

namespace {

// Counts values in order; stops at one out of range.
struct step_sink {
  step_counts* counts;
  uint32_t read;
  bool out_of_range;
  bool operator()(int32_t v, uint32_t) {
    ++read;
    // Checked before add_value(), which uses the value as an array index.
    if (!in_range(v)) {
      out_of_range = true;
      return false;
    }
    counts->add_value(v);
    return true;
  }
};

// A share of a large tail, counted on its own thread and joined in order.
struct step_part {
  step_counts counts;
  void start(const tail_plan&, uint32_t) { counts = step_counts(); }
  lines_end read(window_reader& r, uint32_t& left) {
    step_sink sink{&counts, 0, false};
    return read_lines(r, left, sink);
  }
};

struct joined_steps {
  step_counts& counts;
  void join(const step_part& part) { counts.join(part.counts); }
};

tail_part<step_part> step_parts[kMaxTailParts];

}  // namespace

window_result count_steps(window_reader& r, int32_t shift, int32_t length,
                          const pass_threads& threads, step_counts& counts,
                          uint32_t* wrapped_lines) {
  counts = step_counts();
  if (wrapped_lines) *wrapped_lines = 0;
  skip_result skipped = skip_shift(r, shift);
  if (skipped != skip_result::ok) return skip_failure(skipped);
  uint32_t left = length > 0 ? uint32_t(length) : 0;
  joined_steps whole{counts};
  tail_result tail = read_tail_in_parts(r, left, threads, step_parts, whole);
  if (tail.result.error != window_error::none) return tail.result;
  if (tail.window_ended) return {};
  // `read` goes on from the tail's count, so the line reported is the place in the whole window:
  // after a tail of 1000 lines, a bad fifth value gives 1005.
  step_sink sink{&counts, tail.lines, false};
  constexpr uint32_t kNoWrap = UINT32_MAX;
  uint32_t before_wrap = kNoWrap;
  window_result walked = walk_window_from(r, left - tail.lines, sink, &before_wrap);
  if (sink.out_of_range) return {window_error::out_of_range, sink.read};
  // The file's lines: the skipped ones, and those read before going round.
  if (wrapped_lines && before_wrap != kNoWrap)
    *wrapped_lines = (shift > 0 ? uint32_t(shift) : 0) + tail.lines + before_wrap;
  return walked;
}

namespace {

// The rating at `delay` where `bad` values are later than it and `bad_bad`
// steps have a smaller value that is.
delay_rating rated(const step_counts& c, uint32_t delay, uint64_t bad, uint64_t bad_bad,
                   const codec& k) {
  delay_rating d;
  d.delay = delay;
  uint64_t steps = c.n > 0 ? c.n - 1 : 0;
  // Steps start at every value but the last and end at every one but the
  // first.
  uint64_t from_bad = bad - (c.last > int32_t(delay) ? 1 : 0);
  // Delays 5, 30, 40, 10 at delay 20: `bad` is 2, `bad_bad` is 1 and both ends are good. The one
  // step from a good value goes to a bad one, and one of two from bad goes to good, so the ratio
  // is 1 / (1 + 0.5), about 0.67.
  uint64_t to_bad = bad - (c.first > int32_t(delay) ? 1 : 0);
  d.burst_r = burst_ratio(steps - from_bad, to_bad - bad_bad, from_bad, from_bad - bad_bad);
  d.ppl_percent = c.n ? 100.0 * double(bad) / double(c.n) : 0;
  d.r = e_model(double(delay) + k.ms, d.ppl_percent, d.burst_r, k.ie, k.bpl);
  return d;
}

}  // namespace

delay_rating rate_delay(const step_counts& c, uint32_t delay, const codec& k) {
  uint64_t bad = 0, bad_bad = 0;
  for (int32_t b = int32_t(delay) + 1; b <= kDelayBins; ++b) {
    bad += c.values[b];
    bad_bad += c.smaller[b];
  }
  return rated(c, delay, bad, bad_bad, k);
}

void rate_every_delay(const step_counts& c, const codec& k, delay_rating* at) {
  uint64_t bad = c.values[kLostBin], bad_bad = c.smaller[kLostBin];
  for (int32_t d = kDelayBins - 1; d >= 0; --d) {
    // Rated before bin d is added, since a value equal to the delay is in time.
    at[d] = rated(c, uint32_t(d), bad, bad_bad, k);
    bad += c.values[d];
    bad_bad += c.smaller[d];
  }
}

int32_t median_delay(const step_counts& c) {
  uint64_t received = c.n - c.values[kLostBin];
  if (received == 0) return -1;
  // For delays 10, 20, 30, 40 `middle` is 1, and the loop stops at 20, where `seen` reaches 2.
  uint64_t middle = (received - 1) / 2, seen = 0;
  int32_t median = 0;
  while ((seen += c.values[median]) <= middle) ++median;
  return median;
}

best_delay best_rated_delay(const step_counts& c, const codec& k) {
  best_delay best;
  int32_t median = median_delay(c);
  if (median < 0) return best;
  static delay_rating at[kDelayBins];
  rate_every_delay(c, k, at);
  for (int32_t d = median; d < kDelayBins; ++d)
    if (!best.found || at[d].r.r > best.at.r.r) best = {true, at[d]};
  return best;
}
