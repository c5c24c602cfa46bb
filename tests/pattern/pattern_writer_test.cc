/*
 * Checks that delays and loss bits turn into the right pattern entries whatever the buffer size. A
 * table of cases goes through a file on disk and is compared with literal patterns; random input
 * goes to two writers, one taking bits in bulk and one taking single entries, whose in-memory
 * files must match. Both routes flush before reading back, since entries still buffered would be
 * absent from the file.
 */
#include "pattern/pattern_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/exit_status.h"
#include "base/output.h"
#include "profile/delay_histogram.h"
#include "support/test_files.h"
#include "support/window_model.h"

namespace {

std::string classify(const std::vector<int32_t>& values, uint32_t jbm_delay,
                     uint32_t frames_per_packet, bool byte_oriented, size_t storage_size) {
  temp_dir dir;
  std::string path = dir.file("pattern");
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char> storage(storage_size);
  pattern_writer w;
  init_pattern_writer(w, fd, frames_per_packet, byte_oriented, storage.data(), storage.size());
  for (int32_t v : values) classify_and_write(w, v, jbm_delay);
  // EXPECT, not ASSERT: a fatal assertion cannot be used in a function that returns a value.
  EXPECT_TRUE(flush_pattern(w));
  close(fd);
  return read_file(path);
}

struct pattern_case {
  const char* name;
  std::vector<int32_t> values;
  uint32_t jbm_delay;
  uint32_t frames_per_packet;
  bool byte_oriented;
  // One entry per frame: "0\n" or "1\n" as text, '!' or a space as bytes, so three values at two
  // frames a packet give six entries.
  std::string pattern;
};

// gtest finds this by argument-dependent lookup and shows the case's name when a test fails.
void PrintTo(const pattern_case& c, std::ostream* os) { *os << c.name; }

class ClassifyAndWrite : public testing::TestWithParam<std::tuple<pattern_case, size_t>> {};

TEST_P(ClassifyAndWrite, WritesTheEntries) {
  const pattern_case& c = std::get<0>(GetParam());
  EXPECT_EQ(classify(c.values, c.jbm_delay, c.frames_per_packet, c.byte_oriented,
                     std::get<1>(GetParam())),
            c.pattern);
}

// With a delay of 100, 10 is in time, -1 is the lost marker and 300 is late. At UINT32_MAX no
// delay can be late, and -1 converted to unsigned would equal the limit, yet it must still count
// as lost.
const pattern_case kPatternCases[] = {
    {"Text", {10, -1, 300}, 100, 1, false, "0\n1\n1\n"},
    {"Bytes", {10, -1, 300}, 100, 1, true, "!  "},
    {"TextTwoFrames", {10, -1, 300}, 100, 2, false, "0\n0\n1\n1\n1\n1\n"},
    {"BytesTwoFrames", {10, -1, 300}, 100, 2, true, "!!    "},
    {"EqualToTheDelayIsInTime", {100, 101}, 100, 1, false, "0\n1\n"},
    {"NegativeDelayOptionIsHuge", {1999, -1, 0}, uint32_t(-5), 1, false, "0\n1\n0\n"},
    {"LargestDelayStillLosesLostMarkers", {1999, -1}, UINT32_MAX, 1, true, "! "},
    {"ZeroDelay", {0, 1}, 0, 1, true, "! "},
    {"Nothing", {}, 5, 2, false, ""},
};

// A buffer of 16 bytes flushes after every few entries.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClassifyAndWrite,
    testing::Combine(testing::ValuesIn(kPatternCases), testing::Values(size_t(16), size_t(65536))),
    [](const testing::TestParamInfo<ClassifyAndWrite::ParamType>& info) {
      // Gives names such as Text_buffer16; gtest needs them unique and free of punctuation.
      return std::string(std::get<0>(info.param).name) + "_buffer" +
             std::to_string(std::get<1>(info.param));
    });

// What a pattern file holds after `w` is flushed.
std::string flushed(pattern_writer& w) {
  EXPECT_TRUE(flush_pattern(w));
  std::string content;
  char block[4096];
  // Writing left the offset at the end, so rewind before reading; the descriptor must be open for
  // reading too, as a memfd is.
  lseek(w.fd, 0, SEEK_SET);
  for (ssize_t n; (n = read(w.fd, block, sizeof block)) > 0;) content.append(block, size_t(n));
  // The writer cannot be used after this.
  close(w.fd);
  return content;
}

// Entries from bits, against write_frame_entries(), in each form and
// through buffers small and large, among runs of ok entries (which leave
// ok entries in place past the buffer's end of use) and counts short of a
// whole group.
TEST(WriteLossBits, WritesTheEntriesOneByOneWould) {
  // A fixed seed makes a failure repeatable.
  std::mt19937_64 random(13);
  struct form {
    uint32_t frames;
    bool bytes;
  } const forms[] = {{1, false}, {2, false}, {1, true}, {2, true}};
  for (const form& f : forms) {
    for (size_t capacity : {16, 40, 4096}) {
      SCOPED_TRACE(std::to_string(f.frames) + (f.bytes ? " frames a packet, bytes, " : " frames a packet, text, ") +
                   std::to_string(capacity) + " bytes of buffer");
      std::vector<char> a(capacity), b(capacity);
      pattern_writer by_bits, one_by_one;
      init_pattern_writer(by_bits, memfd_create("bits", 0), f.frames, f.bytes, a.data(), capacity);
      init_pattern_writer(one_by_one, memfd_create("one", 0), f.frames, f.bytes, b.data(), capacity);
      for (int round = 0; round < 300; ++round) {
        if (round % 5 == 0) {
          uint32_t ok = uint32_t(random() % 90);
          write_ok_entries(by_bits, ok);
          write_ok_entries(one_by_one, ok);
        }
        // The AND of two random words sets a bit one time in four, about 16 losses in 64.
        uint64_t losses = random() & random();
        // From 0 to 64; bits at or above the count stay random and must not reach the pattern.
        uint32_t count = uint32_t(random() % 65);
        write_loss_bits(by_bits, losses, count);
        for (uint32_t i = 0; i < count; ++i)
          write_frame_entries(one_by_one, losses >> i & 1 ? one_by_one.loss_entry : one_by_one.ok_entry);
      }
      EXPECT_EQ(flushed(by_bits), flushed(one_by_one));
    }
  }
}

}  // namespace
