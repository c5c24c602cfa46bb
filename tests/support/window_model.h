/// A plain model of the tool for the tests to compare against: the whole
/// profile in memory, the window by index arithmetic, two obvious passes.
/// Slow and simple on purpose.
#ifndef JBMPATTERN_TESTS_WINDOW_MODEL_H_
#define JBMPATTERN_TESTS_WINDOW_MODEL_H_

#include <stdint.h>

#include <string>
#include <vector>

/// The value of every line of `content`: a line runs to its newline or the
/// end, and is read by the number rule (clamped, not wrapped).
std::vector<int32_t> model_lines(const std::string& content);

struct model_window {
  int status = 0;  ///< 0, -2 (failed) or 1 (stopped at a bad value)
  std::string err;
  std::vector<int32_t> values;
};

/// Skips `shift` lines, then takes `length` values, going round to the
/// first line at the end of the file, and checks their range.
model_window model_window_values(const std::string& content, int32_t shift,
                                 int32_t length);

/// The pattern bytes of `values`.
std::string model_pattern(const std::vector<int32_t>& values, uint32_t jbm_delay,
                          uint32_t frames_per_packet, bool byte_oriented);

struct model_settings {
  int32_t shift = 0;
  int32_t length = 7500;
  float late_loss_rate = 0;
  uint32_t jbm_delay = 0;
  uint32_t frames_per_packet = 1;
  bool byte_oriented = false;
};

struct model_result {
  int status = 0;
  std::string out;
  std::string err;
  std::string pattern;
};

/// A whole run with a pattern file, for settings that pass the checks.
model_result model_run(const std::string& content, const model_settings& s);

#endif  // JBMPATTERN_TESTS_WINDOW_MODEL_H_
