/*
 * Turns up to 64 values into a word of loss bits, and packs chosen bits of a word together. Each
 * job has a plain loop and, on x86-64 with GCC or Clang, a faster form with the same result;
 * vectors() decides between them at run time. loss_bits() takes the fast form only for exactly 64
 * values, because that form reads all 64 without looking at n.
 */
#include "pattern/loss_bits.h"

#include <string.h>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define JBMPATTERN_LOSS_BITS_AVX2 1
#endif

namespace {

// The largest 16-bit value that is late, as unsigned: a lost marker (all
// ones) is above it whatever the jitter-buffer delay.
uint16_t late_above(uint32_t jbm_delay) { return jbm_delay < 0xFFFE ? uint16_t(jbm_delay) : 0xFFFE; }

uint64_t loss_bits_plainly(const uint16_t* values, uint32_t n, uint32_t jbm_delay) {
  uint64_t bits = 0;
  // Shifting a 64-bit word by 64 or more is undefined, hence the limit on n.
  for (uint32_t i = 0; i < n; ++i) bits |= uint64_t(is_loss(int16_t(values[i]), jbm_delay)) << i;
  return bits;
}

uint64_t select_bits_plainly(uint64_t bits, uint64_t places) {
  uint64_t out = 0;
  // Clearing the lowest set place each round visits the places in rising order: bits 1010 with
  // places 1100 gives 10. The loop ends before __builtin_ctzll() could see 0, where it is
  // undefined.
  for (uint32_t k = 0; places != 0; places &= places - 1, ++k)
    out |= (bits >> __builtin_ctzll(places) & 1) << k;
  return out;
}

#ifdef JBMPATTERN_LOSS_BITS_AVX2
// Lets single functions use these instructions while the rest is built for the baseline processor.
#define AVX2 __attribute__((target("avx2,bmi,bmi2")))

bool vectors() {
  static const bool available = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") &&
                                                           __builtin_cpu_supports("bmi2"));
  return available;
}

// 32 values' bits from two vectors of 16 lanes each that are all ones where
// a loss is.
AVX2 uint32_t lanes_to_bits(__m256i low, __m256i high) {
  // The pack works within each 128-bit half, leaving the quarters in the order 0, 2, 1, 3; 0xD8
  // swaps the middle two back so that bit i matches value i.
  __m256i bytes = _mm256_permute4x64_epi64(_mm256_packs_epi16(low, high), 0xD8);
  return uint32_t(_mm256_movemask_epi8(bytes));
}

AVX2 uint64_t loss_bits_avx2(const uint16_t* values, uint32_t jbm_delay) {
  // At a delay of 60 this is 61, so 60 is in time and 61 is a loss. The cap of 0xFFFE in
  // late_above() keeps the addition from wrapping to 0, which would mark every value.
  const __m256i above = _mm256_set1_epi16(int16_t(late_above(jbm_delay) + 1));
  uint64_t bits = 0;
  for (int half = 0; half < 2; ++half) {
    __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + 32 * half));
    __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + 32 * half + 16));
    // v >= above, unsigned: the larger of the two is v.
    __m256i loss0 = _mm256_cmpeq_epi16(_mm256_max_epu16(v0, above), v0);
    __m256i loss1 = _mm256_cmpeq_epi16(_mm256_max_epu16(v1, above), v1);
    bits |= uint64_t(lanes_to_bits(loss0, loss1)) << (32 * half);
  }
  return bits;
}

AVX2 uint64_t select_bits_bmi2(uint64_t bits, uint64_t places) { return _pext_u64(bits, places); }
#else
bool vectors() { return false; }
#endif

}  // namespace

uint64_t loss_bits(const uint16_t* values, uint32_t n, uint32_t jbm_delay) {
#ifdef JBMPATTERN_LOSS_BITS_AVX2
  if (n == 64 && vectors()) return loss_bits_avx2(values, jbm_delay);
#endif
  return loss_bits_plainly(values, n, jbm_delay);
}

uint64_t select_bits(uint64_t bits, uint64_t places) {
#ifdef JBMPATTERN_LOSS_BITS_AVX2
  if (vectors()) return select_bits_bmi2(bits, places);
#endif
  return select_bits_plainly(bits, places);
}
