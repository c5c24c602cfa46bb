// The command-line parser over arbitrary argument vectors (words separated
// by NUL bytes in the input).  Nothing may crash; help and refusals print
// exactly the usage text; accepted settings pass every check and survive a
// round trip through a command line written from them.

#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "fuzz_util.h"
#include "jbmpattern/command_line.h"
#include "jbmpattern/usage_text.h"

namespace {

struct parse_outcome {
  parse_result result;
  run_settings settings;
  std::string out;
  std::string err;
};

parse_outcome parse(std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  parse_outcome p;
  captured_stream out(1), err(2);
  p.result = parse_command_line(int(words.size()), argv.data(), p.settings);
  p.out = out.take();
  p.err = err.take();
  return p;
}

bool points_into(const char* path, const std::vector<std::string>& words) {
  for (const std::string& w : words)
    if (path >= w.data() && path <= w.data() + w.size()) return true;
  return false;
}

bool same_float(float a, float b) { return (isnan(a) && isnan(b)) || a == b; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  keep_reports_visible();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> words{"jbmpattern"};
  std::string word;
  for (size_t i = 0; i < size && words.size() < 32; ++i) {
    if (data[i] == 0) {
      words.push_back(word);
      word.clear();
    } else {
      word += char(data[i]);
    }
  }
  if (!word.empty() && words.size() < 32) words.push_back(word);

  parse_outcome p = parse(words);
  FUZZ_CHECK(p.result != parse_result::stop);
  // Standard error holds getopt's own complaint, named after the program,
  // or the refusal of --quality, if anything.  (An option letter that is a
  // newline splits its line.)
  FUZZ_CHECK(p.err.empty() ||
             ((p.err.compare(0, 12, "jbmpattern: ") == 0 ||
               p.err.compare(0, 14, "bad --quality:") == 0 ||
               p.err == "--quality chooses the delay: leave out -l and -d\n") &&
              p.err.back() == '\n'));
  if (p.result != parse_result::settings) {
    FUZZ_CHECK(p.out == kUsageText);
    return 0;
  }

  const run_settings& s = p.settings;
  FUZZ_CHECK(p.out.empty() && p.err.empty());
  FUZZ_CHECK(s.inputfile != nullptr && points_into(s.inputfile, words));
  FUZZ_CHECK(s.outputfile == nullptr || points_into(s.outputfile, words));
  FUZZ_CHECK(s.quality != !(s.late_loss_rate == 0 && s.jbm_delay == 0));
  FUZZ_CHECK(s.frames_per_packet == 1 || s.frames_per_packet == 2);

  // Written out plainly, the settings parse back to themselves.
  char number[64];
  std::vector<std::string> again{"jbmpattern", "-i", s.inputfile};
  if (s.outputfile) again.insert(again.end(), {"-o", s.outputfile});
  if (s.quality) {
    again.insert(again.end(), {"--quality", s.quality_codec.name});
  } else {
    snprintf(number, sizeof number, "%.9g", double(s.late_loss_rate));
    again.insert(again.end(), {"-l", number});
    again.insert(again.end(), {"-d", std::to_string(int32_t(s.jbm_delay))});
  }
  again.insert(again.end(), {"-s", std::to_string(s.shift), "-L", std::to_string(s.length)});
  again.insert(again.end(), {"-f", std::to_string(s.frames_per_packet)});
  if (s.byte_oriented) again.push_back("-b");
  parse_outcome q = parse(again);
  FUZZ_CHECK(q.result == parse_result::settings);
  const run_settings& t = q.settings;
  FUZZ_CHECK(strcmp(t.inputfile, s.inputfile) == 0);
  FUZZ_CHECK((t.outputfile == nullptr) == (s.outputfile == nullptr));
  FUZZ_CHECK(!s.outputfile || strcmp(t.outputfile, s.outputfile) == 0);
  FUZZ_CHECK(same_float(t.late_loss_rate, s.late_loss_rate));
  FUZZ_CHECK(t.jbm_delay == s.jbm_delay && t.shift == s.shift && t.length == s.length);
  FUZZ_CHECK(t.frames_per_packet == s.frames_per_packet && t.byte_oriented == s.byte_oriented);
  FUZZ_CHECK(t.quality == s.quality);
  FUZZ_CHECK(!s.quality || (t.quality_codec.ie == s.quality_codec.ie &&
                            t.quality_codec.bpl == s.quality_codec.bpl &&
                            t.quality_codec.ms == s.quality_codec.ms));
  return 0;
}
