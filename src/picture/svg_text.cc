/*
 * Turns numbers and raw byte strings into the pieces an SVG picture is built from. The two writers
 * send markup straight to the output, while the other helpers return values for the caller to lay
 * out or print. No state is kept between calls. Text is checked one UTF-8 sequence at a time
 * before any markup character is escaped.
 */
#include "picture/svg_text.h"

#include <math.h>
#include <stdio.h>

void write_svg_start(output& out, double width, double height) {
  print(out,
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"%g\" "
        "height=\"%g\" viewBox=\"0 0 %g %g\" font-family=\"DejaVu Sans, Verdana, sans-serif\">\n"
        "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n",
        width, height, width, height);
}

double nice_ceiling(double x) {
  // Zero and negative values stop here, so log10 below sees only arguments above 1.
  if (x <= 1) return 1;
  double power = pow(10, floor(log10(x)));
  if (power >= x) return power;
  if (2 * power >= x) return 2 * power;
  // For 30, power is 10: 20 is too small, so 50 is returned; 70 falls through to 100.
  if (5 * power >= x) return 5 * power;
  return 10 * power;
}

double text_width(const char* text, double font_size) {
  size_t characters = 0;
  // Continuation bytes (10xxxxxx) are skipped, so a multi-byte character counts once.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
    characters += (*p & 0xC0) != 0x80;
  return 0.58 * font_size * double(characters);
}

std::string grouped(uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // With 1234567, commas go in before i = 1 and i = 4; i > 0 keeps 123456 from starting with
    // one.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string percent_text(double percent) {
  char text[32];
  // Below 0.005 two decimals would round to 0.00, so one significant digit is kept: 0.0034 gives
  // 0.003.
  if (percent > 0 && percent < 0.005)
    snprintf(text, sizeof text, "%.1g", percent);
  else
    snprintf(text, sizeof text, "%.2f", percent);
  return text;
}

namespace {

// How many bytes the UTF-8 sequence at `p` has, 0 when it is not one that
// XML takes: a shortest form (no overlong one), no surrogate, nothing past
// U+10FFFF, and neither U+FFFE nor U+FFFF.
int utf8_sequence(const unsigned char* p) {
  unsigned char c = p[0];
  if (c < 0x80) return 1;
  int n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  if (n == 0) return 0;
  // The second byte's range narrows at the edges of each length.
  unsigned char low = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
  unsigned char high = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
  // A terminating zero fails this range check, and the loop's below, so a truncated sequence is
  // never read past the string's end.
  if (p[1] < low || p[1] > high) return 0;
  for (int i = 2; i < n; ++i)
    if ((p[i] & 0xC0) != 0x80) return 0;
  if (c == 0xEF && p[1] == 0xBF && (p[2] == 0xBE || p[2] == 0xBF)) return 0;
  return n;
}

}  // namespace

void write_svg_text(output& out, const char* text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p) {
    unsigned char c = *p;
    int length = utf8_sequence(p);
    if (length == 0 || (c < 0x20 && c != '\t')) {
      put(out, '?');
      ++p;
    } else if (length > 1) {
      put(out, reinterpret_cast<const char*>(p), size_t(length));
      p += length;
    } else {
      switch (c) {
        case '&': put(out, "&amp;"); break;
        case '<': put(out, "&lt;"); break;
        case '>': put(out, "&gt;"); break;
        case '"': put(out, "&quot;"); break;
        case '\'': put(out, "&apos;"); break;
        default: put(out, char(c));
      }
      ++p;
    }
  }
}
