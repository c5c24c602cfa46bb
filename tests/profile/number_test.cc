/*
 * Checks the number rule in two ways: whole C strings through text_to_int against a table of
 * expected values, and single bytes through feed_number and number_value, which share one
 * number_parser. The table covers white space, signs, missing digits, trailing text and the 32-bit
 * limits; the byte test covers what the table cannot show, the moment at which feeding stops.
 */
#include "profile/number.h"

#include <gtest/gtest.h>

#include <string>

#include "support/case_name.h"

namespace {

struct number_case {
  const char* name;
  const char* text;
  int32_t value;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// number_case; a failing case then shows its name instead of the raw bytes of the struct.
void PrintTo(const number_case& c, std::ostream* os) { *os << c.name; }

class TextToInt : public testing::TestWithParam<number_case> {};

TEST_P(TextToInt, FollowsTheRuleAndClamps) {
  EXPECT_EQ(text_to_int(GetParam().text), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextToInt,
    testing::Values(
        number_case{"Zero", "0", 0}, number_case{"TwoDigits", "42", 42}, number_case{"LargestDelay", "1999", 1999},
        number_case{"LostMarker", "-1", -1}, number_case{"PlusSign", "+5", 5}, number_case{"MinusZero", "-0", 0},
        // White space of the C locale is skipped, nothing else is.
        number_case{"CLocaleWhiteSpace", " \t\n\v\f\r7", 7}, number_case{"ControlByteIsNoSpace", "\x01" "7", 0},
        // No digits: 0.
        number_case{"Empty", "", 0}, number_case{"SignAlone", "-", 0}, number_case{"PlusAlone", "+", 0},
        number_case{"Letters", "abc", 0}, number_case{"SpaceAfterTheSign", "- 5", 0}, number_case{"TwoSigns", "--1", 0},
        number_case{"PlusMinus", "+-1", 0}, number_case{"HexIsNotRead", "0x10", 0},
        // The rest after the number is ignored.
        number_case{"LettersAfter", "12abc", 12}, number_case{"ExponentIsNotRead", "1e3", 1}, number_case{"SecondNumberIgnored", " 1 2", 1},
        number_case{"FractionIgnored", "3.9", 3},
        // Beyond 32 bits the value clamps instead of wrapping.
        number_case{"Int32Max", "2147483647", INT32_MAX}, number_case{"Int32MaxPlusOne", "2147483648", INT32_MAX},
        number_case{"TwoToThe32PlusOne", "4294967297", INT32_MAX}, number_case{"TwoToThe32Plus100", "4294967396", INT32_MAX},
        number_case{"FarPastInt32", "99999999999999999999999999", INT32_MAX},
        number_case{"Int32Min", "-2147483648", INT32_MIN}, number_case{"Int32MinMinusOne", "-2147483649", INT32_MIN},
        number_case{"FarPastInt32Negative", "-99999999999999999999999999", INT32_MIN},
        // Leading zeros are digits of no weight, however many.
        number_case{"ManyLeadingZeros", "000000000000000000000000000042", 42}),
    case_name());

// One parser carries its state through all the calls: the space is skipped, the sign is kept and
// the digit makes -3. Once a byte is refused the later '4' is refused too, so the value does not
// become -34.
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
