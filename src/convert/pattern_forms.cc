#include "convert/pattern_forms.h"

#include <string.h>

namespace {

constexpr uint8_t kGoodByte = 0x21, kErasedByte = 0x20, kWordHigh = 0x6B;

const char* const kNames[] = {"text", "byte", "word", "bit"};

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

size_t decode_pattern(pattern_decoder& d, const uint8_t* p, size_t n, uint8_t* frames,
                      bool& bad, uint64_t& bad_offset) {
  bad = false;
  size_t out = 0, i = 0;
  auto fail = [&](uint64_t at) {
    bad = true;
    bad_offset = at;
    d.offset += i;
    return out;
  };
  switch (d.form) {
    case pattern_form::text:
      while (i < n) {
        if (d.pending < 0) {
          // Four whole lines at a time: "0\n" or "1\n" each.
          while (n - i >= 8) {
            uint64_t v;
            memcpy(&v, p + i, sizeof v);
            if ((v & 0xFFFEFFFEFFFEFFFEull) != 0x0A300A300A300A30ull) break;
            frames[out] = uint8_t(v & 1);
            frames[out + 1] = uint8_t(v >> 16 & 1);
            frames[out + 2] = uint8_t(v >> 32 & 1);
            frames[out + 3] = uint8_t(v >> 48 & 1);
            out += 4;
            i += 8;
          }
          if (i == n) break;
          if (p[i] != '0' && p[i] != '1') return fail(d.offset + i);
          d.pending = p[i] - '0';
        } else {
          if (p[i] != '\n') return fail(d.offset + i);
          frames[out++] = uint8_t(d.pending);
          d.pending = -1;
        }
        ++i;
      }
      break;
    case pattern_form::byte:
      for (; i < n; ++i) {
        if (p[i] != kGoodByte && p[i] != kErasedByte) return fail(d.offset + i);
        frames[out++] = p[i] == kErasedByte;
      }
      break;
    case pattern_form::word: {
      for (; i < n; ++i) {
        if (d.pending < 0) {
          d.pending = p[i];
          continue;
        }
        uint8_t low = d.big_endian ? p[i] : uint8_t(d.pending);
        uint8_t high = d.big_endian ? uint8_t(d.pending) : p[i];
        if (high != kWordHigh || (low != kGoodByte && low != kErasedByte))
          return fail(d.offset + i - 1);
        frames[out++] = low == kErasedByte;
        d.pending = -1;
      }
      break;
    }
    case pattern_form::bit:
      for (; i < n; ++i)
        for (int b = 0; b < 8; ++b) frames[out++] = p[i] >> b & 1;
      break;
  }
  d.offset += i;
  return out;
}

bool finish_decoding(const pattern_decoder& d, bool& has_frame, uint8_t& frame,
                     uint64_t& bad_offset) {
  has_frame = false;
  if (d.pending < 0) return true;
  if (d.form == pattern_form::text) {
    has_frame = true;
    frame = uint8_t(d.pending);
    return true;
  }
  bad_offset = d.offset - 1;  // half a word
  return false;
}

size_t encode_pattern(pattern_encoder& e, const uint8_t* frames, size_t n, uint8_t* out) {
  size_t o = 0;
  switch (e.form) {
    case pattern_form::text:
      for (size_t i = 0; i < n; ++i) {
        out[o++] = uint8_t('0' + frames[i]);
        out[o++] = '\n';
      }
      break;
    case pattern_form::byte:
      for (size_t i = 0; i < n; ++i) out[o++] = frames[i] ? kErasedByte : kGoodByte;
      break;
    case pattern_form::word:
      for (size_t i = 0; i < n; ++i) {
        uint8_t low = frames[i] ? kErasedByte : kGoodByte;
        out[o++] = e.big_endian ? kWordHigh : low;
        out[o++] = e.big_endian ? low : kWordHigh;
      }
      break;
    case pattern_form::bit:
      for (size_t i = 0; i < n; ++i) {
        e.bits = uint8_t(e.bits | frames[i] << e.filled);
        if (++e.filled == 8) {
          out[o++] = e.bits;
          e.bits = 0;
          e.filled = 0;
        }
      }
      break;
  }
  return o;
}

size_t finish_encoding(pattern_encoder& e, uint8_t* out) {
  if (e.form != pattern_form::bit || e.filled == 0) return 0;
  out[0] = e.bits;  // the frames after the last are good: 0 bits
  e.bits = 0;
  e.filled = 0;
  return 1;
}
