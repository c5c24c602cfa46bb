/*
 * Computes what a run should print and write, straight from the profile text. model_run takes the
 * window of values first and stops with its status and message if that fails. Otherwise it may
 * choose a delay from the late loss rate, then counts losses and builds the pattern with that same
 * delay. The float and double conversions are part of the expected result, since they decide the
 * printed digits and the chosen delay.
 */
#include "support/window_model.h"

#include <math.h>
#include <stdio.h>

namespace {

// Skips leading white space, takes one optional sign, and reads digits up to the first other
// character: " -12x" is -12, and a line without digits is 0.
int32_t line_value(const std::string& line) {
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || (line[i] >= '\t' && line[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
  int64_t magnitude = 0;
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + (line[i] - '0');
    // Clamping at every digit keeps the next multiplication far from overflow. The bound is 2^31,
    // so INT32_MIN can be reached; the positive side is cut to INT32_MAX at the end.
    if (magnitude > 2147483648LL) magnitude = 2147483648LL;
  }
  int64_t v = negative ? -magnitude : magnitude;
  return v > INT32_MAX ? INT32_MAX : int32_t(v);
}

std::string format(const char* f, double x) {
  char text[64];
  snprintf(text, sizeof text, f, x);
  return text;
}

std::string rate(uint64_t count, uint64_t processed) {
  double r = double(float(count)) * 100.0 / double(float(processed));
  // No values at all give 0/0; the text is fixed here because printf may print a NaN with a sign.
  return isnan(r) ? "nan%" : format("%.3f", r) + "%";
}

}  // namespace

std::vector<int32_t> model_lines(const std::string& content) {
  std::vector<int32_t> lines;
  size_t start = 0;
  // A final newline starts no further line, while an empty line in the middle counts and reads as
  // 0.
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    lines.push_back(line_value(content.substr(start, end - start)));
    start = end + 1;
  }
  return lines;
}

model_window model_window_values(const std::string& content, int32_t shift,
                                 int32_t length) {
  model_window w;
  std::vector<int32_t> lines = model_lines(content);
  size_t first = shift > 0 ? size_t(shift) : 0;
  // A shift equal to the number of lines passes, and the modulo below takes it to the first line.
  if (first > lines.size()) {
    w.status = -2;
    w.err = "shift out of range\n";
    return w;
  }
  for (int32_t i = 0; i < length; ++i) {
    if (lines.empty()) {
      w.status = -2;
      w.err = "unable to rewind and read file\n";
      return w;
    }
    // With 5 lines, a shift of 3 and a length of 4, the indices are 3, 4, 0, 1.
    int32_t v = lines[(first + size_t(i)) % lines.size()];
    if (v < -1 || v > 1999) {
      w.status = 1;
      // The number is the position in the window, counted from 1, not the line in the file.
      w.err = "value in line " + std::to_string(i + 1) + " out of range - aborting\n";
      return w;
    }
    w.values.push_back(v);
  }
  return w;
}

std::string model_pattern(const std::vector<int32_t>& values, uint32_t jbm_delay,
                          uint32_t frames_per_packet, bool byte_oriented) {
  std::string pattern;
  for (int32_t v : values) {
    // A delay equal to jbm_delay is still in time.
    bool loss = v == -1 || uint32_t(v) > jbm_delay;
    for (uint32_t f = 0; f < frames_per_packet; ++f)
      pattern += byte_oriented ? (loss ? " " : "!") : (loss ? "1\n" : "0\n");
  }
  return pattern;
}

model_result model_run(const std::string& content, const model_settings& s) {
  model_result r;
  model_window w = model_window_values(content, s.shift, s.length);
  r.status = w.status;
  r.err = w.err;
  if (w.status != 0) return r;

  uint32_t jbm_delay = s.jbm_delay;
  if (s.late_loss_rate != 0) {
    uint64_t processed = w.values.size();
    std::vector<uint64_t> with_delay(2000);
    for (int32_t v : w.values)
      if (v >= 0) ++with_delay[size_t(v)];
    // The share of packets with delay d or more, from the top down.
    int32_t chosen = -1;
    uint64_t at_or_above = 0;
    for (int32_t d = 1999; d >= 0 && chosen < 0; --d) {
      at_or_above += with_delay[size_t(d)];
      float share = float(double(float(at_or_above)) * 100.0 / double(float(processed)));
      // The first delay whose share passes the limit is chosen, and only larger delays are late.
      // Of 100 packets with 2 at 500 ms and 2 at 400 ms, a limit of 3 passes 500 (2 %) and picks
      // 400 (4 %), leaving 2 % late.
      if (share > s.late_loss_rate) chosen = d;
    }
    // When no delay passes the limit, a nonzero jbm_delay stays as set and no line is printed.
    if (chosen >= 0 || jbm_delay == 0) {
      jbm_delay = chosen >= 0 ? uint32_t(chosen) : 0;
      r.out += "selected " + std::to_string(jbm_delay) + "ms to stay below " +
               format("%f", double(s.late_loss_rate)) + " late loss\n";
    }
  }

  uint64_t lost = 0, late = 0;
  for (int32_t v : w.values) {
    if (v == -1)
      ++lost;
    else if (uint32_t(v) > jbm_delay)
      ++late;
  }
  r.pattern = model_pattern(w.values, jbm_delay, s.frames_per_packet, s.byte_oriented);
  r.out += "#processed delay and error values: " + std::to_string(w.values.size()) + "\n";
  r.out += "network loss rate:   " + rate(lost, w.values.size()) + "\n";
  r.out += "late loss rate:      " + rate(late, w.values.size()) + "\n";
  // Every frame of a lost or late packet counts: 3 lost and 2 late at 2 frames each make 10.
  r.out += "distorted frames:    " + std::to_string((lost + late) * s.frames_per_packet) + "\n";
  return r;
}
