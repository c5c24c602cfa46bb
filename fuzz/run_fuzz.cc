// The whole run over arbitrary profile bytes and a handful of option sets
// (the low three bits of the first input byte pick one).  Nothing may
// crash; the status is one the README documents; a finished pattern holds
// processed x frames per packet entries, and the report's distorted frames
// are its loss entries; and everything equals the plain model of
// tests/window_model.h.
//
// The other bits of the first byte may change the profile at one of the
// run's rewinds: cut to half, one line added, or the same size with other
// digits; with its times moved, or kept as on a file system whose clock
// stood still.  A change with new times must end the run with "it changed
// during the run", -2 and an empty pattern; with the times kept, a run may
// still succeed, but only with a pattern that agrees with its report.

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fuzz_util.h"
#include "base/exit_status.h"
#include "jbmpattern/jbmpattern.h"
#include "profile/window_reader.h"
#include "support/window_model.h"

namespace {

struct option_set {
  std::vector<std::string> args;
  model_settings settings;
};

option_set make_set(std::vector<std::string> args, int32_t shift, int32_t length, float target,
                    uint32_t delay, uint32_t frames, bool bytes) {
  model_settings s;
  s.shift = shift;
  s.length = length;
  s.late_loss_rate = target;
  s.jbm_delay = delay;
  s.frames_per_packet = frames;
  s.byte_oriented = bytes;
  return {args, s};
}

const option_set kSets[] = {
    make_set({"-d", "50", "-L", "100"}, 0, 100, 0, 50, 1, false),
    make_set({"-l", "1", "-L", "300", "-s", "3"}, 3, 300, 1, 0, 1, false),
    make_set({"-l", "5", "-f", "2", "-b", "-L", "1000"}, 0, 1000, 5, 0, 2, true),
    make_set({"-d", "100", "-l", "0.5", "-s", "1", "-L", "5"}, 1, 5, 0.5f, 100, 1, false),
    make_set({"-l", "50", "-L", "0"}, 0, 0, 50, 0, 1, false),
    make_set({"-d", "-1", "-f", "2", "-L", "77", "-s", "100"}, 100, 77, 0, UINT32_MAX, 2, false),
    make_set({"-l", "100", "-L", "3000"}, 0, 3000, 100, 0, 1, false),
    make_set({"-d", "1999", "-b", "-L", "1"}, 0, 1, 0, 1999, 1, true),
};

struct change {
  int kind = 0;  // 0 none, 1 cut to half, 2 a line more, 3 other digits
  bool times_kept = false;
  int at = 1;  // the rewind it comes at
  int fd = -1;
  int rewinds = 0;
  bool done = false;
} the_change;

size_t count_of(const std::string& s, char c) {
  size_t n = 0;
  for (char x : s) n += x == c;
  return n;
}

void change_at_the_rewind(window_reader& r) {
  change& c = the_change;
  if (c.kind == 0 || c.done || ++c.rewinds != c.at) return;
  c.done = true;
  std::string content = file_content(c.fd);
  if (c.kind == 1) content.resize(content.size() / 2);
  if (c.kind == 2) content += "7\n";
  if (c.kind == 3)
    for (char& x : content)
      if (x >= '0' && x <= '9') x = char('0' + (x - '0' + 1) % 10);
  if (ftruncate(c.fd, 0) != 0 || pwrite(c.fd, content.data(), content.size(), 0) !=
                                     ssize_t(content.size()))
    abort();
  struct stat st;
  if (fstat(c.fd, &st) != 0) abort();
  if (c.times_kept) {
    r.opened.modified = st.st_mtim;
    r.opened.changed = st.st_ctim;
  } else {
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1, 0}};
    if (futimens(c.fd, times) != 0) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  keep_reports_visible();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const option_set& set = kSets[data[0] % 8];
  std::string content(reinterpret_cast<const char*>(data) + 1, size - 1);

  int profile = memory_file(content);
  the_change = change();
  the_change.kind = (data[0] >> 3) & 3;
  the_change.times_kept = (data[0] >> 5) & 1;
  the_change.at = 1 + (data[0] >> 6) % 3;
  the_change.fd = profile;
  int pattern = memory_file("stale\n");
  std::vector<std::string> words{"jbmpattern", "-i", "/proc/self/fd/" + std::to_string(profile),
                                 "-o", "/proc/self/fd/" + std::to_string(pattern)};
  words.insert(words.end(), set.args.begin(), set.args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  captured_stream out(1), err(2);
  int status = run_jbmpattern_with(int(words.size()), argv.data(), threads_of_this_process(),
                                   change_at_the_rewind);
  std::string stdout_text = out.take(), stderr_text = err.take();
  std::string pattern_bytes = file_content(pattern);
  close(profile);
  close(pattern);

  FUZZ_CHECK(status == status_ok || status == status_failed || status == status_stopped);
  if (status != status_ok) FUZZ_CHECK(pattern_bytes.empty());
  if (the_change.done && !the_change.times_kept) {
    FUZZ_CHECK(status == status_failed);
    const std::string changed = "it changed during the run\n";
    FUZZ_CHECK(stderr_text.size() >= changed.size() &&
               stderr_text.compare(stderr_text.size() - changed.size(), changed.size(), changed) == 0);
    return 0;
  }
  if (status == status_ok) {
    size_t at = stdout_text.find("#processed delay and error values: ");
    FUZZ_CHECK(at != std::string::npos);
    unsigned long processed = strtoul(stdout_text.c_str() + at + 35, nullptr, 10);
    size_t frames = set.settings.byte_oriented ? pattern_bytes.size() : count_of(pattern_bytes, '\n');
    FUZZ_CHECK(frames == processed * set.settings.frames_per_packet);
    size_t losses = set.settings.byte_oriented ? count_of(pattern_bytes, ' ')
                                               : count_of(pattern_bytes, '1');
    at = stdout_text.find("distorted frames:    ");
    FUZZ_CHECK(at != std::string::npos && strtoul(stdout_text.c_str() + at + 21, nullptr, 10) == losses);
  }
  if (the_change.done) return 0;  // what a run may give then is checked above

  model_result expected = model_run(content, set.settings);
  FUZZ_CHECK(status == (expected.status == 1 ? status_stopped : expected.status));
  FUZZ_CHECK(stdout_text == expected.out);
  FUZZ_CHECK(stderr_text == expected.err);
  FUZZ_CHECK(pattern_bytes == expected.pattern);
  return 0;
}
