/*
 * Drives a window_reader over real files, a directory and a pipe: init_reader on a descriptor and
 * a buffer, then skip_shift, then read_lines, which hands the values to a sink. The table cases go
 * through read_lines_after_skip with several buffer sizes, so a result must not depend on where
 * refills fall. The later tests call the reader directly for what the table cannot show: going on
 * after a count, a sink that stops, rewinding and a changed file.
 */
#include "profile/window_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/test_files.h"
#include "support/window_model.h"

namespace {

struct window {
  std::vector<int32_t> values;
  std::string err;
};

// Returns true for each value, so the sink itself never ends the reading. It holds only a pointer:
// the vector has to outlive it.
struct collecting_sink {
  std::vector<int32_t>* values;
  bool operator()(int32_t v, uint32_t) {
    values->push_back(v);
    return true;
  }
};

// Skips `shift` lines, then reads every line to the end of the file, with
// a buffer of `capacity` bytes.
window read_lines_after_skip(int fd, int32_t shift, size_t capacity) {
  owned_read_buffer storage(capacity);
  window_reader r;
  init_reader(r, fd, storage.buffer());
  window w;
  skip_result skipped = skip_shift(r, shift);
  // The skip and the reading get different messages, so a test can tell which of the two failed.
  if (skipped == skip_result::short_file) w.err = "shift out of range";
  if (skipped == skip_result::read_error) w.err = "read error in the skip";
  if (skipped == skip_result::ok) {
    // More lines than a test file here has, so the reading ends at the end of the file or at an
    // error, not at the count.
    uint32_t left = UINT32_MAX;
    collecting_sink sink{&w.values};
    lines_end end = read_lines(r, left, sink);
    if (end == lines_end::read_error) w.err = "read error";
  }
  return w;
}

window read_lines_after_skip(const std::string& content, int32_t shift,
                             size_t capacity) {
  temp_dir dir;
  write_file(dir.file("profile"), content);
  int fd = open(dir.file("profile").c_str(), O_RDONLY);
  window w = read_lines_after_skip(fd, shift, capacity);
  close(fd);
  return w;
}

// An empty err means that both the skip and the reading succeed. The content is a std::string
// because some cases hold NUL bytes, which need an explicit length.
struct window_case {
  const char* name;
  std::string content;
  int32_t shift;
  std::vector<int32_t> values;  // of the lines after the skip
  const char* err;
};

// With "5\n" after them these make first lines of 64 and 63 bytes, one just filling 64 bytes and
// one a byte short.
const std::string kSpaces62(62, ' ');
const std::string kSpaces61(61, ' ');

// A last line without a newline counts as a line, also for the shift: "4\n5" can be skipped by 2.
// A final newline starts no further line, so "\n\n" is two values and not three.
const window_case kWindowCases[] = {
    {"Shift", "10\n20\n30\n", 1, {20, 30}, ""},
    {"ShiftToTheEnd", "10\n20\n30\n", 3, {}, ""},
    {"ShiftPastTheEnd", "10\n20\n30\n", 4, {}, "shift out of range"},
    {"NegativeShiftSkipsNothing", "10\n20\n", -7, {10, 20}, ""},
    {"LastLineWithoutNewline", "10\n20", 0, {10, 20}, ""},
    {"LastLineMinusOneWithoutNewline", "5\n-1", 0, {5, -1}, ""},
    {"BlankAndLetterLinesAreZero", "\nabc\n5\n", 0, {0, 0, 5}, ""},
    {"OnlyNewlines", "\n\n", 0, {0, 0}, ""},
    {"TextAfterTheNumberIsIgnored", "   -1 trailing text\n7 ms\n", 0, {-1, 7}, ""},
    {"CrlfLineEnds", "10\r\n20\r\n", 0, {10, 20}, ""},
    {"SignsAndDigitCounts", "1999\n12345\n-12\n+8\n-\n0007\n1\n", 0,
     {1999, 12345, -12, 8, 0, 7, 1}, ""},
    {"HugeNumbersClamp", "123456789012\n-123456789012\n", 0, {INT32_MAX, INT32_MIN}, ""},
    {"NulEndsTheNumber", std::string("1\0" "5\n\0\n7\n", 8), 0, {1, 0, 7}, ""},
    // A line is one value however long it is.
    {"SixtyTwoSpacesThenADigit", kSpaces62 + "5\n8\n", 0, {5, 8}, ""},
    {"SixtyOneSpacesThenADigit", kSpaces61 + "5\n8\n", 0, {5, 8}, ""},
    {"LongLeadingSpace", std::string(200000, ' ') + "7\n8\n", 0, {7, 8}, ""},
    {"LongTrailingText", "5" + std::string(200000, 'x') + "\n6\n", 0, {5, 6}, ""},
    {"LongLineIsSkippedWhole", std::string(200000, '9') + "\n6\n", 1, {6}, ""},
    {"LongNumberClamps", std::string(200000, '9') + "\n6\n", 0, {INT32_MAX, 6}, ""},
    {"EmptyFile", "", 0, {}, ""},
    {"EmptyFileWithShift", "", 1, {}, "shift out of range"},
    {"ShiftOverALastLineWithoutNewline", "4\n5", 2, {}, ""},
    {"NulInASkippedLine", std::string("5\0" "9\n7\n", 6), 1, {7}, ""},
};

void PrintTo(const window_case& c, std::ostream* os) { *os << c.name; }

class WindowReader
    : public testing::TestWithParam<std::tuple<window_case, size_t>> {};

TEST_P(WindowReader, ReadsTheLinesAfterTheSkip) {
  const window_case& c = std::get<0>(GetParam());
  window w = read_lines_after_skip(c.content, c.shift, std::get<1>(GetParam()));
  EXPECT_EQ(w.values, c.values);
  EXPECT_EQ(w.err, c.err);
}

// Tiny buffers put every number, space and newline on a buffer edge.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowReader,
    testing::Combine(testing::ValuesIn(kWindowCases),
                     testing::Values(size_t(1), size_t(2), size_t(5), size_t(65536))),
    [](const testing::TestParamInfo<WindowReader::ParamType>& info) {
      // The buffer size is part of the name, as in Shift_buffer1, because each case runs once per
      // size and GoogleTest needs unique names.
      return std::string(std::get<0>(info.param).name) + "_buffer" +
             std::to_string(std::get<1>(info.param));
    });

// A byte just above '9' after a digit ends the number like any other;
// the fast path must not take it for a digit, wherever the line falls in
// the buffer, at its very start included.
TEST(WindowReader, ColonAfterADigitAtEveryPlaceInTheBuffer) {
  for (size_t capacity : {size_t(16), size_t(64)}) {
    for (size_t offset = 0; offset < 2 * capacity; ++offset) {
      // `offset` bytes of lines of one digit or a blank line, then the case.
      std::string content;
      while (content.size() + 2 <= offset) content += "3\n";
      // Pairs of bytes alone reach only even offsets; a blank line fills the odd byte. Offset 5
      // gives "3\n3\n\n", and the case starts at byte 5 exactly.
      if (content.size() < offset) content += "\n";
      content += "5:\n12:7\n";
      // These lines take 76 bytes, more than the larger buffer holds, so the case never sits at
      // the end of the file.
      for (int i = 0; i < 20; ++i) content += std::to_string(i * 37 % 2000) + "\n";
      std::vector<int32_t> lines = model_lines(content);
      window w = read_lines_after_skip(content, 0, capacity);
      ASSERT_EQ(w.values, lines) << "capacity " << capacity << ", offset " << offset;
    }
  }
}

TEST(WindowReader, ReadErrorIsNotAShortFile) {
  temp_dir dir;
  int fd = open(dir.path.c_str(), O_RDONLY);  // read(2) fails with EISDIR
  ASSERT_GE(fd, 0);
  // A shift of 1 has to read and fails in the skip; a shift of 0 needs no line, so the same
  // failure shows up only in read_lines.
  EXPECT_EQ(read_lines_after_skip(fd, 1, 64).err, "read error in the skip");
  EXPECT_EQ(read_lines_after_skip(fd, 0, 64).err, "read error");
  close(fd);
}

TEST(WindowReader, StopsAfterTheCountAndGoesOnFromThere) {
  temp_dir dir;
  write_file(dir.file("profile"), "1\n2\n3\n4\n");
  int fd = open(dir.file("profile").c_str(), O_RDONLY);
  owned_read_buffer storage(3);
  window_reader r;
  init_reader(r, fd, storage.buffer());
  std::vector<int32_t> values;
  collecting_sink sink{&values};
  uint32_t left = 2;
  EXPECT_EQ(read_lines(r, left, sink), lines_end::count_reached);
  EXPECT_EQ(left, 0u);
  // Asks for more lines than remain: two are read, so 3 of the 5 are left over. They must be 3 and
  // 4, though the buffer may already hold bytes past the first stop.
  left = 5;
  EXPECT_EQ(read_lines(r, left, sink), lines_end::end_of_file);
  EXPECT_EQ(left, 3u);
  EXPECT_EQ(values, (std::vector<int32_t>{1, 2, 3, 4}));
  ASSERT_EQ(rewind_profile(r), rewind_result::ok);
  left = 1;
  EXPECT_EQ(read_lines(r, left, sink), lines_end::count_reached);
  EXPECT_EQ(values.back(), 1);
  close(fd);
}

// The line at which the sink returns false still counts as read: left goes from 3 to 1, and the
// third line is not handed over. Ordinals start at 0.
TEST(WindowReader, SinkCanStopTheReading) {
  temp_dir dir;
  write_file(dir.file("profile"), "1\n2\n3\n");
  int fd = open(dir.file("profile").c_str(), O_RDONLY);
  owned_read_buffer storage(63);
  window_reader r;
  init_reader(r, fd, storage.buffer());
  struct stop_at_two {
    std::vector<uint32_t>* ordinals;
    bool operator()(int32_t v, uint32_t ordinal) {
      ordinals->push_back(ordinal);
      return v != 2;
    }
  };
  std::vector<uint32_t> ordinals;
  stop_at_two sink{&ordinals};
  uint32_t left = 3;
  EXPECT_EQ(read_lines(r, left, sink), lines_end::sink_stopped);
  EXPECT_EQ(left, 1u);
  EXPECT_EQ(ordinals, (std::vector<uint32_t>{0, 1}));
  close(fd);
}

TEST(WindowReader, NoticesAChangedProfile) {
  temp_dir dir;
  write_file(dir.file("profile"), "1\n2\n");
  int fd = open(dir.file("profile").c_str(), O_RDONLY);
  owned_read_buffer storage(15);
  window_reader r;
  init_reader(r, fd, storage.buffer());
  EXPECT_TRUE(profile_unchanged(r));
  EXPECT_EQ(rewind_profile(r), rewind_result::ok);
  // The content grows from 4 to 6 bytes while the descriptor stays open, and the rewind must now
  // refuse what it allowed just before.
  write_file(dir.file("profile"), "1\n2\n3\n");
  EXPECT_FALSE(profile_unchanged(r));
  EXPECT_EQ(rewind_profile(r), rewind_result::changed);
  close(fd);
}

TEST(WindowReader, PipeCannotBeRewound) {
  int feed[2];
  ASSERT_EQ(pipe(feed), 0);
  owned_read_buffer storage(15);
  window_reader r;
  init_reader(r, feed[0], storage.buffer());
  ASSERT_EQ(write(feed[1], "1\n", 2), 2);
  // So a true answer here does not promise that a second pass is possible; only the result of
  // rewind_profile tells.
  EXPECT_TRUE(profile_unchanged(r));  // a stream has no content to compare
  EXPECT_EQ(rewind_profile(r), rewind_result::not_seekable);
  close(feed[0]);
  close(feed[1]);
}

}  // namespace
