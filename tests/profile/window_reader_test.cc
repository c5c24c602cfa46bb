#include "profile/window_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_files.h"

namespace {

struct window {
  std::vector<int32_t> values;
  std::string err;
};

// Reads a window the way the run does: one skip, then `length` values.
window read_window(int fd, int32_t shift, int32_t length, size_t storage_size) {
  std::vector<char> storage(storage_size);
  window_reader r;
  init_reader(r, fd, storage.data(), storage.size());
  window w;
  testing::internal::CaptureStderr();
  bool ok = skip_shift(r, shift);
  for (int32_t i = 0; ok && i < length; ++i) {
    int32_t v;
    ok = next_value(r, v);
    if (ok) w.values.push_back(v);
  }
  w.err = testing::internal::GetCapturedStderr();
  return w;
}

window read_window(const std::string& content, int32_t shift, int32_t length,
                   size_t storage_size) {
  temp_dir dir;
  write_file(dir.file("profile"), content);
  int fd = open(dir.file("profile").c_str(), O_RDONLY);
  window w = read_window(fd, shift, length, storage_size);
  close(fd);
  return w;
}

struct window_case {
  const char* name;
  std::string content;
  int32_t shift;
  int32_t length;
  std::vector<int32_t> values;
  const char* err;
};

const std::string kSpaces62(62, ' ');
const std::string kSpaces61(61, ' ');

const window_case kWindowCases[] = {
    {"WrapsToTheFirstLineNotToTheShift", "10\n20\n30\n", 1, 5, {20, 30, 10, 20, 30}, ""},
    {"ShiftToTheLastLineWrapsAtOnce", "10\n20\n30\n", 3, 2, {10, 20}, ""},
    {"ShiftPastTheEnd", "10\n20\n30\n", 4, 2, {}, "shift out of range\n"},
    {"NegativeShiftSkipsNothing", "10\n20\n", -7, 3, {10, 20, 10}, ""},
    {"WrapsManyTimes", "1\n2\n", 1, 7, {2, 1, 2, 1, 2, 1, 2}, ""},
    {"LastLineWithoutNewline", "10\n20", 0, 3, {10, 20, 10}, ""},
    {"LastLineMinusOneWithoutNewline", "5\n-1", 0, 3, {5, -1, 5}, ""},
    {"BlankAndLetterLinesAreZero", "\nabc\n5\n", 0, 3, {0, 0, 5}, ""},
    {"OnlyNewlines", "\n\n", 0, 3, {0, 0, 0}, ""},
    {"TextAfterTheNumberIsIgnored", "   -1 trailing text\n7 ms\n", 0, 2, {-1, 7}, ""},
    {"CrlfLineEnds", "10\r\n20\r\n", 0, 3, {10, 20, 10}, ""},
    {"SignsAndDigitCounts", "1999\n12345\n-12\n+8\n-\n0007\n", 0, 6,
     {1999, 12345, -12, 8, 0, 7}, ""},
    {"HugeNumbersClamp", "123456789012\n-123456789012\n", 0, 2, {INT32_MAX, INT32_MIN}, ""},
    {"NulEndsTheNumber", std::string("1\0" "5\n\0\n7\n", 8), 0, 3, {1, 0, 7}, ""},
    // A line is one value however long it is.
    {"SixtyTwoSpacesThenADigit", kSpaces62 + "5\n8\n", 0, 3, {5, 8, 5}, ""},
    {"SixtyOneSpacesThenADigit", kSpaces61 + "5\n8\n", 0, 2, {5, 8}, ""},
    {"LongLeadingSpace", std::string(200000, ' ') + "7\n8\n", 0, 2, {7, 8}, ""},
    {"LongTrailingText", "5" + std::string(200000, 'x') + "\n6\n", 0, 2, {5, 6}, ""},
    {"LongLineIsSkippedWhole", std::string(200000, '9') + "\n6\n", 1, 2, {6, INT32_MAX}, ""},
    {"EmptyFileNeedsNoValue", "", 0, 0, {}, ""},
    {"EmptyFile", "", 0, 1, {}, "unable to rewind and read file\n"},
    {"EmptyFileWithShift", "", 1, 1, {}, "shift out of range\n"},
    {"ShiftOverTheWholeFileWithoutNewline", "4\n5", 2, 1, {4}, ""},
};

void PrintTo(const window_case& c, std::ostream* os) { *os << c.name; }

class WindowReader
    : public testing::TestWithParam<std::tuple<window_case, size_t>> {};

TEST_P(WindowReader, ReadsTheWindow) {
  const window_case& c = std::get<0>(GetParam());
  window w = read_window(c.content, c.shift, c.length, std::get<1>(GetParam()));
  EXPECT_EQ(w.values, c.values);
  EXPECT_EQ(w.err, c.err);
}

// Tiny buffers put every number, space and newline on a buffer edge.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowReader,
    testing::Combine(testing::ValuesIn(kWindowCases),
                     testing::Values(size_t(2), size_t(3), size_t(6), size_t(65537))),
    [](const testing::TestParamInfo<WindowReader::ParamType>& info) {
      return std::string(std::get<0>(info.param).name) + "_buffer" +
             std::to_string(std::get<1>(info.param));
    });

TEST(WindowReader, ReadErrorIsNotAShortFileAndDoesNotWrap) {
  temp_dir dir;
  int fd = open(dir.path.c_str(), O_RDONLY);  // read(2) fails with EISDIR
  ASSERT_GE(fd, 0);
  EXPECT_EQ(read_window(fd, 1, 1, 64).err, "unable to rewind and read file\n");
  EXPECT_EQ(read_window(fd, 0, 1, 64).err, "unable to rewind and read file\n");
  close(fd);
}

TEST(WindowReader, PipeCannotWrap) {
  int feed[2];
  ASSERT_EQ(pipe(feed), 0);
  ASSERT_EQ(write(feed[1], "5\n", 2), 2);
  close(feed[1]);
  window w = read_window(feed[0], 0, 3, 64);
  close(feed[0]);
  EXPECT_EQ(w.values, std::vector<int32_t>{5});
  EXPECT_EQ(w.err, "unable to rewind and read file\n");
}

TEST(WindowReader, SecondPassAfterRewindReadsTheSameWindow) {
  temp_dir dir;
  write_file(dir.file("profile"), "1\n2\n3\n");
  int fd = open(dir.file("profile").c_str(), O_RDONLY);
  char storage[4];
  window_reader r;
  init_reader(r, fd, storage, sizeof storage);
  std::vector<int32_t> passes[2];
  for (std::vector<int32_t>& values : passes) {
    ASSERT_TRUE(rewind_profile(r));
    ASSERT_TRUE(skip_shift(r, 2));
    for (int i = 0; i < 4; ++i) {
      int32_t v;
      ASSERT_TRUE(next_value(r, v));
      values.push_back(v);
    }
  }
  close(fd);
  EXPECT_EQ(passes[0], (std::vector<int32_t>{3, 1, 2, 3}));
  EXPECT_EQ(passes[1], passes[0]);
}

}  // namespace
