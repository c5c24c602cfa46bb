#include "stats/timeline_columns.h"

#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <new>

#include "profile/value.h"
#include "profile/window.h"

uint32_t timeline_column::late_at(uint32_t jbm_delay) const {
  uint32_t late = 0;
  for (const delay_count& d : delays)
    if (uint32_t(d.delay) > jbm_delay) late += d.count;
  return late;
}

int32_t timeline_column::median() const {
  uint32_t n = received();
  if (n == 0) return -1;
  uint32_t seen = 0, middle = (n - 1) / 2;
  for (const delay_count& d : delays) {
    seen += d.count;
    if (seen > middle) return d.delay;
  }
  return delays.back().delay;
}

timeline_summary summarize(const timeline_window& w, uint32_t deadline_ms) {
  timeline_summary t;
  t.length = w.length;
  t.histogram = w.histogram;
  t.wrapped_lines = w.wrapped_lines;
  t.deadline_ms = deadline_ms;
  t.columns.reserve(w.columns.size());
  for (const timeline_column& c : w.columns) {
    column_summary s;
    s.values = c.values;
    s.lost = c.lost;
    s.late = c.late_at(deadline_ms);
    uint32_t n = c.received();
    if (n > 0) {
      s.smallest = c.smallest();
      s.largest = c.largest();
      s.median = c.median();
      // The ceil(0.99 n)-th smallest: n / 100 (rounded up) at most lie above.
      uint32_t rank = uint32_t((uint64_t(n) * 99 + 99) / 100), seen = 0;
      for (const delay_count& d : c.delays) {
        seen += d.count;
        if (seen >= rank) {
          s.p99 = d.delay;
          break;
        }
      }
    }
    t.columns.push_back(s);
  }
  return t;
}

uint32_t timeline_column_count(uint32_t length, uint32_t most) {
  return length < most ? length : most;
}

namespace {

struct column_filler;

// What read_lines() hands values to: a copy of it lives in registers while
// it reads, so it holds only what every value touches; the rest is in its
// filler.  A value costs a compare with the next place where something
// happens (a column ends, the window ends) and a count.
struct column_sink {
  column_filler* filler;
  uint32_t* bins;      // the open column's delays
  uint64_t index;      // the place of the next value
  uint64_t next_stop;  // where the open column or the window ends
  uint32_t lost;       // the open column's lost values
  bool out_of_range;

  inline bool operator()(int32_t v, uint32_t);
  // A block of values in range that all go to the open column.
  bool take_block(const line_block& b, uint64_t lines, uint32_t count, uint32_t) {
    if (b.largest >= kDelayBins || index + count > next_stop) return false;
    count_block_lines(b, lines, bins);
    lost += block_bits(lines & b.lost);
    index += count;
    return true;
  }
};

// Puts values at consecutive places of the window into their columns: the
// open one counted in full, the ones it has closed in `done`, from
// `first_column` on.
struct column_filler {
  uint32_t length = 0, columns = 0;  // the window's
  uint64_t first_index = 0;          // the place of the first value handed over
  uint32_t column = 0;               // the open column
  uint64_t column_start = 0;         // its first place
  uint32_t bins[kDelayBins];
  uint32_t first_column = 0;
  std::vector<timeline_column> done;
  column_sink sink;

  uint64_t first_of(uint64_t c) const { return c * length / columns; }
  /// Values handed over, a bad one included.
  uint32_t read() const { return uint32_t(sink.index - first_index); }

  void start(uint32_t window_length, uint32_t column_count, uint64_t first) {
    length = window_length;
    columns = column_count;
    first_index = first;
    // The column c with first_of(c) <= first < first_of(c + 1).
    column = first < length ? uint32_t(((first + 1) * columns - 1) / length) : columns;
    column_start = first;
    memset(bins, 0, sizeof bins);
    first_column = column;
    done.clear();
    sink = {this, bins, first, first < length ? first_of(column + 1) : first, 0, false};
  }

  // Closes the open column, which ends at `end` with `lost` of its values
  // lost, and returns where the next one ends.  Takes no sink by address,
  // so that read_lines() can keep its copy in registers.
  uint64_t close_at(uint64_t end, uint32_t lost) {
    if (end > length) end = length;
    if (end == column_start || column >= columns) return end;
    timeline_column c;
    c.values = uint32_t(end - column_start);
    c.lost = lost;
    for (int32_t d = 0; d < kDelayBins; ++d)
      if (bins[d] != 0) {
        c.delays.push_back({d, bins[d]});
        bins[d] = 0;
      }
    done.push_back(std::move(c));
    ++column;
    column_start = end;
    return first_of(column + 1);
  }

  void finish() {
    close_at(sink.index, sink.lost);
    sink.lost = 0;
  }
};

inline bool column_sink::operator()(int32_t v, uint32_t) {
  if (index == next_stop) {
    if (index >= filler->length) {
      // Past the window: a part no one joins past here.
      if (index == filler->length) filler->close_at(index, lost);
      lost = 0;
      next_stop = ++index;
      return true;
    }
    next_stop = filler->close_at(index, lost);
    lost = 0;
  }
  ++index;
  if (is_delay(v)) {
    ++bins[v];
    return true;
  }
  if (v == kLostMarker) {
    ++lost;
    return true;
  }
  out_of_range = true;
  return false;
}

// Adds column `from` to column `into`: a column two readings share.
void add_column(timeline_column& into, const timeline_column& from) {
  std::vector<delay_count> both;
  both.reserve(into.delays.size() + from.delays.size());
  size_t i = 0, j = 0;
  while (i < into.delays.size() || j < from.delays.size()) {
    if (j == from.delays.size() ||
        (i < into.delays.size() && into.delays[i].delay < from.delays[j].delay)) {
      both.push_back(into.delays[i++]);
    } else if (i == into.delays.size() || from.delays[j].delay < into.delays[i].delay) {
      both.push_back(from.delays[j++]);
    } else {
      both.push_back({into.delays[i].delay, into.delays[i].count + from.delays[j].count});
      ++i;
      ++j;
    }
  }
  into.delays = std::move(both);
  into.values += from.values;
  into.lost += from.lost;
}

// The columns filled so far, in window order, and what a reading adds.
struct joined_columns {
  timeline_window& w;
  uint32_t filled = 0;  // columns with values; the last may get more

  void join(column_filler& f) {
    for (size_t k = 0; k < f.done.size(); ++k) {
      uint32_t c = f.first_column + uint32_t(k);
      if (c + 1 == filled)
        add_column(w.columns[c], f.done[k]);
      else
        w.columns[c] = std::move(f.done[k]);
      filled = c + 1;
    }
    f.done.clear();
  }
};

// The lines of each part of a tail, counted before the parts are read so
// that each part knows where in the window it starts.  Every part but the
// last ends where a line starts, so its lines are its newlines; the last
// one's are never needed.
struct line_counts {
  const tail_plan* plan;
  uint64_t lines[kMaxTailParts];
  bool read_error[kMaxTailParts];
};

// The newlines of `n` bytes, eight at a time: a byte's high bit marks it
// where it is zero once the newline is taken away, without a carry into
// the next byte, and the marks are summed by a multiply.
uint64_t newlines_in(const char* p, size_t n) {
  constexpr uint64_t kOnes = 0x0101010101010101u, kHigh = 0x8080808080808080u;
  uint64_t count = 0;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    memcpy(&word, p + i, sizeof word);
    uint64_t x = word ^ (kOnes * uint64_t('\n'));
    uint64_t nonzero = ((x & ~kHigh) + ~kHigh) | x;
    count += (((~nonzero & kHigh) >> 7) * kOnes) >> 56;
  }
  for (; i < n; ++i) count += p[i] == '\n';
  return count;
}

void count_part_lines(void* context, uint32_t i, window_reader& r) {
  line_counts& c = *static_cast<line_counts*>(context);
  uint64_t lines = 0;
  c.read_error[i] = false;
  for (int64_t at = c.plan->begin[i]; i + 1 < c.plan->parts && at < c.plan->end[i];) {
    size_t want = size_t(c.plan->end[i] - at) < r.capacity ? size_t(c.plan->end[i] - at)
                                                             : r.capacity;
    ssize_t got = pread(r.fd, r.buffer, want, at);
    if (got <= 0) {
      c.read_error[i] = true;
      break;
    }
    lines += newlines_in(r.buffer, size_t(got));
    at += got;
  }
  c.lines[i] = lines;
}

// A part of the tail, filled from the place in the window where it starts.
struct timeline_part {
  const uint64_t* first_index = nullptr;  // of each part
  uint32_t length = 0, columns = 0;
  std::unique_ptr<column_filler> filler;  // made when the part is read

  void start(const tail_plan&, uint32_t i) {
    if (!filler) filler.reset(new column_filler);
    filler->start(length, columns, first_index[i]);
  }
  lines_end read(window_reader& r, uint32_t& left) {
    lines_end end = read_lines(r, left, filler->sink);
    filler->finish();
    return end;
  }
};

struct joined_parts {
  joined_columns& columns;
  void join(timeline_part& p) { columns.join(*p.filler); }
};

}  // namespace

window_result read_timeline_window(window_reader& r, int32_t shift, int32_t length,
                                   uint32_t columns, const pass_threads& threads,
                                   timeline_window& w) {
  uint32_t left = length > 0 ? uint32_t(length) : 0;
  w = timeline_window();
  w.length = left;
  w.columns.resize(timeline_column_count(left, columns));
  skip_result skipped = skip_shift(r, shift);
  if (skipped != skip_result::ok) return skip_failure(skipped);
  if (left == 0) return {};  // nothing to put in columns
  joined_columns joined{w};
  uint32_t skipped_lines = shift > 0 ? uint32_t(shift) : 0;

  // A large tail on several threads: its parts' lines counted first, so
  // that each part fills its own columns.
  tail_result tail;
  tail_plan plan;
  if (plan_tail(r, left, threads, plan)) {
    static line_counts counts;
    counts.plan = &plan;
    if (!read_tail_parts(r.fd, plan, &count_part_lines, &counts)) throw std::bad_alloc();
    static uint64_t first_index[kMaxTailParts];
    static tail_part<timeline_part> parts[kMaxTailParts];
    uint64_t at = 0;
    bool counted = true;
    for (uint32_t i = 0; i < plan.parts; ++i) {
      counted &= !counts.read_error[i];
      first_index[i] = at;
      at += counts.lines[i];
      parts[i].part.first_index = first_index;
      parts[i].part.length = left;
      parts[i].part.columns = uint32_t(w.columns.size());
    }
    if (!counted) return {window_error::unreadable, 0};
    joined_parts whole{joined};
    tail = read_tail_in_parts(r, left, threads, parts, whole);
    if (tail.result.error != window_error::none) return tail.result;
  }

  // The rest in order on this thread: all of a small tail, and the wraps.
  if (!tail.window_ended) {
    static column_filler filler;
    filler.start(left, uint32_t(w.columns.size()), tail.lines);
    constexpr uint32_t kNoWrap = UINT32_MAX;
    uint32_t before_wrap = kNoWrap;
    window_result walked = walk_window_from(r, left - tail.lines, filler.sink, &before_wrap);
    filler.finish();
    joined.join(filler);
    if (filler.sink.out_of_range) return {window_error::out_of_range, tail.lines + filler.read()};
    if (walked.error != window_error::none) return walked;
    // The file's lines: the skipped ones, and those read before going round.
    if (before_wrap != kNoWrap) w.wrapped_lines = skipped_lines + tail.lines + before_wrap;
  }

  for (const timeline_column& c : w.columns) {
    w.histogram.processed_count += c.values;
    for (const delay_count& d : c.delays) w.histogram.bins[d.delay] += d.count;
  }
  return {};
}
