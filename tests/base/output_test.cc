// Everything the programs write, against base/output.h: the buffer hands
// on every byte in order across its edge, a text too large for it goes
// straight out, the first failure is kept and later text dropped, a text
// output collects, and a CSV field is quoted exactly where it must be.

#include "base/output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <math.h>
#include <stdint.h>
#include <stdio.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "support/test_files.h"

namespace {

TEST(Output, EveryByteInOrderAcrossTheBufferEdge) {
  for (size_t capacity : {1, 2, 7, 64}) {
    temp_dir dir;
    int fd = open(dir.file("out").c_str(), O_WRONLY | O_CREAT, 0600);
    char storage[64];
    output o;
    init_output(o, fd, storage, capacity);
    std::string want;
    for (int i = 0; i < 50; ++i) {
      std::string piece(size_t(i % 9), char('a' + i % 26));
      put(o, piece.c_str());
      put(o, ',');
      print(o, "%d;", i);
      want += piece + "," + std::to_string(i) + ";";
    }
    put(o, std::string(200, 'z').c_str());  // larger than any buffer here
    want += std::string(200, 'z');
    EXPECT_TRUE(flush_output(o));
    close(fd);
    EXPECT_EQ(read_file(dir.file("out")), want) << capacity;
  }
}

// A device that takes nothing: the failure is kept, what follows dropped,
// and the write loops say so rather than retry.
TEST(Output, FirstFailureIsKept) {
  int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  EXPECT_FALSE(write_all(full, "x", 1));
  EXPECT_FALSE(write_all_at(full, "x", 1, 0));
  char storage[4];
  output o;
  init_output(o, full, storage, sizeof storage);
  put(o, "abcdef");
  EXPECT_TRUE(o.failed);
  put(o, "g");
  EXPECT_EQ(o.used, 0u);
  EXPECT_FALSE(flush_output(o));
  close(full);
}

// pwrite(2) at an offset writes there and leaves the file's own offset.
TEST(Output, WriteAtAnOffsetLeavesTheFileOffset) {
  temp_dir dir;
  int fd = open(dir.file("out").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_TRUE(write_all(fd, "0123456789", 10));
  ASSERT_TRUE(write_all_at(fd, "ab", 2, 3));
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 10);
  close(fd);
  EXPECT_EQ(read_file(dir.file("out")), "012ab56789");
}

TEST(Output, TextOutputCollects) {
  std::string text;
  char storage[3];
  output o;
  init_text_output(o, text, storage, sizeof storage);
  put(o, "hello, ");
  print(o, "%s %03d", "world", 7);
  EXPECT_TRUE(flush_output(o));
  EXPECT_EQ(text, "hello, world 007");
}

// A decimal as printf writes it: zero, both signs, every digit count, and
// the ends of the range.
TEST(Output, DecimalAsPrintfWritesIt) {
  std::vector<int64_t> values = {0, INT64_MIN, INT64_MAX, INT64_MIN + 1};
  for (int64_t p = 1; p <= INT64_MAX / 10; p *= 10)
    for (int64_t v : {p - 1, p, p + 1, 9 * p}) values.insert(values.end(), {v, -v});
  std::string text, want;
  char storage[16];
  output o;
  init_text_output(o, text, storage, sizeof storage);
  for (int64_t v : values) {
    put_decimal(o, v);
    put(o, ' ');
    want += std::to_string(v) + " ";
  }
  EXPECT_TRUE(flush_output(o));
  EXPECT_EQ(text, want);
}

// A fixed-point number as printf's "%.*f" writes it, for every count of
// decimals: random values at every magnitude and both signs, exact ties
// and values a hair from them, zeros of both signs, and what printf alone
// writes (huge values, infinities, NaN).
TEST(Output, FixedAsPrintfWritesIt) {
  std::vector<double> values = {0.0, -0.0, 0.5, 1.5, 2.5, 0.125, 0.375, 1.005, 2.675, -0.001,
                                -0.005, 0.045, 999999999.5, 1e9, 4e9, 1e300, -1e20, 123.456789,
                                99.995, 9.9999999, HUGE_VAL, -HUGE_VAL, NAN};
  std::mt19937_64 random(21);
  for (int i = 0; i < 20000; ++i) {
    double magnitude = std::pow(10.0, double(int(random() % 13)) - 4);
    double v = double(random() % 2000000) / 1000000 * magnitude * (random() % 2 ? 1 : -1);
    values.push_back(v);
    values.push_back(std::nextafter(v, 1e300));
  }
  for (int e = 40; e <= 62; ++e) {  // about 2^52 once scaled, where halves stop being doubles
    for (double scale : {1.0, 10.0, 100.0, 1000.0, 10000.0}) {
      for (double part : {0.25, 0.3, 0.5, 0.75}) {
        double v = std::ldexp(1.0, e) / scale + part;
        values.insert(values.end(), {v, std::nextafter(v, 0.0), -v});
      }
    }
  }
  for (int k = 0; k < 2000; ++k) {  // ties of two and three decimals, and their neighbours
    double tie = (k + 0.5) / 100;
    values.insert(values.end(), {tie, std::nextafter(tie, 0.0), std::nextafter(tie, 1.0),
                                 (k + 0.5) / 1000});
  }
  for (int decimals = 0; decimals <= 4; ++decimals) {
    std::string text, want;
    char storage[64];
    output o;
    init_text_output(o, text, storage, sizeof storage);
    for (double v : values) {
      put_fixed(o, v, decimals);
      put(o, ' ');
      char expected[512];
      snprintf(expected, sizeof expected, "%.*f ", decimals, v);
      want += expected;
    }
    EXPECT_TRUE(flush_output(o));
    EXPECT_TRUE(text == want) << decimals << " decimals";
  }
}

TEST(Output, CsvFieldQuotedWhereItMustBe) {
  struct field_case {
    const char* text;
    const char* field;
  } cases[] = {{"plain", "plain"},
               {"", ""},
               {"a,b", "\"a,b\""},
               {"say \"hi\"", "\"say \"\"hi\"\"\""},
               {"\"", "\"\"\"\""},
               {"two\nlines", "\"two\nlines\""},
               {"cr\r", "\"cr\r\""},
               {"it's; fine", "it's; fine"}};
  for (const field_case& c : cases) {
    std::string text;
    char storage[8];
    output o;
    init_text_output(o, text, storage, sizeof storage);
    put_csv_field(o, c.text);
    flush_output(o);
    EXPECT_EQ(text, c.field) << c.text;
  }
}

}  // namespace
