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

#include "jbmpattern.h"
#include "pattern/pattern_writer.h"
#include "profile/delay_histogram.h"

namespace {

// Delays of 18 to 60 ms with a thin tail and 1 % lost markers.
int profile_file(int lines) {
  std::string text;
  uint32_t x = 12345;
  for (int i = 0; i < lines; ++i) {
    x = x * 1103515245u + 12345u;
    uint32_t r = (x >> 16) % 1000;
    text += r < 10 ? "-1\n" : std::to_string(r < 20 ? 100 + r * 40 : 18 + r % 43) + "\n";
  }
  int fd = memfd_create("profile", 0);
  if (write(fd, text.data(), text.size()) != ssize_t(text.size())) abort();
  return fd;
}

struct pass_storage {
  std::vector<char> read = std::vector<char>(kReadBufferBytes + 1);
  std::vector<uint32_t> positions = std::vector<uint32_t>(256 * 1024);
  std::vector<int16_t> values = std::vector<int16_t>(256 * 1024);
  std::vector<char> pattern = std::vector<char>(256 * 1024);
};

int count(int fd, int lines, pass_storage& s, window_reader& r, delay_histogram& h,
          window_shape& shape, loss_candidates& c, bool record) {
  init_reader(r, fd, "profile", s.read.data(), s.read.size());
  rewind_profile(r);
  init_candidates(c, s.positions.data(), s.values.data(), record ? 256 * 1024 : 0,
                  uint32_t(lines));
  h = delay_histogram();
  return count_window(r, 0, lines, h, shape, c);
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
    if (count(fd, lines, s, r, h, shape, c, state.range(1) != 0) != status_ok) abort();
  state.SetItemsProcessed(int64_t(state.iterations()) * lines);
  close(fd);
}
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
  if (count(fd, lines, s, r, h, shape, c, true) != status_ok) abort();
  uint32_t delay = uint32_t(find_delay(h, 1));
  for (auto _ : state) {
    pattern_writer w;
    init_pattern_writer(w, out, "/dev/null", 1, false, s.pattern.data(), s.pattern.size());
    if (write_window(r, 0, shape, h, c, w, delay) != status_ok) abort();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * lines);
  close(fd);
  close(out);
}
BENCHMARK(BM_PatternFromRecord)->Arg(1 << 20)->ArgName("lines");

}  // namespace

BENCHMARK_MAIN();
