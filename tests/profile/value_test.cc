/*
 * Pins down the edges of the value predicates: -1 is in range yet no delay, and lateness is
 * strict.
 */
#include "profile/value.h"

#include <gtest/gtest.h>

namespace {

TEST(Value, RangeIsTheLostMarkerAndTwoThousandDelays) {
  for (int32_t v : {-1, 0, 1, 1999}) EXPECT_TRUE(in_range(v)) << v;
  for (int32_t v : {-2, 2000, INT32_MIN, INT32_MAX}) EXPECT_FALSE(in_range(v)) << v;
  EXPECT_FALSE(is_delay(kLostMarker));
}

TEST(Value, LateMeansGreaterThanTheDelayComparedUnsigned) {
  EXPECT_FALSE(is_late(100, 100));
  EXPECT_TRUE(is_late(101, 100));
  EXPECT_TRUE(is_late(1, 0));
  EXPECT_FALSE(is_late(1999, uint32_t(-5)));  // a negative -d is huge
  EXPECT_FALSE(is_late(1999, UINT32_MAX));
  // A lost marker is a loss even at the largest delay, where no value can be late.
  EXPECT_TRUE(is_loss(kLostMarker, UINT32_MAX));
  EXPECT_FALSE(is_loss(0, 0));
}

}  // namespace
