// The siblings' numbers, against base/options.h: decimal only and the whole
// argument, within their bounds, a leading zero still decimal.

#include "base/options.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Three table-driven tests, one for each parser: every row gives a text and the verdict expected
// of it. The verdict is compared first, and the parsed result only for a taken row, so what a
// refusal leaves in the result is not pinned.
TEST(WholeNumber, DecimalDigitsWithinTheBound) {
  struct whole_case {
    const char* text;
    // Inclusive: 10 is taken with a bound of 10, 11 is not. With UINT64_MAX the bound is the
    // type's own end, and one more would wrap to 0.
    uint64_t most;
    bool taken;
    uint64_t value;
  } cases[] = {{"0", 10, true, 0},
               {"010", 100, true, 10},
               {"10", 10, true, 10},
               {"11", 10, false, 0},
               {"18446744073709551615", UINT64_MAX, true, UINT64_MAX},
               {"18446744073709551616", UINT64_MAX, false, 0},
               {"99999999999999999999", UINT64_MAX, false, 0},
               {"", 10, false, 0},
               {"-1", 10, false, 0},
               {"+1", 10, false, 0},
               {" 1", 10, false, 0},
               {"1 ", 10, false, 0},
               {"0x10", 100, false, 0},
               {"1e3", 10000, false, 0},
               {"1.0", 10, false, 0}};
  for (const whole_case& c : cases) {
    uint64_t v = 12345;
    EXPECT_EQ(whole_number(c.text, c.most, v), c.taken) << c.text;
    if (c.taken) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

// strtod() alone would take "inf", "nan", "0x10" (as 16) and " 5", and would stop after the 1 of
// "1e"; each must be refused.
TEST(DecimalNumber, FiniteDecimalsOnly) {
  struct decimal_case {
    const char* text;
    bool taken;
    double value;
  } cases[] = {{"1", true, 1},       {"-1.5", true, -1.5}, {".5", true, 0.5},
               {"2e-3", true, 0.002}, {"+3", true, 3},     {"007", true, 7},
               {"1e400", false, 0},  {"inf", false, 0},   {"nan", false, 0},
               {"0x10", false, 0},   {"", false, 0},      {"1,5", false, 0},
               {"5%", false, 0},     {" 5", false, 0},    {"5 ", false, 0},
               {"-", false, 0},      {".", false, 0},     {"1e", false, 0}};
  for (const decimal_case& c : cases) {
    // No row expects -99, so a parser that returns true without storing fails.
    double v = -99;
    EXPECT_EQ(decimal_number(c.text, v), c.taken) << c.text;
    if (c.taken) {
      EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
  }
}

TEST(DecimalList, CountsAndEmptyFields) {
  struct list_case {
    const char* text;
    // Both ends count: with 2 and 4, two or four fields pass, one or five do not.
    int least, most;
    bool taken;
    std::vector<double> values;
  } cases[] = {{"1,25", 2, 4, true, {1, 25}},
               {"1,25,80,0.1", 2, 4, true, {1, 25, 80, 0.1}},
               {"1", 2, 4, false, {}},
               {"1,2,3,4,5", 2, 4, false, {}},
               {"1,,3", 2, 4, false, {}},
               {"1,2,", 2, 4, false, {}},
               {",1,2", 2, 4, false, {}},
               {"1,inf", 2, 4, false, {}},
               {"3", 1, 1, true, {3}}};
  for (const list_case& c : cases) {
    double values[8];
    int given = -1;
    EXPECT_EQ(decimal_list(c.text, values, c.least, c.most, given), c.taken) << c.text;
    if (!c.taken) continue;
    // Compares the count along with the values, exactly: 0.1 must parse to the same double as the
    // literal.
    EXPECT_EQ(std::vector<double>(values, values + given), c.values) << c.text;
  }
}

}  // namespace
