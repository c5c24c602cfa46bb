#include "stats/svg_picture.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "stats/delay_table.h"

namespace {

// The picture and its plot area, in pixels.
constexpr double kWidth = 960, kHeight = 560;
constexpr double kLeft = 90, kRight = 870, kTop = 96, kBottom = 470;

struct marker {
  float target;
  const char* colour;
};
constexpr marker kMarkers[] = {{0.1f, "#c0392b"}, {1.0f, "#d35400"}, {5.0f, "#8e44ad"}};

// The smallest of 1, 2 or 5 times a power of ten that is at least `x`.
double nice_ceiling(double x) {
  if (x <= 1) return 1;
  double power = pow(10, floor(log10(x)));
  if (power >= x) return power;
  if (2 * power >= x) return 2 * power;
  if (5 * power >= x) return 5 * power;
  return 10 * power;
}

// Text for an XML attribute or element: markup characters escaped, bytes
// that are not valid UTF-8 and control characters shown as '?'.
void write_text(output& out, const char* text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p) {
    unsigned char c = *p;
    int follow = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2
                 : (c & 0xF8) == 0xF0 ? 3 : -1;
    bool valid = follow >= 0 && !(follow == 1 && c < 0xC2);
    for (int i = 1; valid && i <= follow; ++i) valid = (p[i] & 0xC0) == 0x80;
    if (!valid || (c < 0x20 && c != '\t')) {
      put(out, '?');
      ++p;
    } else if (follow > 0) {
      put(out, reinterpret_cast<const char*>(p), size_t(follow) + 1);
      p += follow + 1;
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

struct scales {
  double delay_max;     // ms at the right end of the delay axis
  double packets_max;   // packets at the top of the left axis
  double log_low;       // log10 of the percentage at the bottom of the right axis
};

double x_of(const scales& s, double delay) {
  return kLeft + (kRight - kLeft) * delay / s.delay_max;
}
double y_of_packets(const scales& s, double packets) {
  return kBottom - (kBottom - kTop) * packets / s.packets_max;
}
// Percentages under the axis's bottom sit on it.
double y_of_percent(const scales& s, double percent) {
  double l = percent > 0 ? log10(percent) : s.log_low;
  if (l < s.log_low) l = s.log_low;
  return kBottom - (kBottom - kTop) * (l - s.log_low) / (2 - s.log_low);
}

void write_axes(output& out, const scales& s) {
  print(out, "<g font-size=\"12\" fill=\"#333\">\n");
  // Delay axis, ten ticks or a few more.
  double step = nice_ceiling(s.delay_max / 10);
  if (s.delay_max / step < 5) step /= 2;
  for (double d = 0; d <= s.delay_max + 1e-9; d += step) {
    double x = x_of(s, d);
    print(out, "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#999\"/>\n", x,
            kBottom, x, kBottom + 5);
    print(out, "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%g</text>\n", x,
            kBottom + 19, d);
  }
  // Packets axis, about five ticks, with light grid lines.
  step = nice_ceiling(s.packets_max / 5);
  for (double n = 0; n <= s.packets_max + 1e-9; n += step) {
    double y = y_of_packets(s, n);
    print(out, "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#eee\"/>\n",
            kLeft, y, kRight, y);
    print(out, "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">%g</text>\n", kLeft - 8,
            y + 4, n);
  }
  // Late-loss axis, one tick a decade.
  for (int e = int(s.log_low); e <= 2; ++e) {
    double y = y_of_percent(s, pow(10, e));
    print(out, "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#2471a3\"/>\n",
            kRight, y, kRight + 5, y);
    print(out,
            "<text x=\"%.1f\" y=\"%.1f\" fill=\"#2471a3\">%g%%</text>\n", kRight + 8, y + 4,
            pow(10, e));
  }
  print(out,
          "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"none\" "
          "stroke=\"#666\"/>\n",
          kLeft, kTop, kRight - kLeft, kBottom - kTop);
  // Axis titles.
  print(out, "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\" font-size=\"14\">"
               "jitter-buffer delay (ms)</text>\n",
          (kLeft + kRight) / 2, kBottom + 44);
  print(out, "<text transform=\"translate(%.1f %.1f) rotate(-90)\" text-anchor=\"middle\" "
               "font-size=\"14\">packets per ms of delay</text>\n",
          kLeft - 56, (kTop + kBottom) / 2);
  print(out, "<text transform=\"translate(%.1f %.1f) rotate(90)\" text-anchor=\"middle\" "
               "font-size=\"14\" fill=\"#2471a3\">late loss (%%, logarithmic)</text>\n",
          kRight + 62, (kTop + kBottom) / 2);
  print(out, "</g>\n");
}

}  // namespace

void write_svg_picture(output& out, const delay_histogram& h, const picture_caption& caption) {
  int32_t last = largest_delay(h);
  uint32_t tallest = 0;
  for (uint32_t n : h.bins) tallest = n > tallest ? n : tallest;
  uint32_t received = h.processed_count - lost_count(h);

  // The right axis reaches down to the decade of the smallest late loss
  // that is not 0, and spans three decades at least.
  double smallest = 100;
  uint32_t late = received;
  for (int32_t d = 0; d < last; ++d) {
    late -= h.bins[d];
    double p = percentage(late, h.processed_count);
    if (p > 0 && p < smallest) smallest = p;
  }
  double log_low = floor(log10(smallest));
  if (log_low > -1) log_low = -1;
  if (log_low < -4) log_low = -4;
  // The delay axis ends at the first whole tick past the largest delay.
  double delay_span = last + 1 > 10 ? last + 1 : 10;
  double delay_step = nice_ceiling(delay_span / 10);
  scales s{ceil(delay_span / delay_step) * delay_step, nice_ceiling(tallest), log_low};

  print(out,
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"%g\" "
          "height=\"%g\" viewBox=\"0 0 %g %g\" font-family=\"DejaVu Sans, Verdana, sans-serif\">\n"
          "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n",
          kWidth, kHeight, kWidth, kHeight);

  print(out, "<text x=\"%.1f\" y=\"30\" text-anchor=\"middle\" font-size=\"18\">"
               "Delay and late loss of ", kWidth / 2);
  write_text(out, caption.profile_name);
  print(out, "</text>\n");
  print(out,
          "<text x=\"%.1f\" y=\"54\" text-anchor=\"middle\" font-size=\"13\" fill=\"#444\">"
          "window: shift %d, length %d; ",
          kWidth / 2, int(caption.shift), int(caption.length));
  if (h.processed_count == 0)
    print(out, "no values</text>\n");
  else
    print(out, "%u values, network loss %.3f%%</text>\n", h.processed_count,
            percentage(lost_count(h), h.processed_count));

  write_axes(out, s);

  if (last < 0) {
    print(out, "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\" font-size=\"16\">"
                 "no received packet in the window</text>\n",
            (kLeft + kRight) / 2, (kTop + kBottom) / 2);
    print(out, "</svg>\n");
    return;
  }

  // The histogram: one bar per millisecond of delay.
  double bar = x_of(s, 1) - x_of(s, 0);
  print(out, "<g fill=\"#7f8c8d\">\n");
  for (int32_t d = 0; d <= last; ++d) {
    if (h.bins[d] == 0) continue;
    double top = y_of_packets(s, h.bins[d]);
    print(out, "<rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\"/>\n", x_of(s, d),
            top, bar, kBottom - top);
  }
  print(out, "</g>\n");

  // The late-loss curve: at a jitter-buffer delay of d ms, the share of
  // packets with a greater delay, the bars right of x(d + 1).
  print(out, "<polyline fill=\"none\" stroke=\"#2471a3\" stroke-width=\"2\" points=\"");
  late = received;
  for (int32_t d = 0; d <= last; ++d) {
    late -= h.bins[d];
    double x = x_of(s, d + 1);
    print(out, "%.2f,%.2f ", x, y_of_percent(s, percentage(late, h.processed_count)));
  }
  print(out, "\"/>\n");

  // The delays three targets select.
  int index = 0;
  for (const marker& m : kMarkers) {
    // As jbmpattern -l chooses it, without -d.
    int32_t d = int32_t(chosen_delay(h, m.target, 0).delay);
    double x = x_of(s, d + 1);
    double label_y = kTop + 16 + 16 * index++;
    print(out,
            "<line x1=\"%.2f\" y1=\"%.1f\" x2=\"%.2f\" y2=\"%.1f\" stroke=\"%s\" "
            "stroke-width=\"1.5\" stroke-dasharray=\"6 4\"/>\n",
            x, kTop, x, kBottom, m.colour);
    // The label reads away from the middle, on a white ground so that the
    // curve does not cross it.
    char label[64];
    snprintf(label, sizeof label, "%d ms for %g %% late loss", int(d), double(m.target));
    double width = 6.6 * double(strlen(label));
    bool left_side = x > (kLeft + kRight) / 2;
    double start = left_side ? x - 5 - width : x + 5;
    print(out,
            "<rect x=\"%.2f\" y=\"%.1f\" width=\"%.1f\" height=\"15\" fill=\"white\" "
            "fill-opacity=\"0.85\"/>\n"
            "<text x=\"%.2f\" y=\"%.1f\" font-size=\"12\" fill=\"%s\">%s</text>\n",
            start - 2, label_y - 11, width + 4, start, label_y, m.colour, label);
  }

  // Legend.
  print(out,
          "<g font-size=\"12\" fill=\"#333\">"
          "<rect x=\"%.1f\" y=\"70\" width=\"14\" height=\"10\" fill=\"#7f8c8d\"/>"
          "<text x=\"%.1f\" y=\"79\">packets with this delay</text>"
          "<line x1=\"%.1f\" y1=\"75\" x2=\"%.1f\" y2=\"75\" stroke=\"#2471a3\" stroke-width=\"2\"/>"
          "<text x=\"%.1f\" y=\"79\">late loss at this jitter-buffer delay</text></g>\n",
          kLeft, kLeft + 20, kLeft + 210, kLeft + 232, kLeft + 238);
  print(out, "</svg>\n");
}
