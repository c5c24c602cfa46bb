#include "stats/timeline_columns.h"

#include <string.h>
#include <unistd.h>

#include <memory>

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

uint32_t timeline_column_count(uint32_t length, uint32_t most) {
  return length < most ? length : most;
}

namespace {

// Puts values at consecutive places of the window into their columns: the
// open one counted in full, the ones it has closed in `done`, from
// `first_column` on.
struct column_filler {
  uint32_t length = 0, columns = 0;  // the window's
  uint64_t index = 0;                // the place of the next value
  uint32_t column = 0;               // the open column
  uint64_t column_end = 0;           // the first place past it
  uint32_t bins[kDelayBins];         // its delays
  uint32_t values = 0, lost = 0;     // its counts
  uint32_t first_column = 0;
  std::vector<timeline_column> done;
  uint32_t read = 0;  // values handed over, a bad one included
  bool out_of_range = false;

  uint64_t first_of(uint64_t c) const { return c * length / columns; }

  void start(uint32_t window_length, uint32_t column_count, uint64_t first_index) {
    length = window_length;
    columns = column_count;
    index = first_index;
    // The column c with first_of(c) <= index < first_of(c + 1).
    column = index < length ? uint32_t(((index + 1) * columns - 1) / length) : columns;
    column_end = first_of(column + 1);
    memset(bins, 0, sizeof bins);
    values = lost = 0;
    first_column = column;
    done.clear();
    read = 0;
    out_of_range = false;
  }

  bool operator()(int32_t v, uint32_t) {
    ++read;
    if (index >= length) return true;  // past the window: a part no one joins
    if (index == column_end) close();
    if (is_delay(v)) {
      ++bins[v];
    } else if (v == kLostMarker) {
      ++lost;
    } else {
      out_of_range = true;
      return false;
    }
    ++values;
    ++index;
    return true;
  }

  void close() {
    timeline_column c;
    c.values = values;
    c.lost = lost;
    for (int32_t d = 0; d < kDelayBins; ++d)
      if (bins[d] != 0) {
        c.delays.push_back({d, bins[d]});
        bins[d] = 0;
      }
    done.push_back(std::move(c));
    values = lost = 0;
    ++column;
    column_end = first_of(column + 1);
  }

  void finish() {
    if (values != 0) close();
  }
};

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
    for (const char* p = r.buffer; (p = static_cast<const char*>(
                                        memchr(p, '\n', size_t(r.buffer + got - p))));
         ++p)
      ++lines;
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
    lines_end end = read_lines(r, left, *filler);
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
  if (left > 0 && plan_tail(r, left, threads, plan)) {
    static line_counts counts;
    counts.plan = &plan;
    read_tail_parts(r.fd, plan, &count_part_lines, &counts);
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
    window_result walked = walk_window_from(r, left - tail.lines, filler, &before_wrap);
    filler.finish();
    joined.join(filler);
    if (filler.out_of_range) return {window_error::out_of_range, tail.lines + filler.read};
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
