// The tables built with the suite are, bit for bit, what the arithmetic
// makes now, and read as straight lines between their values, 0 before
// them and the caller's tail after.

#include "fit/cdf_tables.h"

#include <gtest/gtest.h>
#include <string.h>

#include <vector>

namespace {

bool same_bits(const std::vector<double>& made, const cdf_table& built) {
  return made.size() == built.size &&
         memcmp(made.data(), built.values, made.size() * sizeof(double)) == 0;
}

TEST(CdfTables, BuiltAsMadeNow) {
  std::vector<double> normal = make_normal_cdf_values();
  EXPECT_TRUE(same_bits(normal, normal_cdf_table()));
  cdf_table made{normal.data(), normal.size(), kNormalCdfLo, kNormalCdfStep};
  EXPECT_TRUE(same_bits(make_paretonormal_cdf_values(made), paretonormal_cdf_table()));
  // Phi's known values, within the table's promise.
  const cdf_table& phi = normal_cdf_table();
  auto one = [](double) { return 1.0; };
  EXPECT_NEAR(cdf_of_table(phi, 0, one), 0.5, 1e-6);
  EXPECT_NEAR(cdf_of_table(phi, 1.96, one), 0.9750021048517795, 1e-6);
  EXPECT_NEAR(cdf_of_table(phi, -3, one), 0.0013498980316301, 1e-6);
}

TEST(CdfTables, ReadAsStraightLines) {
  const double values[] = {0.0, 0.25, 0.5, 1.0};
  cdf_table t{values, 4, -1, 0.5};  // at -1, -0.5, 0, 0.5
  auto past = [](double x) { return 10 + x; };
  EXPECT_EQ(cdf_of_table(t, -2, past), 0);
  EXPECT_EQ(cdf_of_table(t, -1, past), 0);
  EXPECT_EQ(cdf_of_table(t, -0.75, past), 0.125);
  EXPECT_EQ(cdf_of_table(t, 0.25, past), 0.75);
  EXPECT_EQ(cdf_of_table(t, 0.5, past), 10.5);  // its last value is the tail's
  EXPECT_EQ(cdf_of_table(t, 3, past), 13);
}

}  // namespace
