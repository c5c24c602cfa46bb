#include "convert/pattern_forms.h"

#include <emmintrin.h>
#include <string.h>

namespace {

constexpr uint8_t kGoodByte = 0x21, kErasedByte = 0x20, kWordHigh = 0x6B;

const char* const kNames[] = {"text", "byte", "word", "bit"};

// Bit 0 of the four 16-bit lanes of `x` (the rest 0) as four bits.
inline unsigned lane_bits(uint64_t x) {
  return unsigned((x * 0x0001000200040008ull) >> 48) & 0xF;
}

// Bit 0 of the eight bytes of `x` (the rest 0) as eight bits.
inline uint8_t byte_bits(uint64_t x) { return uint8_t((x * 0x0102040810204080ull) >> 56); }

inline uint64_t load64(const uint8_t* p) {
  uint64_t v;
  memcpy(&v, p, sizeof v);
  return v;
}

// Four frames of text ("0\n" or "1\n" each) in 8 bytes; false for anything
// else.
inline bool text_lanes(const uint8_t* p, unsigned& frames) {
  uint64_t v = load64(p);
  if ((v & 0xFFFEFFFEFFFEFFFEull) != 0x0A300A300A300A30ull) return false;
  frames = lane_bits(v & 0x0001000100010001ull);
  return true;
}

// Four words in 8 bytes; false for anything else.
inline bool word_lanes(const uint8_t* p, bool big_endian, unsigned& frames) {
  uint64_t v = load64(p);
  if (big_endian) v = (v >> 8 & 0x00FF00FF00FF00FFull) | (v << 8 & 0xFF00FF00FF00FF00ull);
  if ((v & 0xFF00FF00FF00FF00ull) != 0x6B006B006B006B00ull ||
      ((v | 0x0001000100010001ull) & 0x00FF00FF00FF00FFull) != 0x0021002100210021ull)
    return false;
  frames = lane_bits(~v & 0x0001000100010001ull);
  return true;
}

// Sixteen frames from 32 bytes whose 16-bit lanes, each a frame, must all
// equal `good` or `good` - `erased_bit`: text ("0\n" = 0x0A30 and 0x0A31,
// erased the higher) or a word in either order (erased the lower).
// False for anything else.  The x86-64 baseline has SSE2.
template <bool kErasedIsOne>
inline bool sixteen_lanes(const uint8_t* p, uint16_t good_or_bit, uint16_t bit, uint16_t& frames) {
  __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  __m128i any = _mm_set1_epi16(short(good_or_bit)), one = _mm_set1_epi16(short(bit));
  // With the frame's bit set, every lane is the same value.
  __m128i ok = _mm_and_si128(_mm_cmpeq_epi16(_mm_or_si128(a, one), any),
                             _mm_cmpeq_epi16(_mm_or_si128(b, one), any));
  if (_mm_movemask_epi8(ok) != 0xFFFF) return false;
  __m128i fa = _mm_and_si128(a, one), fb = _mm_and_si128(b, one);
  if (!kErasedIsOne) {
    fa = _mm_xor_si128(fa, one);
    fb = _mm_xor_si128(fb, one);
  }
  // Each lane 0 or `bit`, as a byte 0 or 1, then its bit 7.
  __m128i lanes = _mm_packs_epi16(_mm_cmpeq_epi16(fa, one), _mm_cmpeq_epi16(fb, one));
  frames = uint16_t(_mm_movemask_epi8(lanes));
  return true;
}

struct sink {
  packed_frames& partial;
  uint8_t* packed;
  size_t out = 0;

  void frame(unsigned f) {
    partial.bits = uint8_t(partial.bits | f << partial.count);
    if (++partial.count == 8) {
      packed[out++] = partial.bits;
      partial = packed_frames();
    }
  }
  // Four frames where the partial byte is empty or half full.
  void nibble(unsigned frames) {
    partial.bits = uint8_t(partial.bits | frames << partial.count);
    partial.count += 4;
    if (partial.count == 8) {
      packed[out++] = partial.bits;
      partial = packed_frames();
    }
  }
};

// The encodings of each byte of frames, eight frames at a time.
struct tables {
  uint8_t text[256][16];
  uint8_t byte[256][8];
  uint8_t word[256][16];
  uint8_t big_word[256][16];
};

constexpr tables make_tables() {
  tables t = {};
  for (int b = 0; b < 256; ++b) {
    for (int f = 0; f < 8; ++f) {
      bool erased = b >> f & 1;
      uint8_t low = erased ? kErasedByte : kGoodByte;
      t.text[b][2 * f] = erased ? '1' : '0';
      t.text[b][2 * f + 1] = '\n';
      t.byte[b][f] = low;
      t.word[b][2 * f] = low;
      t.word[b][2 * f + 1] = kWordHigh;
      t.big_word[b][2 * f] = kWordHigh;
      t.big_word[b][2 * f + 1] = low;
    }
  }
  return t;
}

constexpr tables kTables = make_tables();

}  // namespace

bool form_of_name(const char* name, pattern_form& form) {
  for (int i = 0; i < 4; ++i) {
    if (strcmp(name, kNames[i]) == 0) {
      form = pattern_form(i);
      return true;
    }
  }
  return false;
}

const char* name_of_form(pattern_form form) { return kNames[int(form)]; }

bool detect_form(const uint8_t* p, size_t n, pattern_form& form, bool& big_endian) {
  big_endian = false;
  if (n == 0) return false;
  if (p[0] == '0' || p[0] == '1') {
    form = pattern_form::text;
    return true;
  }
  bool g192 = p[0] == kGoodByte || p[0] == kErasedByte;
  if (g192 && n >= 2 && p[1] == kWordHigh) {
    form = pattern_form::word;
    return true;
  }
  if (g192) {
    form = pattern_form::byte;
    return true;
  }
  if (p[0] == kWordHigh && n >= 2 && (p[1] == kGoodByte || p[1] == kErasedByte)) {
    form = pattern_form::word;
    big_endian = true;
    return true;
  }
  return false;
}

size_t decode_pattern(pattern_decoder& d, const uint8_t* p, size_t n, uint8_t* packed,
                      bool& bad, uint64_t& bad_offset) {
  bad = false;
  sink s{d.partial, packed};
  size_t i = 0;
  auto fail = [&](uint64_t at) {
    bad = true;
    bad_offset = at;
    d.offset += i;
    return s.out;
  };
  switch (d.form) {
    case pattern_form::text:
      while (i < n) {
        if (d.pending < 0 && s.partial.count == 0) {
          for (uint16_t frames; n - i >= 32 && sixteen_lanes<true>(p + i, 0x0A31, 1, frames);
               i += 32) {
            memcpy(packed + s.out, &frames, 2);
            s.out += 2;
          }
        }
        if (d.pending < 0 && s.partial.count % 4 == 0) {
          for (unsigned frames; n - i >= 8 && text_lanes(p + i, frames); i += 8) s.nibble(frames);
          if (i == n) break;
        }
        if (d.pending < 0) {
          if (p[i] != '0' && p[i] != '1') return fail(d.offset + i);
          d.pending = p[i] - '0';
        } else {
          if (p[i] != '\n') return fail(d.offset + i);
          s.frame(unsigned(d.pending));
          d.pending = -1;
        }
        ++i;
      }
      break;
    case pattern_form::byte:
      for (; i < n; ++i) {
        if (s.partial.count == 0) {
          for (; n - i >= 16; i += 16) {
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            __m128i ok = _mm_cmpeq_epi8(_mm_or_si128(b, _mm_set1_epi8(1)), _mm_set1_epi8(kGoodByte));
            if (_mm_movemask_epi8(ok) != 0xFFFF) break;
            uint16_t frames = uint16_t(_mm_movemask_epi8(_mm_cmpeq_epi8(b, _mm_set1_epi8(kErasedByte))));
            memcpy(packed + s.out, &frames, 2);
            s.out += 2;
          }
          for (; n - i >= 8; i += 8) {
            uint64_t v = load64(p + i);
            if ((v | 0x0101010101010101ull) != 0x2121212121212121ull) break;
            packed[s.out++] = byte_bits(~v & 0x0101010101010101ull);
          }
          if (i == n) break;
        }
        if (p[i] != kGoodByte && p[i] != kErasedByte) return fail(d.offset + i);
        s.frame(p[i] == kErasedByte);
      }
      break;
    case pattern_form::word:
      while (i < n) {
        if (d.pending < 0 && s.partial.count == 0) {
          // Good is 0x6B21 (or 0x216B), erased has its bit 0 (or 8) clear.
          for (uint16_t frames;
               n - i >= 32 && (d.big_endian ? sixteen_lanes<false>(p + i, 0x216B, 0x0100, frames)
                                            : sixteen_lanes<false>(p + i, 0x6B21, 1, frames));
               i += 32) {
            memcpy(packed + s.out, &frames, 2);
            s.out += 2;
          }
        }
        if (d.pending < 0 && s.partial.count % 4 == 0) {
          for (unsigned frames; n - i >= 8 && word_lanes(p + i, d.big_endian, frames); i += 8)
            s.nibble(frames);
          if (i == n) break;
        }
        if (d.pending < 0) {
          d.pending = p[i++];
          continue;
        }
        uint8_t low = d.big_endian ? p[i] : uint8_t(d.pending);
        uint8_t high = d.big_endian ? uint8_t(d.pending) : p[i];
        if (high != kWordHigh || (low != kGoodByte && low != kErasedByte))
          return fail(d.offset + i - 1);
        s.frame(low == kErasedByte);
        d.pending = -1;
        ++i;
      }
      break;
    case pattern_form::bit:  // already packed, whole bytes
      if (n > 0) memcpy(packed, p, n);
      s.out = n;
      i = n;
      break;
  }
  d.offset += i;
  return s.out;
}

bool finish_decoding(const pattern_decoder& d, packed_frames& last, uint64_t& bad_offset) {
  last = d.partial;
  if (d.pending < 0) return true;
  if (d.form == pattern_form::text) {  // a last line without its newline
    last.bits = uint8_t(last.bits | d.pending << last.count);
    ++last.count;
    return true;
  }
  bad_offset = d.offset - 1;  // half a word
  return false;
}

size_t encode_pattern(const pattern_encoder& e, const uint8_t* packed, size_t bytes, uint8_t* out) {
  switch (e.form) {
    case pattern_form::text:
      for (size_t i = 0; i < bytes; ++i) memcpy(out + 16 * i, kTables.text[packed[i]], 16);
      return 16 * bytes;
    case pattern_form::byte:
      for (size_t i = 0; i < bytes; ++i) memcpy(out + 8 * i, kTables.byte[packed[i]], 8);
      return 8 * bytes;
    case pattern_form::word: {
      const uint8_t(*table)[16] = e.big_endian ? kTables.big_word : kTables.word;
      for (size_t i = 0; i < bytes; ++i) memcpy(out + 16 * i, table[packed[i]], 16);
      return 16 * bytes;
    }
    case pattern_form::bit:
      if (bytes > 0) memcpy(out, packed, bytes);
      return bytes;
  }
  return 0;
}

size_t finish_encoding(const pattern_encoder& e, const packed_frames& last, uint8_t* out) {
  if (last.count == 0) return 0;
  if (e.form == pattern_form::bit) {
    out[0] = last.bits;  // the frames after the last are good: 0 bits
    return 1;
  }
  // The table's entry for these bits, as far as there are frames.
  size_t per_frame = e.form == pattern_form::byte ? 1 : 2;
  uint8_t full[16];
  encode_pattern(e, &last.bits, 1, full);
  memcpy(out, full, per_frame * last.count);
  return per_frame * last.count;
}
