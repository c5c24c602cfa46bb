#include "pattern/pattern_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_files.h"

namespace {

struct written {
  std::string pattern;
  uint32_t network_loss;
  uint32_t late_loss;
};

written classify(const std::vector<int32_t>& values, uint32_t jbm_delay,
                 uint32_t frames_per_packet, bool byte_oriented,
                 size_t storage_size = 65536) {
  temp_dir dir;
  std::string path = dir.file("pattern");
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char> storage(storage_size);
  pattern_writer w;
  init_pattern_writer(w, fd, frames_per_packet, byte_oriented, storage.data(), storage.size());
  for (int32_t v : values) classify_and_write(w, v, jbm_delay);
  EXPECT_TRUE(flush_pattern(w));
  close(fd);
  return {read_file(path), w.network_loss_count, w.late_loss_count};
}

struct pattern_case {
  const char* name;
  std::vector<int32_t> values;
  uint32_t jbm_delay;
  uint32_t frames_per_packet;
  bool byte_oriented;
  std::string pattern;
  uint32_t network_loss;
  uint32_t late_loss;
};

void PrintTo(const pattern_case& c, std::ostream* os) { *os << c.name; }

class ClassifyAndWrite : public testing::TestWithParam<std::tuple<pattern_case, size_t>> {};

TEST_P(ClassifyAndWrite, WritesEntriesAndCounts) {
  const pattern_case& c = std::get<0>(GetParam());
  written got = classify(c.values, c.jbm_delay, c.frames_per_packet, c.byte_oriented,
                         std::get<1>(GetParam()));
  EXPECT_EQ(got.pattern, c.pattern);
  EXPECT_EQ(got.network_loss, c.network_loss);
  EXPECT_EQ(got.late_loss, c.late_loss);
}

const pattern_case kPatternCases[] = {
    {"Text", {10, -1, 300}, 100, 1, false, "0\n1\n1\n", 1, 1},
    {"Bytes", {10, -1, 300}, 100, 1, true, "!  ", 1, 1},
    {"TextTwoFrames", {10, -1, 300}, 100, 2, false, "0\n0\n1\n1\n1\n1\n", 1, 1},
    {"BytesTwoFrames", {10, -1, 300}, 100, 2, true, "!!    ", 1, 1},
    {"EqualToTheDelayIsInTime", {100, 101}, 100, 1, false, "0\n1\n", 0, 1},
    {"NegativeDelayOptionIsHuge", {1999, -1, 0}, uint32_t(-5), 1, false, "0\n1\n0\n", 1, 0},
    {"ZeroDelay", {0, 1}, 0, 1, true, "! ", 0, 1},
    {"Nothing", {}, 5, 2, false, "", 0, 0},
};

// A buffer of 4 bytes flushes after nearly every entry.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClassifyAndWrite,
    testing::Combine(testing::ValuesIn(kPatternCases), testing::Values(size_t(4), size_t(65536))),
    [](const testing::TestParamInfo<ClassifyAndWrite::ParamType>& info) {
      return std::string(std::get<0>(info.param).name) + "_buffer" +
             std::to_string(std::get<1>(info.param));
    });

TEST(ClassifyAndWrite, CountsWithoutAPatternFile) {
  char storage[16];
  pattern_writer w;
  init_pattern_writer(w, -1, 2, false, storage, sizeof storage);
  for (int32_t v : {-1, 5, 50, 50, -1}) classify_and_write(w, v, 10);
  EXPECT_TRUE(flush_pattern(w));
  EXPECT_EQ(w.network_loss_count, 2u);
  EXPECT_EQ(w.late_loss_count, 2u);
}

TEST(FlushPattern, FailureIsRemembered) {
  int fd = open("/dev/full", O_WRONLY);
  ASSERT_GE(fd, 0);
  char storage[8];
  pattern_writer w;
  init_pattern_writer(w, fd, 1, false, storage, sizeof storage);
  for (int i = 0; i < 20; ++i) classify_and_write(w, 1, 10);
  EXPECT_TRUE(w.write_failed);
  EXPECT_FALSE(flush_pattern(w));
  close(fd);
}

std::string report(uint32_t processed, uint32_t network, uint32_t late, uint32_t frames) {
  testing::internal::CaptureStdout();
  print_loss_report(processed, network, late, frames);
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

TEST(PrintLossReport, FourLines) {
  EXPECT_EQ(report(100, 0, 2, 1),
            "#processed delay and error values: 100\n"
            "network loss rate:   0.000%\n"
            "late loss rate:      2.000%\n"
            "distorted frames:    2\n");
  EXPECT_EQ(report(3, 1, 1, 2),
            "#processed delay and error values: 3\n"
            "network loss rate:   33.333%\n"
            "late loss rate:      33.333%\n"
            "distorted frames:    4\n");
}

TEST(PrintLossReport, NoValuesGiveUnsignedNan) {
  EXPECT_EQ(report(0, 0, 0, 2),
            "#processed delay and error values: 0\n"
            "network loss rate:   nan%\n"
            "late loss rate:      nan%\n"
            "distorted frames:    0\n");
}

TEST(PrintLossReport, DistortedFramesPastTwoToThe31) {
  EXPECT_EQ(report(2147483647, 0, 1200000000, 2),
            "#processed delay and error values: 2147483647\n"
            "network loss rate:   0.000%\n"
            "late loss rate:      55.879%\n"
            "distorted frames:    2400000000\n");
}

}  // namespace
