// The pattern of many values at once gives what classifying and writing
// them one by one gives: the loss bits for every jitter-buffer delay (a
// negative -d, as unsigned, too), the bits picked out of a word, and the
// entries of every form, through buffers of any size.

#include "pattern/loss_bits.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "pattern/pattern_writer.h"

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

// What a pattern file holds after `w` is flushed.
std::string flushed(pattern_writer& w) {
  EXPECT_TRUE(flush_pattern(w));
  std::string content;
  char block[4096];
  lseek(w.fd, 0, SEEK_SET);
  for (ssize_t n; (n = read(w.fd, block, sizeof block)) > 0;) content.append(block, size_t(n));
  close(w.fd);
  return content;
}

// Entries from bits, against write_frame_entries(), in each form and
// through buffers small and large, among runs of ok entries (which leave
// ok entries in place past the buffer's end of use) and counts short of a
// whole group.
TEST(LossBits, WritesTheEntriesOneByOneWould) {
  std::mt19937_64 random(13);
  struct form {
    uint32_t frames;
    bool bytes;
  } const forms[] = {{1, false}, {2, false}, {1, true}, {2, true}};
  for (const form& f : forms) {
    for (size_t capacity : {16, 40, 4096}) {
      SCOPED_TRACE(std::to_string(f.frames) + (f.bytes ? " frames a packet, bytes, " : " frames a packet, text, ") +
                   std::to_string(capacity) + " bytes of buffer");
      std::vector<char> a(capacity), b(capacity);
      pattern_writer by_bits, one_by_one;
      init_pattern_writer(by_bits, memfd_create("bits", 0), f.frames, f.bytes, a.data(), capacity);
      init_pattern_writer(one_by_one, memfd_create("one", 0), f.frames, f.bytes, b.data(), capacity);
      for (int round = 0; round < 300; ++round) {
        if (round % 5 == 0) {
          uint32_t ok = uint32_t(random() % 90);
          write_ok_entries(by_bits, ok);
          write_ok_entries(one_by_one, ok);
        }
        uint64_t losses = random() & random();
        uint32_t count = uint32_t(random() % 65);
        write_loss_bits(by_bits, losses, count);
        for (uint32_t i = 0; i < count; ++i)
          write_frame_entries(one_by_one, losses >> i & 1 ? one_by_one.loss_entry : one_by_one.ok_entry);
      }
      EXPECT_EQ(flushed(by_bits), flushed(one_by_one));
    }
  }
}

}  // namespace
