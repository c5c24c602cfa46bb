#include "profile/delay_histogram.h"

#include "jbmpattern.h"
#include "output.h"

namespace {

// Counts values into `bins`, which read_lines() keeps in registers on its
// copy.  One comparison sends the rare values (lost markers, candidates,
// values out of range) aside.
struct counting_sink {
  uint32_t* bins;
  loss_candidates* candidates;
  uint32_t first_position;  ///< of the call's first value, in reading order
  uint32_t common_below;

  static uint32_t common_limit(const loss_candidates& c) {
    return c.overflowed || c.threshold > kDelayBins ? uint32_t(kDelayBins)
                                                    : uint32_t(c.threshold);
  }

  bool operator()(int32_t v, uint32_t ordinal) {
    if (uint32_t(v) < common_below) {
      ++bins[v];
      return true;
    }
    return count_rare(v, first_position + ordinal);
  }

  bool count_rare(int32_t v, uint32_t position) {
    if (!add_value(bins, position + 1, v)) return false;
    if (!candidates->overflowed) {
      record_candidate(*candidates, bins, position, v);
      common_below = common_limit(*candidates);
    }
    return true;
  }
};

// While the record takes every value, it is a plain array that the loop
// fills; it stops the loop when full, or at a value out of range.
struct dense_counting_sink {
  uint32_t* bins;
  int16_t* values;
  uint32_t size;
  uint32_t capacity;
  uint32_t lost_markers;
  uint32_t first_position;
  bool out_of_range;

  bool operator()(int32_t v, uint32_t ordinal) {
    if (uint32_t(v) < uint32_t(kDelayBins)) {
      ++bins[v];
    } else if (v == kLostMarker) {
      ++lost_markers;
    } else {
      report_out_of_range(first_position + ordinal + 1);
      out_of_range = true;
      return false;
    }
    values[size++] = int16_t(v);
    return size < capacity;
  }
};

// Counts the next lines up to `count`; `h.processed_count` is the number
// read before them.
int count_lines(window_reader& r, uint32_t count, delay_histogram& h,
                loss_candidates& candidates, lines_end& end) {
  uint32_t left = count;
  end = lines_end::count_reached;
  if (candidates.dense && candidates.size < candidates.capacity && left > 0) {
    dense_counting_sink dense{h.bins, candidates.values, candidates.size,
                              candidates.capacity, candidates.lost_markers,
                              h.processed_count, false};
    end = read_lines(r, left, dense);
    candidates.size = dense.size;
    candidates.lost_markers = dense.lost_markers;
    if (dense.out_of_range) {
      h.processed_count += count - left;
      return status_stopped;
    }
  }
  if (left > 0 && (end == lines_end::count_reached || end == lines_end::sink_stopped)) {
    // The record is full, or past its dense start.
    counting_sink sink{h.bins, &candidates, h.processed_count + (count - left),
                       counting_sink::common_limit(candidates)};
    end = read_lines(r, left, sink);
  } else if (end == lines_end::sink_stopped) {
    end = lines_end::count_reached;  // full just as the count was reached
  }
  h.processed_count += count - left;
  if (end == lines_end::sink_stopped) return status_stopped;
  if (end == lines_end::read_error) {
    report_read_failure();
    return status_failed;
  }
  return status_ok;
}

}  // namespace

void report_out_of_range(uint32_t line) {
  print_error("value in line %i out of range - aborting\n", int(line));
}

uint32_t lost_count(const delay_histogram& h) {
  uint32_t received = 0;
  for (uint32_t n : h.bins) received += n;
  return h.processed_count - received;
}

uint32_t late_count(const delay_histogram& h, uint32_t jbm_delay) {
  uint32_t late = 0;
  for (uint32_t d = jbm_delay < uint32_t(kDelayBins) ? jbm_delay + 1 : kDelayBins;
       d < uint32_t(kDelayBins); ++d)
    late += h.bins[d];
  return late;
}

int32_t find_delay(const delay_histogram& h, float late_loss_rate) {
  uint32_t at_or_above = 0;
  for (int32_t d = kDelayBins - 1; d >= 0; --d) {
    // Below the top a bin of 0 leaves the share as it was one step up,
    // where it did not exceed the target.
    if (h.bins[d] == 0 && d != kDelayBins - 1) continue;
    at_or_above += h.bins[d];
    float share = float(percentage(at_or_above, h.processed_count));
    if (share > late_loss_rate) return d;
  }
  return -1;
}

void select_delay(const delay_histogram& h, float late_loss_rate,
                  uint32_t& jbm_delay) {
  int32_t d = find_delay(h, late_loss_rate);
  if (d < 0) {
    if (jbm_delay != 0) return;
    d = 0;
  }
  jbm_delay = uint32_t(d);
  print(standard_output(), "selected %ims to stay below %f late loss\n", d,
        double(late_loss_rate));
}

int count_window(window_reader& r, int32_t shift, int32_t length,
                 delay_histogram& h, window_shape& shape,
                 loss_candidates& candidates) {
  shape = window_shape();
  if (!skip_shift(r, shift)) return status_failed;
  uint32_t left = length > 0 ? uint32_t(length) : 0;
  lines_end end;
  int status = count_lines(r, left, h, candidates, end);
  shape.tail = h.processed_count;
  if (status != status_ok || end == lines_end::count_reached) return status;

  // The file has ended inside the window, so now its length is known: the
  // lines skipped and the tail.
  left -= shape.tail;
  shape.file_lines = uint32_t(shift > 0 ? shift : 0) + shape.tail;
  if (shape.file_lines == 0) {
    report_read_failure();
    return status_failed;
  }
  if (!rewind_profile(r)) return status_failed;
  shape.cycles = left / shape.file_lines;
  shape.head = left % shape.file_lines;

  // Every cycle begins with the head, so the window holds the head
  // cycles + 1 times and the rest of the file `cycles` times.  One reading
  // of the file counts both.
  delay_histogram tail = h;
  status = count_lines(r, shape.head, h, candidates, end);
  delay_histogram to_head_end = h;
  if (status == status_ok && end == lines_end::count_reached && shape.cycles > 0)
    status = count_lines(r, shape.file_lines - shape.head, h, candidates, end);
  if (status != status_ok) return status;
  if (end != lines_end::count_reached) {  // fewer lines than the first time
    report_changed(r.path);
    return status_failed;
  }
  for (int32_t d = 0; d < kDelayBins; ++d) {
    uint32_t head = to_head_end.bins[d] - tail.bins[d];
    uint32_t rest = h.bins[d] - to_head_end.bins[d];
    h.bins[d] = tail.bins[d] + (shape.cycles + 1) * head + shape.cycles * rest;
  }
  h.processed_count = uint32_t(length);
  return status_ok;
}
