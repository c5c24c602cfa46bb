// Throughput of the two passes on a profile held in memory: the first pass
// (parse, count, keep the record) and the pattern made from the record.
//
//   build-release/window_reader_perftest

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/exit_status.h"
#include "pattern/pattern_writer.h"
#include "pattern/second_pass.h"
#include "profile/delay_histogram.h"
#include "profile/window.h"

namespace {

// Delays of 18 to 60 ms with a thin tail and 1 % lost markers.
int profile_file(int lines) {
  std::string text;
  uint32_t x = 12345;
  for (int i = 0; i < lines; ++i) {
    // A fixed seed makes the same profile on every run, so timings compare. The high bits are used
    // because the low bits of such a generator repeat after short periods.
    x = x * 1103515245u + 12345u;
    uint32_t r = (x >> 16) % 1000;
    // Of 1000 values of r, 0 to 9 give a lost marker and 10 to 19 the tail, 500 to 860 ms in steps
    // of 40.
    text += r < 10 ? "-1\n" : std::to_string(r < 20 ? 100 + r * 40 : 18 + r % 43) + "\n";
  }
  int fd = memfd_create("profile", 0);
  if (write(fd, text.data(), text.size()) != ssize_t(text.size())) abort();
  return fd;
}

constexpr uint32_t kRecordWords = 1152 * 1024;

// Allocated once per benchmark, outside the timed loop. The reader and the candidates are given
// pointers into it, so it must outlive their use.
struct pass_storage {
  owned_read_buffer read = owned_read_buffer(kReadBufferBytes);
  std::vector<uint16_t> words = std::vector<uint16_t>(kRecordWords);
  std::vector<char> pattern = std::vector<char>(256 * 1024);
};

// One whole first pass, 0 on success. It sets its state up anew, so it can be repeated on the same
// objects, and leaves them filled for write_window.
int count(int fd, int lines, pass_storage& s, window_reader& r, delay_histogram& h,
          window_shape& shape, loss_candidates& c, bool record) {
  init_reader(r, fd, s.read.buffer());
  rewind_profile(r);
  // Without the record the candidates get room for 0 words.
  init_candidates(c, s.words.data(), record ? kRecordWords : 0, uint32_t(lines));
  h = delay_histogram();
  return count_window(r, 0, lines, h, shape, c).error == window_error::none ? 0 : 1;
}

void BM_FirstPass(benchmark::State& state) {
  int lines = int(state.range(0));
  int fd = profile_file(lines);
  pass_storage s;
  window_reader r;
  delay_histogram h;
  window_shape shape;
  loss_candidates c;
  for (auto _ : state)
    if (count(fd, lines, s, r, h, shape, c, state.range(1) != 0) != 0) abort();
  state.SetItemsProcessed(int64_t(state.iterations()) * lines);
  close(fd);
}
// Two runs of 1048576 lines, which differ only in the room for the record.
BENCHMARK(BM_FirstPass)->ArgsProduct({{1 << 20}, {0, 1}})->ArgNames({"lines", "record"});

void BM_PatternFromRecord(benchmark::State& state) {
  int lines = int(state.range(0));
  int fd = profile_file(lines);
  int out = open("/dev/null", O_WRONLY);
  pass_storage s;
  window_reader r;
  delay_histogram h;
  window_shape shape;
  loss_candidates c;
  // Counted once, before the timing starts; the loop below reuses the results.
  if (count(fd, lines, s, r, h, shape, c, true) != 0) abort();
  uint32_t delay = chosen_delay(h, 1, 0).delay;
  for (auto _ : state) {
    pattern_writer w;
    init_pattern_writer(w, out, 1, false, s.pattern.data(), s.pattern.size());
    if (write_window(r, 0, shape, h, c, w, delay).error != window_error::none) abort();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * lines);
  close(fd);
  close(out);
}
BENCHMARK(BM_PatternFromRecord)->Arg(1 << 20)->ArgName("lines");

}  // namespace

BENCHMARK_MAIN();
