#include "profile/window.h"

#include <sys/stat.h>

#include <atomic>

namespace {

window_result failed(window_error e) { return {e, 0}; }

// The first pass.

// Why a counting sink stopped the reading.
enum class count_stop : uint8_t { none, out_of_range };

// Counts values into `bins`, which read_lines() keeps in registers on its
// copy.  One comparison sends the rare values (lost markers, values the
// record wants, values out of range) aside.
struct counting_sink {
  uint32_t* bins;
  loss_candidates* candidates;
  uint32_t first_position;  ///< of the call's first value, in reading order
  uint32_t common_below;    ///< delays under it are only counted
  count_stop stop;

  // The record wants every delay at or above its threshold.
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

  // A block of values in range: the common ones counted together, then
  // each rare one (at or above common_below, or lost while the record
  // wants those) taken in its turn.  Where the record reads the counts to
  // raise its threshold, the common values after the rare one are taken
  // out of them meanwhile, so that it sees what it would see one value at
  // a time.  common_below only rises, so a rare value that has become
  // common is only counted.
  bool take_block(const line_block& b, uint64_t lines, uint32_t, uint32_t first_ordinal) {
    if (b.largest >= kDelayBins) return false;
    uint64_t rare = common_below == 0              ? lines
                    : b.largest >= common_below ? block_lanes_above(b, common_below - 1)
                                                : b.lost;
    if (candidates->overflowed) rare &= ~b.lost;
    rare &= lines;
    count_block_lines(b, lines & ~rare, bins);
    for (uint64_t left = rare; left != 0; left &= left - 1) {
      uint64_t at = left & (0 - left);
      int32_t v = b.at[__builtin_ctzll(at)];
      uint32_t position = first_position + first_ordinal + block_bits(lines & (at - 1));
      if (!candidate_reads_counts(*candidates, position, v)) {
        count_rare(v, position);
        continue;
      }
      uint64_t later = lines & ~rare & ~(at | (at - 1));
      uncount_block_lines(b, later, bins);
      count_rare(v, position);
      count_block_lines(b, later, bins);
    }
    return true;
  }

  bool count_rare(int32_t v, uint32_t position) {
    if (!count_value(bins, v)) {
      stop = count_stop::out_of_range;
      return false;
    }
    if (candidate_wanted(*candidates, v)) {
      record_candidate(*candidates, bins, position, v);
      common_below = common_limit(*candidates);
    }
    return true;
  }
};

// While the record takes every value, the loop fills it as a plain array,
// never past its room; it stops at a value out of range.
struct dense_counting_sink {
  uint32_t* bins;
  uint16_t* words;
  bool out_of_range;

  bool operator()(int32_t v, uint32_t ordinal) {
    if (!count_value(bins, v)) {
      out_of_range = true;
      return false;
    }
    words[ordinal] = dense_word(v);
    return true;
  }

  bool take_block(const line_block& b, uint64_t lines, uint32_t, uint32_t first_ordinal) {
    if (b.largest >= kDelayBins) return false;
    copy_block_lines(b, lines, words + first_ordinal, bins);  // as dense_word()
    return true;
  }
};

struct counted_lines {
  window_result result;
  lines_end end;
};

// Counts the next lines up to `count`; `h.processed_count` is the number
// read before them.
counted_lines count_lines(window_reader& r, uint32_t count, delay_histogram& h,
                          loss_candidates& candidates) {
  uint32_t left = count;
  lines_end end = lines_end::count_reached;
  count_stop stop = count_stop::none;
  uint32_t room = dense_room(candidates);
  if (room > 0 && left > 0) {
    uint32_t part = left < room ? left : room, part_left = part;
    dense_counting_sink dense{h.bins, dense_tail(candidates), false};
    end = read_lines(r, part_left, dense);
    dense_taken(candidates, part - part_left - (dense.out_of_range ? 1 : 0));
    left -= part - part_left;
    if (dense.out_of_range) stop = count_stop::out_of_range;
  }
  if (left > 0 && end == lines_end::count_reached) {
    counting_sink sink{h.bins, &candidates, h.processed_count + (count - left),
                       counting_sink::common_limit(candidates), count_stop::none};
    end = read_lines(r, left, sink);
    stop = sink.stop;
  }
  h.processed_count += count - left;
  if (stop == count_stop::out_of_range) return {{window_error::out_of_range, h.processed_count}, end};
  if (end == lines_end::read_error) return {failed(window_error::unreadable), end};
  return {{}, end};
}

// The first pass over a large tail, in parts on several threads.

// Counts every value; stops at one out of range.
struct histogram_sink {
  uint32_t* bins;
  bool operator()(int32_t v, uint32_t) { return count_value(bins, v); }
  bool take_block(const line_block& b, uint64_t lines, uint32_t, uint32_t) {
    if (b.largest >= kDelayBins) return false;
    count_block_lines(b, lines, bins);
    return true;
  }
};

// A part counted on its own.
struct histogram_part {
  delay_histogram h;
  void start(const tail_plan&, uint32_t) { h = delay_histogram(); }
  lines_end read(window_reader& r, uint32_t& left) {
    histogram_sink sink{h.bins};
    return read_lines(r, left, sink);
  }
};

void add_counts(delay_histogram& h, const delay_histogram& part) {
  for (int32_t d = 0; d < kDelayBins; ++d) h.bins[d] += part.bins[d];
}

// The window's histogram, to which parts are joined.
struct joined_histogram {
  delay_histogram& h;
  void join(const histogram_part& part) { add_counts(h, part.h); }
};

tail_part<histogram_part> histogram_parts[kMaxTailParts];

// A part counted on its own with its own record, in its share of the
// window's record's storage (in the order of the parts, kJoinSlack words
// before each but the first), aimed as the window's is.  Parts joined keep
// every value at or above the highest threshold of any, which covers what
// one record would only while each threshold comes from the aim; so the
// first part whose room sets its threshold (or that has no room) stops them
// all, and the tail is counted on one thread after all.
struct recording_part {
  // Every member initialized, so that the parts' array is set up by the
  // compiler rather than at each start of the program.
  delay_histogram h;
  loss_candidates record;
  const loss_candidates* window = nullptr;
  uint32_t planned = 0;  ///< values the window's record expects in the tail
  std::atomic<bool>* give_up = nullptr;

  // Lines counted between two looks at give_up.
  static constexpr uint32_t kSlice = 64 * 1024;

  void start(const tail_plan& tail, uint32_t i) {
    h = delay_histogram();
    uint64_t total = uint64_t(tail.end[tail.parts - 1] - tail.begin[0]);
    uint64_t before = uint64_t(tail.begin[i] - tail.begin[0]);
    uint64_t through = uint64_t(tail.end[i] - tail.begin[0]);
    uint64_t slack = uint64_t(kJoinSlack) * tail.parts;
    uint64_t room = window->capacity > slack ? window->capacity - slack : 0;
    uint64_t from = room * before / total, to = room * through / total;
    init_candidates(record, window->words + from + uint64_t(kJoinSlack) * i, uint32_t(to - from),
                    uint32_t(uint64_t(planned) * (through - before) / total));
    aim_candidates(record, window->aim_target, window->aim_delay, window->aim_delay_ms);
  }
  lines_end read(window_reader& r, uint32_t& left) {
    lines_end end = lines_end::count_reached;
    while (left > 0 && end == lines_end::count_reached) {
      if (give_up->load(std::memory_order_relaxed)) break;
      uint32_t before = h.processed_count;
      counted_lines counted = count_lines(r, left < kSlice ? left : kSlice, h, record);
      left -= h.processed_count - before;
      if (counted.result.error == window_error::out_of_range) return lines_end::sink_stopped;
      end = counted.end;
      if (record.room_bound || record.overflowed) give_up->store(true, std::memory_order_relaxed);
    }
    return end;
  }
};

// The window's histogram and record, to which parts are joined in order,
// unless the parts gave up.
struct joined_record {
  delay_histogram& h;
  loss_candidates& record;
  const std::atomic<bool>& given_up;
  uint32_t lines;  ///< joined so far: the next part's first position
  void join(const recording_part& part) {
    if (given_up.load()) return;
    add_counts(h, part.h);
    join_candidates(record, part.record, lines);
    lines += part.h.processed_count;
  }
};

tail_part<recording_part> recording_parts[kMaxTailParts];

// What reading the tail in parts gave, as count_lines() says it.
counted_lines counted_tail(const tail_result& t, delay_histogram& h) {
  counted_lines counted{t.result, t.window_ended ? lines_end::count_reached
                                                 : lines_end::end_of_file};
  if (t.result.error == window_error::out_of_range) counted.result.line += h.processed_count;
  h.processed_count += t.lines;
  return counted;
}

// Counts up to `left` lines of the tail, from the reader's place to the end
// of the file, in parallel, keeping the record in parts; false when it is
// not worth it or the parts gave up, the reader and the record as they were.
bool record_tail_in_parallel(window_reader& r, uint32_t left, delay_histogram& h,
                             loss_candidates& candidates, const pass_threads& threads,
                             counted_lines& counted) {
  if (!aim_may_fit(candidates, left < candidates.planned ? left : candidates.planned))
    return false;
  std::atomic<bool> give_up{false};
  for (tail_part<recording_part>& p : recording_parts) {
    p.part.window = &candidates;
    p.part.planned = left < candidates.planned ? left : candidates.planned;
    p.part.give_up = &give_up;
  }
  window_reader reader_at_start = r;
  joined_record whole{h, candidates, give_up, 0};
  tail_result t = read_tail_in_parts(r, left, threads, recording_parts, whole);
  if (!t.in_parts) return false;
  if (give_up.load()) {
    // Nothing was joined (a part read again to the window's end reads what
    // it read before, and gives up no sooner); the parts read with pread(2),
    // so the reader is where it was, but for the end they found.
    r = reader_at_start;
    return false;
  }
  counted = counted_tail(t, h);
  return true;
}

// Counts up to `left` lines of the tail, from the reader's place to the end
// of the file, in parallel; false when it is not worth it.
bool count_tail_in_parallel(window_reader& r, uint32_t left, delay_histogram& h,
                            const pass_threads& threads, counted_lines& counted,
                            tail_layout* layout) {
  joined_histogram whole{h};
  tail_result t = read_tail_in_parts(r, left, threads, histogram_parts, whole, layout);
  if (!t.in_parts) return false;
  counted = counted_tail(t, h);
  return true;
}

}  // namespace


window_result count_window(window_reader& r, int32_t shift, int32_t length,
                           delay_histogram& h, window_shape& shape,
                           loss_candidates& candidates, const pass_threads& threads,
                           tail_layout* layout) {
  shape = window_shape();
  if (layout) layout->parts = 0;
  skip_result skipped = skip_shift(r, shift);
  if (skipped != skip_result::ok) return skip_failure(skipped);
  uint32_t left = length > 0 ? uint32_t(length) : 0;
  counted_lines counted;
  // Where a second pass can read the tail again on the same threads, in
  // the same parts, that costs less than keeping the record in parts and
  // joining it (and less memory), and grows with the window alone, however
  // many values the record would have had to keep.
  tail_plan plan;
  if (!candidates.overflowed && layout && plan_tail(r, left, threads, plan))
    drop_candidates(candidates);
  // A record keeps values in reading order: parts keep their own, joined
  // in order.
  bool in_parts = candidates.overflowed
                      ? count_tail_in_parallel(r, left, h, threads, counted, layout)
                      : record_tail_in_parallel(r, left, h, candidates, threads, counted);
  if (!in_parts) counted = count_lines(r, left, h, candidates);
  shape.tail = h.processed_count;
  if (counted.result.error != window_error::none || counted.end == lines_end::count_reached)
    return counted.result;

  // The file has ended inside the window, so now its length is known: the
  // lines skipped and the tail.
  left -= shape.tail;
  shape.file_lines = uint32_t(shift > 0 ? shift : 0) + shape.tail;
  if (shape.file_lines == 0) return failed(window_error::unreadable);
  rewind_result rewound = rewind_profile(r);
  if (rewound != rewind_result::ok) return rewind_failure(rewound);
  shape.cycles = left / shape.file_lines;
  shape.head = left % shape.file_lines;

  // Every cycle begins with the head, so the window holds the head
  // cycles + 1 times and the rest of the file `cycles` times.  One reading
  // of the file counts both.
  delay_histogram tail = h;
  counted = count_lines(r, shape.head, h, candidates);
  delay_histogram to_head_end = h;
  if (counted.result.error == window_error::none && counted.end == lines_end::count_reached &&
      shape.cycles > 0)
    counted = count_lines(r, shape.file_lines - shape.head, h, candidates);
  if (counted.result.error != window_error::none) return counted.result;
  // Fewer lines than the first time.
  if (counted.end != lines_end::count_reached) return failed(window_error::changed);
  for (int32_t d = 0; d < kDelayBins; ++d) {
    uint32_t head = to_head_end.bins[d] - tail.bins[d];
    uint32_t rest = h.bins[d] - to_head_end.bins[d];
    h.bins[d] = tail.bins[d] + (shape.cycles + 1) * head + shape.cycles * rest;
  }
  h.processed_count = uint32_t(length);
  return {};
}
