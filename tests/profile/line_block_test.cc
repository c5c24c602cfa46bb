// Lines many at a time: the vector decoder gives, on any bytes, what the
// line-by-line reference gives (the lines it takes, their values, the
// lost ones, the largest), and the reference what the number rule gives.

#include "profile/line_block.h"

#include <gtest/gtest.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "profile/number.h"

namespace {

// Bytes as a reader holds them: newlines before, the data, then bytes past
// it that are not data (here digits and newlines, the worst for a decoder
// that would read them).
struct held {
  std::vector<unsigned char> bytes;
  size_t front;
  // `before`: lines before the data, which a block reads past its start.
  explicit held(const std::string& data, char past = '1', const std::string& before = "")
      : bytes(kLineBlockBefore + before.size() + data.size() + kLineBlockBytes, past),
        front(kLineBlockBefore + before.size()) {
    memset(bytes.data(), '\n', kLineBlockBefore);
    memcpy(bytes.data() + kLineBlockBefore, before.data(), before.size());
    memcpy(bytes.data() + front, data.data(), data.size());
  }
  const unsigned char* data() const { return bytes.data() + front; }
};

void expect_same(const line_block& want, const line_block& got, const std::string& what) {
  EXPECT_EQ(got.ends, want.ends) << what;
  EXPECT_EQ(got.newlines, want.newlines) << what;
  EXPECT_EQ(got.goes_on, want.goes_on) << what;
  EXPECT_EQ(got.lost, want.lost) << what;
  EXPECT_EQ(got.count, want.count) << what;
  EXPECT_EQ(got.largest, want.largest) << what;
  for (uint64_t m = want.ends; m; m &= m - 1) {
    uint32_t j = uint32_t(__builtin_ctzll(m));
    EXPECT_EQ(got.at[j], want.at[j]) << what << " at " << j;
  }
}

// The lines of `data` a block takes, by the reference: each with the value
// the number rule gives its text.
TEST(LineBlock, TakesTheCommonShapesAndStopsAtOthers) {
  struct block_case {
    const char* name;
    std::string data;
    size_t available;  // 0: all of data
    std::vector<int> values;
    std::string before = "";  // the lines before the block
  } const cases[] = {
      {"two digits", "23\n24\n", 0, {23, 24}},
      {"one to four digits", "7\n42\n999\n1999\n", 0, {7, 42, 999, 1999}},
      {"leading zeros", "0042\n0\n", 0, {42, 0}},
      {"lost", "-1\n5\n-1\n", 0, {-1, 5, -1}},
      {"blank lines", "\n\n7\n", 0, {0, 0, 7}},
      {"four digits past the range", "9999\n", 0, {9999}},
      {"five digits stop it", "12\n12345\n3\n", 0, {12}},
      {"a carriage return", "12\r\n3\n", 0, {}},
      {"a space", "5\n 6\n", 0, {5}},
      {"a plus", "+5\n", 0, {}},
      {"-1 and more", "-1x\n", 0, {}},
      {"-12", "-12\n", 0, {}},
      {"--1", "--1\n", 0, {}},
      {"a minus inside", "1-1\n", 0, {}},
      {"-2", "-2\n", 0, {}},
      {"-1 without a newline", "7\n-1", 0, {7}},
      {"a last line without a newline", "3\n45", 0, {3}},
      {"a high byte", "3\n\xB3\n", 0, {3}},
      {"NUL", std::string("3\n\0\n", 4), 0, {3}},
      {"the data ends first", "11\n22\n33\n", 5, {11}},
      {"a newline just past the data", "11\n22\n", 5, {11}},
      // What the block reads before its start is not its lines.
      {"after a line of a sign", "\n27\n", 0, {0, 27}, "-\n"},
      {"after -1", "\n\n5\n", 0, {0, 0, 5}, "-1\n"},
      {"after four digits", "1\n", 0, {1}, "1234\n"},
  };
  for (const block_case& c : cases) {
    SCOPED_TRACE(c.name);
    held h(c.data, '1', c.before);
    size_t available = c.available ? c.available : c.data.size();
    line_block b;
    decode_line_block_plainly(h.data(), available, kLineStart, b);
    std::vector<int> got;
    for (uint64_t m = b.ends; m; m &= m - 1) got.push_back(b.at[__builtin_ctzll(m)]);
    EXPECT_EQ(got, c.values);
    EXPECT_EQ(b.count, c.values.size());
    if (line_blocks_available()) {
      line_block fast;
      decode_line_block(h.data(), available, kLineStart, fast);
      expect_same(b, fast, c.name);
    }
  }
}

// The 64 bytes' edge: a line that ends at the last byte is in, one that
// ends past it is not; 64 blank lines are 64 lines.
TEST(LineBlock, TheEdgeOfTheBlock) {
  for (size_t filler = 55; filler <= 66; ++filler) {
    std::string data(filler, '\n');
    data += "12\n34\n";
    held h(data);
    line_block want, got;
    decode_line_block_plainly(h.data(), data.size(), kLineStart, want);
    uint32_t whole = 0;
    for (size_t i = 0; i < data.size() && i < kLineBlockBytes; ++i) whole += data[i] == '\n';
    EXPECT_EQ(want.count, whole) << filler;
    if (line_blocks_available()) {
      decode_line_block(h.data(), data.size(), kLineStart, got);
      expect_same(want, got, std::to_string(filler));
    }
  }
}

// Runs of blocks 64 bytes apart over random bytes of the shapes that
// matter, each block going on from the one before while it can: the
// decoder is the reference at every step, the lines of the run are the
// lines the number rule reads, in order, and where the run stops the line
// after its lines has another shape or is not all there.
TEST(LineBlock, RunsOfBlocksReadTheLinesInOrder) {
  std::mt19937 random(11);
  for (int round = 0; round < 20000; ++round) {
    std::string data;
    size_t lines = random() % 120;
    for (size_t i = 0; i < lines; ++i) {
      int shape = int(random() % 40);
      if (shape == 0) data += "-1";
      else if (shape == 1) data += "12345";
      else if (shape == 2) data += " 7";
      else
        for (int d = int(random() % 5); d > 0; --d) data += char('0' + random() % 10);
      data += '\n';
    }
    if (random() % 2) data += "12";  // a last line without a newline
    size_t available = data.size() - (data.empty() ? 0 : random() % 3 == 0 ? random() % data.size() : 0);
    held h(data, '\n');
    std::vector<int> from_blocks;
    size_t at = 0, after = 0;
    uint64_t before = kLineStart;
    for (;;) {
      line_block want;
      decode_line_block_plainly(h.data() + at, available - at, before, want);
      if (line_blocks_available()) {
        line_block got;
        decode_line_block(h.data() + at, available - at, before, got);
        expect_same(want, got, data);
        if (::testing::Test::HasFailure()) return;
      }
      for (uint64_t m = want.ends; m; m &= m - 1) {
        from_blocks.push_back(want.at[__builtin_ctzll(m)]);
        after = at + size_t(__builtin_ctzll(m)) + 1;
      }
      if (!want.goes_on) break;
      before = want.newlines;
      at += kLineBlockBytes;
    }
    // The number rule's lines up to where the run stopped.
    std::vector<int> want;
    for (size_t start = 0; start < after;) {
      size_t end = data.find('\n', start);
      number_parser n;
      for (size_t i = start; i < end && feed_number(n, (unsigned char)data[i]); ++i) {
      }
      want.push_back(number_value(n));
      start = end + 1;
    }
    ASSERT_EQ(from_blocks, want) << data;
    // The line after them is of another shape, or not whole in its block
    // and the data.
    size_t next_end = data.find('\n', after), block_end = (after / 64 + 1) * 64;
    if (next_end != std::string::npos && next_end < available && next_end < block_end) {
      std::string next = data.substr(after, next_end - after);
      bool common = next == "-1" || (next.size() <= 4 && next.find_first_not_of("0123456789") ==
                                                              std::string::npos);
      EXPECT_FALSE(common) << "stopped before \"" << next << "\" in " << data;
    }
  }
}

// Random bytes of the shapes that matter, at random lengths of data: the
// decoder is the reference, and the reference is the number rule.
TEST(LineBlock, RandomBytesAsTheReferenceAndTheNumberRuleSay) {
  std::mt19937 random(7);
  const char alphabet[] = "0123456789\n\n\n\n-1 \r+x\xB0";
  for (int round = 0; round < 200000; ++round) {
    std::string data;
    size_t length = random() % 80;
    for (size_t i = 0; i < length; ++i) {
      // Mostly the common shapes, so that blocks are long.
      if (random() % 4 != 0) {
        int digits = int(random() % 5);
        if (random() % 20 == 0) data += "-1";
        else
          for (int d = 0; d < digits; ++d) data += char('0' + random() % 10);
        data += '\n';
      } else {
        data += alphabet[random() % (sizeof alphabet - 1)];
      }
    }
    size_t available = data.empty() ? 0 : random() % (data.size() + 1);
    held h(data, random() % 2 ? '\n' : '7');
    line_block want;
    decode_line_block_plainly(h.data(), available, kLineStart, want);
    // Each line taken is what the number rule reads from its text.
    size_t start = 0;
    for (uint64_t m = want.ends; m; m &= m - 1) {
      uint32_t j = uint32_t(__builtin_ctzll(m));
      number_parser n;
      for (size_t i = start; i < j && feed_number(n, (unsigned char)data[i]); ++i) {
      }
      ASSERT_EQ(want.at[j], number_value(n)) << data.substr(start, j - start);
      start = j + 1;
    }
    if (line_blocks_available()) {
      line_block got;
      decode_line_block(h.data(), available, kLineStart, got);
      expect_same(want, got, data.substr(0, available));
      if (::testing::Test::HasFailure()) return;
    }
  }
}

TEST(LineBlock, CountsItsDelays) {
  held h("5\n-1\n5\n7\n\n");
  line_block b;
  decode_line_block_plainly(h.data(), 11, kLineStart, b);
  std::vector<uint32_t> bins(10, 0);
  count_block_lines(b, b.ends, bins.data());
  EXPECT_EQ(bins, (std::vector<uint32_t>{1, 0, 0, 0, 0, 2, 0, 1, 0, 0}));
  // Only the lines asked for: the first three, "5", "-1" and "5".
  uint64_t three = b.ends;
  while (__builtin_popcountll(three) > 3) three &= ~(uint64_t(1) << (63 - __builtin_clzll(three)));
  std::vector<uint32_t> first(10, 0);
  count_block_lines(b, three, first.data());
  EXPECT_EQ(first, (std::vector<uint32_t>{0, 0, 0, 0, 0, 2, 0, 0, 0, 0}));
}

}  // namespace
