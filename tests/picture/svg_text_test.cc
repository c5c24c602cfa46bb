// The pictures' shared text: numbers as every picture writes them.

#include "picture/svg_text.h"

#include <gtest/gtest.h>

namespace {

TEST(SvgText, NumbersAsThePicturesWriteThem) {
  EXPECT_EQ(grouped(0), "0");
  EXPECT_EQ(grouped(999), "999");
  EXPECT_EQ(grouped(1000), "1,000");
  EXPECT_EQ(grouped(12820), "12,820");
  EXPECT_EQ(grouped(10000000), "10,000,000");
  EXPECT_EQ(grouped(4294967295u), "4,294,967,295");

  // Two decimals as a rule; a nonzero share that would round to 0.00 keeps one significant digit
  // instead, so 0.0049 gives 0.005 while 0.005 gives 0.01. Zero itself stays 0.00.
  struct share_case {
    double percent;
    const char* text;
  } const shares[] = {{0, "0.00"},     {0.87, "0.87"},     {1, "1.00"},  {2.372, "2.37"},
                      {100, "100.00"}, {0.004, "0.004"},   {0.0049, "0.005"},
                      {0.005, "0.01"}, {0.00012, "0.0001"}};
  for (const share_case& c : shares) EXPECT_EQ(percent_text(c.percent), c.text) << c.percent;
}

TEST(SvgText, WidthGrowsWithCharactersNotBytes) {
  EXPECT_EQ(text_width("", 12), 0);
  EXPECT_DOUBLE_EQ(text_width("abcd", 12), 2 * text_width("ab", 12));
  // Each accented letter takes two bytes in UTF-8, so this string has five bytes but three
  // characters and must measure as wide as its plain form.
  EXPECT_DOUBLE_EQ(text_width("\xC3\xA9t\xC3\xA9", 12), text_width("ete", 12));
  EXPECT_DOUBLE_EQ(text_width("ab", 24), 2 * text_width("ab", 12));
}

}  // namespace
