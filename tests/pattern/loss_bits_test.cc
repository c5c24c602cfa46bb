// The pattern of many values at once gives what classifying them one by
// one gives: the loss bits for every jitter-buffer delay (a negative -d, as
// unsigned, too) and the bits picked out of a word.

#include "pattern/loss_bits.h"

#include <gtest/gtest.h>

#include <random>

namespace {

TEST(LossBits, AsIsLossSays) {
  std::mt19937 random(5);
  for (uint32_t delay : {0u, 1u, 20u, 150u, 1999u, 2000u, 65534u, 65535u, 65536u, 0xFFFFFFFFu}) {
    for (int round = 0; round < 200; ++round) {
      uint16_t values[64];
      for (uint16_t& v : values) v = random() % 8 == 0 ? 0xFFFF : uint16_t(random() % 2100);
      uint32_t n = round % 2 ? 64 : uint32_t(random() % 65);
      uint64_t want = 0;
      for (uint32_t i = 0; i < n; ++i) want |= uint64_t(is_loss(int16_t(values[i]), delay)) << i;
      ASSERT_EQ(loss_bits(values, n, delay), want) << "delay " << delay << ", " << n << " values";
    }
  }
}

TEST(LossBits, SelectsBitsInOrder) {
  std::mt19937_64 random(9);
  for (int round = 0; round < 10000; ++round) {
    uint64_t bits = random(), places = random() & random();
    uint64_t want = 0;
    int k = 0;
    for (int i = 0; i < 64; ++i)
      if (places >> i & 1) want |= (bits >> i & 1) << k++;
    ASSERT_EQ(select_bits(bits, places), want);
  }
  EXPECT_EQ(select_bits(~uint64_t(0), 0), 0u);
}

}  // namespace
