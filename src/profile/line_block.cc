#include "profile/line_block.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define JBMPATTERN_LINE_BLOCKS_AVX2 1
#endif

void decode_line_block_plainly(const unsigned char* p, size_t available, uint64_t before,
                               line_block& b) {
  b.ends = b.lost = b.newlines = 0;
  b.count = 0;
  b.largest = 0;
  b.goes_on = false;
  size_t limit = available < kLineBlockBytes ? available : kLineBlockBytes;
  for (size_t i = 0; i < limit; ++i)
    if (p[i] == '\n') b.newlines |= uint64_t(1) << i;
  // A line that goes on from the block before starts that many bytes back.
  const long back = long(__builtin_clzll(before));
  long start = -back;
  for (;;) {
    // The line from `start`: up to four digits, or "-1", then a newline.
    long at = start;
    int value = 0;
    bool lost = start >= 0 && at + 2 < long(limit) && p[at] == '-' && p[at + 1] == '1' &&
                p[at + 2] == '\n';
    if (lost) {
      at += 2;
    } else {
      while (at < long(limit) && at - start < 4 && p[at] >= '0' && p[at] <= '9')
        value = value * 10 + (p[at++] - '0');
    }
    if (at >= long(limit) || p[at] != '\n') {
      // The rest goes on into the next block where it is digits so far.
      b.goes_on = limit == kLineBlockBytes && at == long(limit) && at - start <= 4;
      return;
    }
    b.ends |= uint64_t(1) << at;
    ++b.count;
    if (lost) {
      b.lost |= uint64_t(1) << at;
      b.at[at] = -1;
    } else {
      b.at[at] = int16_t(value);
      if (value > b.largest) b.largest = uint16_t(value);
    }
    start = at + 1;
  }
}

bool line_blocks_on = line_blocks_available();

void use_line_blocks(bool on) { line_blocks_on = on && line_blocks_available(); }

#ifdef JBMPATTERN_LINE_BLOCKS_AVX2

namespace {

#define AVX2 __attribute__((target("avx2,bmi,popcnt")))

AVX2 inline uint64_t mask_of(__m256i low, __m256i high) {
  return uint64_t(uint32_t(_mm256_movemask_epi8(low))) |
         uint64_t(uint32_t(_mm256_movemask_epi8(high))) << 32;
}

// `cur` moved up by `Lanes` 16-bit lanes, the lanes before it taken from
// the end of `before`, the group of 16 bytes before this one.
template <int Lanes>
AVX2 inline __m256i shifted(__m256i cur, __m256i before) {
  __m256i lower = _mm256_permute2x128_si256(cur, before, 0x03);  // before's high half, cur's low
  return _mm256_alignr_epi8(cur, lower, 16 - 2 * Lanes);
}

}  // namespace

bool line_blocks_available() {
  // Asked while the program's globals are set up, maybe before the
  // compiler's own feature check ran.
  static const bool available = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") &&
                                                           __builtin_cpu_supports("bmi") &&
                                                           __builtin_cpu_supports("popcnt"));
  return available;
}

AVX2 void decode_line_block(const unsigned char* p, size_t available, uint64_t before,
                            line_block& b) {
  const __m256i newline = _mm256_set1_epi8('\n'), zero_digit = _mm256_set1_epi8('0');
  const __m256i minus = _mm256_set1_epi8('-'), one = _mm256_set1_epi8('1');
  // Digits times ten, by table.  A sign's byte, the only other one in a
  // line of a block, is 0 after the saturating subtraction.
  const __m256i tens = _mm256_setr_epi8(0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 0, 0, 0, 0, 0, 0, 0,
                                        10, 20, 30, 40, 50, 60, 70, 80, 90, 0, 0, 0, 0, 0, 0);
  const __m256i weights = _mm256_set1_epi16(100 << 8 | 1);  // the low pair once, the high one 100 times
  auto load = [p](int at) AVX2 {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at));
  };
  uint64_t nl = 0, digit = 0;
  __m256i largest = _mm256_setzero_si256();
  for (int half = 0; half < 2; ++half) {
    // Lane k of the 32 stands for a newline at k, and sees the four bytes
    // before it: its line's digits, last first, as far as a newline.
    int at = 32 * half;
    __m256i x = load(at), x1 = load(at - 1), x2 = load(at - 2), x3 = load(at - 3), x4 = load(at - 4);
    __m256i is_nl = _mm256_cmpeq_epi8(x, newline);
    __m256i d = _mm256_sub_epi8(x, zero_digit);
    nl |= uint64_t(uint32_t(_mm256_movemask_epi8(is_nl))) << at;
    digit |= uint64_t(uint32_t(_mm256_movemask_epi8(
                 _mm256_cmpeq_epi8(_mm256_min_epu8(d, _mm256_set1_epi8(9)), d)))) << at;
    // A digit counts as far back as no newline comes between; a newline
    // itself is 0 after a saturating subtraction.
    __m256i cut2 = _mm256_cmpeq_epi8(x1, newline);
    __m256i cut3 = _mm256_or_si256(cut2, _mm256_cmpeq_epi8(x2, newline));
    __m256i cut4 = _mm256_or_si256(cut3, _mm256_cmpeq_epi8(x3, newline));
    __m256i e1 = _mm256_subs_epu8(x1, zero_digit);
    __m256i e2 = _mm256_andnot_si256(cut2, _mm256_subs_epu8(x2, zero_digit));
    __m256i e3 = _mm256_andnot_si256(cut3, _mm256_subs_epu8(x3, zero_digit));
    __m256i e4 = _mm256_andnot_si256(cut4, _mm256_subs_epu8(x4, zero_digit));
    // The last two digits and the two before them, each 0..99, kept at
    // newlines only, then joined in 16-bit lanes in the bytes' order.
    __m256i low = _mm256_and_si256(is_nl, _mm256_add_epi8(e1, _mm256_shuffle_epi8(tens, e2)));
    __m256i high = _mm256_and_si256(is_nl, _mm256_add_epi8(e3, _mm256_shuffle_epi8(tens, e4)));
    low = _mm256_permute4x64_epi64(low, 0xD8);
    high = _mm256_permute4x64_epi64(high, 0xD8);
    __m256i first = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(low, high), weights);
    __m256i second = _mm256_maddubs_epi16(_mm256_unpackhi_epi8(low, high), weights);
    largest = _mm256_max_epu16(largest, _mm256_max_epu16(first, second));
    // A newline after "-1" ends a lost line: all ones.
    __m256i lost = _mm256_permute4x64_epi64(
        _mm256_and_si256(_mm256_and_si256(is_nl, _mm256_cmpeq_epi8(x1, one)),
                         _mm256_cmpeq_epi8(x2, minus)),
        0xD8);
    first = _mm256_or_si256(first, _mm256_unpacklo_epi8(lost, lost));
    second = _mm256_or_si256(second, _mm256_unpackhi_epi8(lost, lost));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(b.at + at), first);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(b.at + at + 16), second);
  }
  // Every time: whether a block has a sign is as good as random.
  uint64_t sign = mask_of(_mm256_cmpeq_epi8(load(0), minus), _mm256_cmpeq_epi8(load(32), minus));
  uint64_t ones = mask_of(_mm256_cmpeq_epi8(load(0), one), _mm256_cmpeq_epi8(load(32), one));
  uint64_t data = available >= kLineBlockBytes ? ~uint64_t(0) : (uint64_t(1) << available) - 1;
  // A byte that is none of a digit, a newline and a sign; a sign that does
  // not start "-1\n" inside the block; a fifth byte before a newline, the
  // block before's last ones counted.
  uint64_t bad = ~((digit | nl | sign) & data);
  uint64_t starts = nl << 1 | before >> 63;
  bad |= sign & ~(starts & ones >> 1 & nl >> 2);
  uint64_t inside = ~nl, inside_before = ~before;
  bad |= inside & (inside << 1 | inside_before >> 63) & (inside << 2 | inside_before >> 62) &
         (inside << 3 | inside_before >> 61) & (inside << 4 | inside_before >> 60);
  // The newlines before the first bad byte end the block's lines.
  uint64_t ends = nl & ((bad & (0 - bad)) - 1);
  b.ends = ends;
  b.newlines = nl & data;
  b.goes_on = bad == 0;
  b.lost = sign << 2 & ends;
  b.count = uint32_t(__builtin_popcountll(ends));
  // The largest of the lanes at newlines (taken before "-1"'s lanes were
  // set); where some newlines are past the block's lines, or a "-1" (whose
  // lane held 1) could be the largest, it is taken over the lines alone.
  __m128i m = _mm_max_epu16(_mm256_castsi256_si128(largest), _mm256_extracti128_si256(largest, 1));
  m = _mm_max_epu16(m, _mm_srli_si128(m, 8));
  m = _mm_max_epu16(m, _mm_srli_si128(m, 4));
  m = _mm_max_epu16(m, _mm_srli_si128(m, 2));
  b.largest = uint16_t(_mm_cvtsi128_si32(m));
  if ((nl & ~ends) != 0 || (b.lost != 0 && b.largest <= 1)) {
    uint16_t most = 0;
    for (uint64_t lines = ends & ~b.lost; lines; lines &= lines - 1) {
      uint16_t v = uint16_t(b.at[__builtin_ctzll(lines)]);
      most = v > most ? v : most;
    }
    b.largest = most;
  }
}

AVX2 void count_block_lines(const line_block& b, uint64_t lines, uint32_t* bins) {
  for (uint64_t delays = lines & ~b.lost; delays != 0; delays &= delays - 1)
    ++bins[uint16_t(b.at[__builtin_ctzll(delays)])];
}

AVX2 void copy_block_lines(const line_block& b, uint64_t lines, uint16_t* words, uint32_t* bins) {
  for (; lines != 0; lines &= lines - 1) {
    int16_t v = b.at[__builtin_ctzll(lines)];
    *words++ = uint16_t(v);
    if (v >= 0) ++bins[v];
  }
}

AVX2 void uncount_block_lines(const line_block& b, uint64_t lines, uint32_t* bins) {
  for (uint64_t delays = lines & ~b.lost; delays != 0; delays &= delays - 1)
    --bins[uint16_t(b.at[__builtin_ctzll(delays)])];
}

AVX2 uint64_t block_lanes_above(const line_block& b, uint32_t limit) {
  if (limit >= 0xFFFF) return 0;
  const __m256i from = _mm256_set1_epi16(int16_t(limit + 1));
  uint64_t bits = 0;
  for (int half = 0; half < 2; ++half) {
    __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b.at + 32 * half));
    __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b.at + 32 * half + 16));
    // v >= from as unsigned: the larger of the two is v.
    __m256i a0 = _mm256_cmpeq_epi16(_mm256_max_epu16(v0, from), v0);
    __m256i a1 = _mm256_cmpeq_epi16(_mm256_max_epu16(v1, from), v1);
    __m256i bytes = _mm256_permute4x64_epi64(_mm256_packs_epi16(a0, a1), 0xD8);
    bits |= uint64_t(uint32_t(_mm256_movemask_epi8(bytes))) << (32 * half);
  }
  return bits;
}

AVX2 uint32_t block_bits(uint64_t bits) { return uint32_t(__builtin_popcountll(bits)); }

AVX2 void store_block_values(const line_block& b, uint64_t lines, int32_t* out) {
  for (; lines != 0; lines &= lines - 1) *out++ = b.at[__builtin_ctzll(lines)];
}

#else

bool line_blocks_available() { return false; }

void uncount_block_lines(const line_block& b, uint64_t lines, uint32_t* bins) {
  for (uint64_t delays = lines & ~b.lost; delays != 0; delays &= delays - 1)
    --bins[uint16_t(b.at[__builtin_ctzll(delays)])];
}

uint64_t block_lanes_above(const line_block& b, uint32_t limit) {
  uint64_t bits = 0;
  for (uint32_t j = 0; j < kLineBlockBytes; ++j) bits |= uint64_t(uint16_t(b.at[j]) > limit) << j;
  return bits;
}

uint32_t block_bits(uint64_t bits) { return uint32_t(__builtin_popcountll(bits)); }

void store_block_values(const line_block& b, uint64_t lines, int32_t* out) {
  for (; lines != 0; lines &= lines - 1) *out++ = b.at[__builtin_ctzll(lines)];
}

void copy_block_lines(const line_block& b, uint64_t lines, uint16_t* words, uint32_t* bins) {
  for (; lines != 0; lines &= lines - 1) {
    int16_t v = b.at[__builtin_ctzll(lines)];
    *words++ = uint16_t(v);
    if (v >= 0) ++bins[v];
  }
}

void count_block_lines(const line_block& b, uint64_t lines, uint32_t* bins) {
  for (uint64_t delays = lines & ~b.lost; delays != 0; delays &= delays - 1)
    ++bins[uint16_t(b.at[__builtin_ctzll(delays)])];
}

void decode_line_block(const unsigned char* p, size_t available, uint64_t before, line_block& b) {
  decode_line_block_plainly(p, available, before, b);
}

#endif
