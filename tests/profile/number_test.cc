#include "profile/number.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct number_case {
  const char* text;
  int32_t value;
};

class TextToInt : public testing::TestWithParam<number_case> {};

TEST_P(TextToInt, FollowsTheRuleAndClamps) {
  EXPECT_EQ(text_to_int(GetParam().text), GetParam().value) << '"' << GetParam().text << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextToInt,
    testing::Values(
        number_case{"0", 0}, number_case{"42", 42}, number_case{"1999", 1999},
        number_case{"-1", -1}, number_case{"+5", 5}, number_case{"-0", 0},
        // White space of the C locale is skipped, nothing else is.
        number_case{" \t\n\v\f\r7", 7}, number_case{"\x01" "7", 0},
        // No digits: 0.
        number_case{"", 0}, number_case{"-", 0}, number_case{"+", 0},
        number_case{"abc", 0}, number_case{"- 5", 0}, number_case{"--1", 0},
        number_case{"+-1", 0}, number_case{"0x10", 0},
        // The rest after the number is ignored.
        number_case{"12abc", 12}, number_case{"1e3", 1}, number_case{" 1 2", 1},
        number_case{"3.9", 3},
        // Beyond 32 bits the value clamps instead of wrapping.
        number_case{"2147483647", INT32_MAX}, number_case{"2147483648", INT32_MAX},
        number_case{"4294967297", INT32_MAX}, number_case{"4294967396", INT32_MAX},
        number_case{"99999999999999999999999999", INT32_MAX},
        number_case{"-2147483648", INT32_MIN}, number_case{"-2147483649", INT32_MIN},
        number_case{"-99999999999999999999999999", INT32_MIN},
        // Leading zeros are digits of no weight, however many.
        number_case{"000000000000000000000000000042", 42}));

TEST(NumberParser, StopsAtTheFirstByteAfterTheNumber) {
  number_parser p;
  EXPECT_TRUE(feed_number(p, ' '));
  EXPECT_TRUE(feed_number(p, '-'));
  EXPECT_TRUE(feed_number(p, '3'));
  EXPECT_FALSE(feed_number(p, '\0'));  // a NUL ends it like any non-digit
  EXPECT_FALSE(feed_number(p, '4'));
  EXPECT_EQ(number_value(p), -3);
}

}  // namespace
