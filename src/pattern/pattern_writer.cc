#include "pattern/pattern_writer.h"

#include <math.h>

#include "jbmpattern.h"
#include "output.h"
#include "profile/delay_histogram.h"

namespace {

pattern_entry make_entry(const char* symbol, const char* ok_symbol,
                         uint32_t frames_per_packet) {
  pattern_entry e = {};
  for (uint32_t i = 0; i < frames_per_packet; ++i)
    for (const char* s = symbol; *s; ++s) e.bytes[e.size++] = *s;
  for (uint32_t i = e.size; i < sizeof e.bytes; ++i)
    e.bytes[i] = ok_symbol[(i - e.size) % strlen(ok_symbol)];
  return e;
}

// 4 KiB of ok entries of each form; 4096 is a whole number of entries of
// any size.
constexpr size_t kOkRunBytes = 4096;
struct ok_runs {
  char text[kOkRunBytes];
  char bytes[kOkRunBytes];
};
constexpr ok_runs make_ok_runs() {
  ok_runs runs = {};
  for (size_t i = 0; i < kOkRunBytes; ++i) {
    runs.text[i] = i % 2 ? '\n' : '0';
    runs.bytes[i] = '!';
  }
  return runs;
}
constexpr ok_runs kOkRuns = make_ok_runs();

// Makes the buffer hold ok entries up to `end`.
void extend_ok_entries(pattern_writer& w, size_t end) {
  size_t at = w.ok_until > w.used ? w.ok_until : w.used;
  while (at < end) {
    size_t n = end - at < kOkRunBytes ? end - at : kOkRunBytes;
    memcpy(w.buffer + at, w.ok_run, n);
    at += n;
  }
  w.ok_until = end;
}

void write_out(pattern_writer& w, const char* p, size_t n) {
  if (!w.write_failed && !write_all(w.fd, p, n)) w.write_failed = true;
}

void write_ok_entries(pattern_writer& w, uint32_t count) {
  size_t size = w.ok_entry.size;
  while (count > 0 && !w.write_failed) {
    if (w.capacity - w.used < sizeof w.ok_entry.bytes) flush_pattern(w);
    uint32_t room = uint32_t((w.capacity - w.used) / size);
    uint32_t n = count < room ? count : room;
    size_t end = w.used + n * size;
    if (end > w.ok_until) extend_ok_entries(w, end);
    w.used = end;
    count -= n;
  }
}

// classify_and_write() for each of `count` values, a buffer's worth at a
// time with the output position in a register.
void classify_values(pattern_writer& w, const int16_t* values, uint32_t count,
                     uint32_t jbm_delay) {
  uint32_t ok, loss;
  memcpy(&ok, w.ok_entry.bytes, sizeof ok);
  memcpy(&loss, w.loss_entry.bytes, sizeof loss);
  size_t size = w.ok_entry.size;
  while (count > 0 && !w.write_failed) {
    if (w.capacity - w.used < sizeof ok) flush_pattern(w);
    // Each entry is stored as four bytes: the last needs three spare.
    uint32_t room = uint32_t((w.capacity - w.used - sizeof ok) / size + 1);
    uint32_t n = count < room ? count : room;
    char* out = w.buffer + w.used;
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t entry = is_loss(values[i], jbm_delay) ? loss : ok;
      memcpy(out, &entry, sizeof entry);
      out += size;
    }
    w.used = size_t(out - w.buffer);
    values += n;
    count -= n;
  }
}

// The pattern of the values read at positions [from, to) of the first
// pass: in time except where a recorded candidate is a loss.
void write_recorded(pattern_writer& w, const loss_candidates& c, uint32_t from,
                    uint32_t to, uint32_t jbm_delay) {
  if (c.dense) {
    classify_values(w, c.values + from, to - from, jbm_delay);
    return;
  }
  uint32_t next = from;
  for (uint32_t i = first_candidate_at(c, from); i < c.size && c.positions[i] < to; ++i) {
    if (!is_loss(c.values[i], jbm_delay)) continue;
    write_ok_entries(w, c.positions[i] - next);
    write_frame_entries(w, w.loss_entry);
    next = c.positions[i] + 1;
  }
  write_ok_entries(w, to - next);
}

// Writes the pattern of the file's lines `cycles` times, then the pattern of
// its first `head` lines.  In the first pass the file's lines followed the
// tail.
void write_cycles(pattern_writer& w, const loss_candidates& c,
                  const window_shape& shape, uint32_t jbm_delay) {
  uint32_t first = shape.tail;
  size_t entry_size = w.ok_entry.size;
  size_t cycle_bytes = size_t(shape.file_lines) * entry_size;
  if (!flush_pattern(w)) return;
  if (cycle_bytes > w.capacity - sizeof w.ok_entry.bytes) {
    for (uint32_t n = 0; n < shape.cycles; ++n)
      write_recorded(w, c, first, first + shape.file_lines, jbm_delay);
    write_recorded(w, c, first, first + shape.head, jbm_delay);
    return;
  }
  // One cycle fills the buffer from its start without a flush; copies of it
  // side by side let each write carry many cycles.
  write_recorded(w, c, first, first + shape.file_lines, jbm_delay);
  uint32_t copies = uint32_t(w.capacity / cycle_bytes);
  if (copies > shape.cycles) copies = shape.cycles;
  for (uint32_t i = 1; i < copies; ++i)
    memcpy(w.buffer + i * cycle_bytes, w.buffer, cycle_bytes);
  w.ok_until = 0;
  uint32_t left = shape.cycles;
  for (; left >= copies; left -= copies) write_out(w, w.buffer, copies * cycle_bytes);
  write_out(w, w.buffer, left * cycle_bytes);
  // The head's pattern is the start of the cycle's, already in place.
  w.used = size_t(shape.head) * entry_size;
}

// Classifies values as the file gives them, and counts them as the first
// pass did, so that a profile rewritten in between is caught.
// read_lines() works on a copy; the caller takes the writer back from it.
struct pattern_sink {
  pattern_writer w;
  uint32_t jbm_delay;
  uint32_t* bins;
  uint32_t values;
  bool out_of_range;
  bool operator()(int32_t v, uint32_t) {
    if (uint32_t(v) < uint32_t(kDelayBins)) {
      ++bins[v];
    } else if (v != kLostMarker) {
      out_of_range = true;
      return false;
    }
    ++values;
    classify_and_write(w, v, jbm_delay);
    return !w.write_failed;
  }
};

// The next `count` lines; false, with the message, when they cannot all be
// read as the first pass read them.
bool stream_lines(window_reader& r, uint32_t count, pattern_writer& w, uint32_t jbm_delay,
                  delay_histogram& seen) {
  pattern_sink sink{w, jbm_delay, seen.bins, seen.processed_count, false};
  lines_end end = read_lines(r, count, sink);
  w = sink.w;
  seen.processed_count = sink.values;
  if (end == lines_end::count_reached || w.write_failed) return true;
  if (end == lines_end::read_error)
    report_read_failure();
  else  // a value out of range, or fewer lines than the first pass found
    report_changed(r.path);
  return false;
}

// Reads the window from the file again, as the first pass did, and checks
// that it holds what the first pass counted.
int stream_window(window_reader& r, int32_t shift, const window_shape& shape,
                  const delay_histogram& counted, pattern_writer& w, uint32_t jbm_delay) {
  if (!rewind_profile(r) || !skip_shift(r, shift)) return status_failed;
  delay_histogram seen;
  bool read = stream_lines(r, shape.tail, w, jbm_delay, seen);
  for (uint32_t n = 0; read && shape.file_lines != 0 && n <= shape.cycles && !w.write_failed;
       ++n) {
    read = rewind_profile(r) &&
           stream_lines(r, n < shape.cycles ? shape.file_lines : shape.head, w, jbm_delay, seen);
  }
  if (!read) return status_failed;
  if (w.write_failed) return status_ok;  // reported by the caller
  bool same = seen.processed_count == counted.processed_count;
  for (int32_t d = 0; same && d < kDelayBins; ++d) same = seen.bins[d] == counted.bins[d];
  if (!same) {
    report_changed(r.path);
    return status_failed;
  }
  return status_ok;
}

void print_rate(const char* label, uint32_t count, uint32_t processed_count) {
  double rate = percentage(count, processed_count);
  // 0/0 carries the sign bit on common hardware; "-nan%" would suggest a
  // negative rate.
  if (isnan(rate))
    print(standard_output(), "%snan%%\n", label);
  else
    print(standard_output(), "%s%.3f%%\n", label, rate);
}

}  // namespace

void init_pattern_writer(pattern_writer& w, int fd, const char* path,
                         uint32_t frames_per_packet, bool byte_oriented,
                         char* storage, size_t storage_size) {
  w.fd = fd;
  w.path = path;
  const char* ok = byte_oriented ? "!" : "0\n";
  w.ok_entry = make_entry(ok, ok, frames_per_packet);
  w.loss_entry = make_entry(byte_oriented ? " " : "1\n", ok, frames_per_packet);
  w.buffer = storage;
  w.capacity = storage_size;
  w.used = 0;
  w.ok_until = 0;
  w.ok_run = byte_oriented ? kOkRuns.bytes : kOkRuns.text;
  w.write_failed = false;
}

bool flush_pattern(pattern_writer& w) {
  write_out(w, w.buffer, w.used);
  w.used = 0;
  w.ok_until = 0;
  return !w.write_failed;
}

int write_window(window_reader& r, int32_t shift, const window_shape& shape,
                 const delay_histogram& counted, const loss_candidates& candidates,
                 pattern_writer& w, uint32_t jbm_delay) {
  int status = status_ok;
  if (!candidates_cover(candidates, jbm_delay)) {
    status = stream_window(r, shift, shape, counted, w, jbm_delay);
  } else {
    write_recorded(w, candidates, 0, shape.tail, jbm_delay);
    if (shape.cycles > 0)
      write_cycles(w, candidates, shape, jbm_delay);
    else
      write_recorded(w, candidates, shape.tail, shape.tail + shape.head, jbm_delay);
  }
  if (status != status_ok) return status;
  if (!flush_pattern(w)) {
    print_error("unable to write %s\n", w.path);
    return status_failed;
  }
  return status_ok;
}

void print_loss_report(uint32_t processed_count, uint32_t network_loss_count,
                       uint32_t late_loss_count, uint32_t frames_per_packet) {
  print(standard_output(), "#processed delay and error values: %i\n", int(processed_count));
  print_rate("network loss rate:   ", network_loss_count, processed_count);
  print_rate("late loss rate:      ", late_loss_count, processed_count);
  print(standard_output(), "distorted frames:    %u\n",
         (late_loss_count + network_loss_count) * frames_per_packet);
}
