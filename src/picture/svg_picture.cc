#include "picture/svg_picture.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <utility>
#include <string>
#include <vector>

#include "picture/profile_names.h"
#include "picture/svg_text.h"

namespace {

// The picture and its plot area, in pixels.
constexpr double kWidth = 960, kHeight = 560;
// The rating panel under the plot, with its own delay axis.
constexpr double kRatingTop = 600, kRatingBottom = 760, kRatingHeight = 250;
constexpr double kLeft = 90, kRight = 870, kTop = 96, kBottom = 470;
constexpr double kLabelHeight = 15;
// The late-loss axis ends at 0.001 %, in every picture: a share under it
// sits on the axis's floor.
constexpr double kLogFloor = -3;
// Above this many profiles, a table under the plot names them, with each
// one's 1 % delay and loss, in place of a legend and labels.
constexpr size_t kMostLabelled = 6;
constexpr double kTableRow = 16;

struct marker_target {
  float target;
  const char* colour;
};
// Colours from the palette of Okabe and Ito, made to be told apart by
// every eye; the curve of one profile is its blue.
constexpr marker_target kMarkers[] = {{0.1f, "#D55E00"}, {1.0f, "#009E73"}, {5.0f, "#CC79A7"}};
// The curves of several profiles: the whole palette, then again dashed.
constexpr const char* const* kCurveColours = kPalette;
constexpr size_t kCurveColourCount = kPaletteColours;

const char* curve_colour(size_t i) { return kCurveColours[i % kCurveColourCount]; }
const char* curve_dash(size_t i) {
  return i / kCurveColourCount % 2 ? " stroke-dasharray=\"9 3\"" : "";
}

struct scales {
  double delay_max;    // ms at the right end of the delay axis
  double packets_max;  // packets a bin at the top of the left axis
  double log_low;      // log10 of the percentage at the bottom of the right axis
  int32_t bin_ms;      // delays a bar stands for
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

// The smallest delay at or under which 99.9 % of the received packets
// are; -1 without any.
int32_t percentile_999(const delay_histogram& h) {
  uint64_t received = h.processed_count - lost_count(h);
  if (received == 0) return -1;
  uint64_t need = (received * 999 + 999) / 1000, seen = 0;
  for (int32_t d = 0; d < kDelayBins; ++d)
    if ((seen += h.bins[d]) >= need) return d;
  return kDelayBins - 1;
}

// The late-loss percentage at each delay 0..last, drawn as a curve.
struct point {
  double x, y;
};

std::vector<point> late_loss_curve(const delay_histogram& h, const scales& s) {
  std::vector<point> curve;
  int32_t last = largest_delay(h);
  uint32_t late = h.processed_count - lost_count(h);
  // A step: the share late at d holds until d + 1, where it drops.
  for (int32_t d = 0; d <= last && d <= s.delay_max; ++d) {
    late -= h.bins[d];
    double y = y_of_percent(s, percentage(late, h.processed_count));
    curve.push_back({x_of(s, d), y});
    if (d < last && d < s.delay_max) curve.push_back({x_of(s, d + 1), y});
  }
  return curve;
}

struct box {
  double x0, y0, x1, y1;
};

bool overlaps(double a0, double a1, double b0, double b1) { return a0 <= b1 && b0 <= a1; }

// Whether `curve` passes through `b`: its lowest and highest point over
// the box's width against the box's height.
bool crosses(const std::vector<point>& curve, const box& b) {
  for (size_t i = 0; i + 1 < curve.size(); ++i) {
    const point &p = curve[i], &q = curve[i + 1];
    if (!overlaps(p.x, q.x, b.x0, b.x1)) continue;
    auto y_at = [&](double x) { return q.x == p.x ? p.y : p.y + (q.y - p.y) * (x - p.x) / (q.x - p.x); };
    double ya = y_at(p.x < b.x0 ? b.x0 : p.x), yb = y_at(q.x > b.x1 ? b.x1 : q.x);
    if (overlaps(ya < yb ? ya : yb, ya < yb ? yb : ya, b.y0, b.y1)) return true;
  }
  return false;
}

// Where the labels go.  A marker's line runs from the bottom of its label
// down to the delay axis, so a label is crossed by another marker's line
// only where it lies lower than that marker's label; labels are placed
// left to right, each as high as it can be without a line, a curve or
// another label through it, and without its own line running through a
// label placed before.
struct label_room {
  const std::vector<std::vector<point>>* curves;
  std::vector<double> lines;  ///< the x of each placed label's line
  std::vector<box> taken;     ///< the placed labels

  // `strict` 2: clear of everything; 1: of lines and labels; 0: of
  // labels only.
  bool free(const box& b, double own_line, int strict) const {
    if (b.x0 < kLeft + 2 || b.x1 > kRight - 2 || b.y0 < kTop + 2 || b.y1 > kBottom - 2)
      return false;
    for (size_t i = 0; i < taken.size(); ++i) {
      const box& t = taken[i];
      if (overlaps(b.x0, b.x1, t.x0 - 2, t.x1 + 2) && overlaps(b.y0, b.y1, t.y0 - 2, t.y1 + 2))
        return false;
      if (strict < 1) continue;
      // Its line through this label, or this label's line through it.
      if (lines[i] >= b.x0 - 2 && lines[i] <= b.x1 + 2 && b.y1 >= t.y1) return false;
      if (own_line >= t.x0 - 2 && own_line <= t.x1 + 2 && t.y1 >= b.y1) return false;
    }
    if (strict < 2) return true;
    for (const std::vector<point>& c : *curves)
      if (crosses(c, b)) return false;
    return true;
  }

  // A place beside the line at `x` for a label `width` wide, on the
  // right where it fits, from the top down, clear to `strict`.
  bool find(double x, double width, int strict, box& found) const {
    bool right = x + 6 + width <= kRight - 2;
    double x0 = right ? x + 6 : x - 6 - width;
    for (int row = 0; row < 20; ++row) {
      double y0 = kTop + 6 + row * (kLabelHeight + 4);
      box b = {x0, y0, x0 + width, y0 + kLabelHeight};
      if (free(b, x, strict)) {
        found = b;
        return true;
      }
    }
    return false;
  }

  void take(double x, const box& b) {
    lines.push_back(x);
    taken.push_back(b);
  }
};

double width_of(const char* text) { return 6.6 * double(strlen(text)) + 4; }

// The label of a marker, where a clear place fits it, else where it
// crosses least; `clear` says how clear it came out (2: of everything).
box place_label(label_room& room, double x, const char* text, int& clear) {
  box b;
  for (int strict = 2; strict >= 0; --strict) {
    if (room.find(x, width_of(text), strict, b)) {
      room.take(x, b);
      clear = strict;
      return b;
    }
  }
  double x0 = x + 6 + width_of(text) <= kRight - 2 ? x + 6 : x - 6 - width_of(text);
  b = {x0, kTop + 6, x0 + width_of(text), kTop + 6 + kLabelHeight};
  room.take(x, b);
  clear = -1;
  return b;
}

// A label and the marker lines it stands for.
struct marker_label {
  double x;  // its first line's
  std::string text;
};

// Places `labels`, left to right, and where that leaves one less than
// clear, right to left too, keeping the order that leaves them clearer:
// a label that takes the highest row first can push one beside it under
// its lines, and the other order may not.
std::vector<box> place_labels(const std::vector<marker_label>& labels,
                              const std::vector<std::vector<point>>& curves) {
  std::vector<box> best;
  int best_score = -1;
  for (bool right_first : {false, true}) {
    label_room room;
    room.curves = &curves;
    std::vector<box> boxes(labels.size());
    int score = 0;
    for (size_t k = 0; k < labels.size(); ++k) {
      size_t i = right_first ? labels.size() - 1 - k : k;
      int clear;
      boxes[i] = place_label(room, labels[i].x, labels[i].text.c_str(), clear);
      score += clear;
    }
    if (score > best_score) best = boxes, best_score = score;
    if (best_score == 2 * int(labels.size())) break;
  }
  return best;
}

void write_label(output& out, const box& b, const char* colour, const char* text) {
  print(out,
        "<rect class=\"label\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" fill=\"white\" "
        "fill-opacity=\"0.85\"/>\n"
        "<text x=\"%.2f\" y=\"%.2f\" font-size=\"12\" fill=\"%s\">%s</text>\n",
        b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0, b.x0 + 2, b.y1 - 4, colour, text);
}

// The left axis only where there are bars.
void write_axes(output& out, const scales& s, bool bars) {
  print(out, "<g font-size=\"12\" fill=\"#333\">\n");
  // Delay axis, ten ticks or a few more.
  double step = nice_ceiling(s.delay_max / 10);
  if (s.delay_max / step < 5) step /= 2;
  for (double d = 0; d <= s.delay_max + 1e-9; d += step) {
    double x = x_of(s, d);
    print(out, "<line x1=\"%.2f\" y1=\"%.1f\" x2=\"%.2f\" y2=\"%.1f\" stroke=\"#999\"/>\n", x,
          kBottom, x, kBottom + 5);
    print(out, "<text class=\"delay-tick\" x=\"%.2f\" y=\"%.1f\" text-anchor=\"middle\">%g</text>\n",
          x, kBottom + 19, d);
  }
  // Late-loss axis, the one read: a grid line and a label a decade, and
  // lighter lines and ticks at 2 and 5 times each.
  for (int e = int(s.log_low); e <= 2; ++e) {
    double y = y_of_percent(s, pow(10, e));
    print(out,
          "<line class=\"loss-grid\" data-percent=\"%g\" x1=\"%.1f\" y1=\"%.2f\" x2=\"%.1f\" "
          "y2=\"%.2f\" stroke=\"#c8d6e2\"/>\n",
          pow(10, e), kLeft, y, kRight, y);
    print(out, "<line x1=\"%.1f\" y1=\"%.2f\" x2=\"%.1f\" y2=\"%.2f\" stroke=\"#0072B2\"/>\n",
          kRight, y, kRight + 6, y);
    print(out, "<text class=\"loss-tick\" data-percent=\"%g\" x=\"%.1f\" y=\"%.2f\" "
               "fill=\"#0072B2\">%g %%</text>\n",
          pow(10, e), kRight + 9, y + 4, pow(10, e));
    for (double minor : {2.0, 5.0}) {
      if (e == 2) break;
      double yy = y_of_percent(s, minor * pow(10, e));
      print(out,
            "<line class=\"loss-grid-minor\" data-percent=\"%g\" x1=\"%.1f\" y1=\"%.2f\" "
            "x2=\"%.1f\" y2=\"%.2f\" stroke=\"#eef2f6\"/><line x1=\"%.1f\" y1=\"%.2f\" "
            "x2=\"%.1f\" y2=\"%.2f\" stroke=\"#0072B2\"/>\n",
            minor * pow(10, e), kLeft, yy, kRight, yy, kRight, yy, kRight + 3, yy);
    }
  }
  // Packets axis, about five ticks, its grid left to the late loss.
  step = nice_ceiling(s.packets_max / 5);
  for (double n = 0; bars && n <= s.packets_max + 1e-9; n += step) {
    double y = y_of_packets(s, n);
    print(out, "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#999\"/>\n",
          kLeft - 5, y, kLeft, y);
    print(out, "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">%g</text>\n", kLeft - 8, y + 4, n);
  }
  print(out,
        "<rect class=\"plot-frame\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" "
        "fill=\"none\" stroke=\"#666\"/>\n",
        kLeft, kTop, kRight - kLeft, kBottom - kTop);
  // Axis titles.
  print(out, "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\" font-size=\"14\">"
             "jitter-buffer delay (ms)</text>\n",
        (kLeft + kRight) / 2, kBottom + 44);
  if (!bars) {
  } else if (s.bin_ms == 1)
    print(out, "<text transform=\"translate(%.1f %.1f) rotate(-90)\" text-anchor=\"middle\" "
               "font-size=\"14\">packets per ms of delay</text>\n",
          kLeft - 56, (kTop + kBottom) / 2);
  else
    print(out, "<text transform=\"translate(%.1f %.1f) rotate(-90)\" text-anchor=\"middle\" "
               "font-size=\"14\">packets per %d ms of delay</text>\n",
          kLeft - 56, (kTop + kBottom) / 2, int(s.bin_ms));
  print(out, "<text transform=\"translate(%.1f %.1f) rotate(90)\" text-anchor=\"middle\" "
             "font-size=\"14\" fill=\"#0072B2\">late loss (%%, logarithmic)</text>\n",
        kRight + 62, (kTop + kBottom) / 2);
  print(out, "</g>\n");
}

void write_curve(output& out, const std::vector<point>& curve, const char* colour,
                 const char* dash) {
  print(out,
        "<polyline class=\"curve\" fill=\"none\" stroke=\"%s\" stroke-width=\"2\"%s points=\"",
        colour, dash);
  for (const point& p : curve) print(out, "%.2f,%.2f ", p.x, p.y);
  print(out, "\"/>\n");
}

// The scales that show what matters of every profile.
scales scales_for(const delay_histogram* h, size_t n, const picture_caption& caption,
                  const std::vector<std::vector<int32_t>>& markers) {
  scales s = {};
  double end = caption.delay_axis_end_ms;
  if (end <= 0) {
    int32_t far = 0;
    for (size_t i = 0; i < n; ++i) {
      int32_t p = percentile_999(h[i]);
      if (p > far) far = p;
      for (int32_t d : markers[i])
        if (d > far) far = d;
    }
    end = far * 1.1 + 1 > 10 ? far * 1.1 + 1 : 10;
    double step = nice_ceiling(end / 10);
    end = ceil(end / step) * step;
  }
  s.delay_max = end;
  // Bars at least 3 pixels wide.
  static const int32_t kBins[] = {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000};
  s.bin_ms = 1000;
  for (int32_t w : kBins) {
    if (x_of(s, w) - x_of(s, 0) >= 3) {
      s.bin_ms = w;
      break;
    }
  }
  uint64_t tallest = 0;
  for (size_t i = 0; i < n; ++i) {
    for (int32_t d = 0; d <= s.delay_max && d < kDelayBins; d += s.bin_ms) {
      uint64_t bar = 0;
      for (int32_t k = d; k < d + s.bin_ms && k < kDelayBins; ++k) bar += h[i].bins[k];
      if (bar > tallest) tallest = bar;
    }
  }
  s.packets_max = nice_ceiling(double(tallest));
  s.log_low = kLogFloor;
  return s;
}

}  // namespace

namespace {

// The delays the targets choose, as jbmpattern -l does without -d: all
// three for one profile, 1 % for each of several.
std::vector<std::vector<int32_t>> chosen_markers(const delay_histogram* h, size_t n) {
  std::vector<std::vector<int32_t>> markers(n);
  for (size_t i = 0; i < n; ++i)
    for (const marker_target& m : kMarkers)
      if (n == 1 || m.target == 1.0f)
        markers[i].push_back(int32_t(chosen_delay(h[i], m.target, 0).delay));
  return markers;
}

// The share of frames a jitter-buffer delay `d` erases, lost or late.
double erased_percent(const delay_histogram& h, int32_t d) {
  return percentage(lost_count(h) + late_count(h, uint32_t(d)), h.processed_count);
}

// The document's start, and the title and caption over the plot.
void write_title(output& out, const delay_histogram* h, const picture_caption& caption,
                 double height) {
  size_t n = caption.profiles;
  bool several = n > 1;
  write_svg_start(out, kWidth, height);
  print(out, "<text x=\"%.1f\" y=\"30\" text-anchor=\"middle\" font-size=\"18\">", kWidth / 2);
  if (several) {
    print(out, "Delay and late loss of %zu profiles</text>\n", n);
    print(out,
          "<text x=\"%.1f\" y=\"50\" text-anchor=\"middle\" font-size=\"13\" fill=\"#444\">"
          "window of each: shift %d, length %s</text>\n",
          kWidth / 2, int(caption.shift), grouped(uint64_t(caption.length > 0 ? caption.length : 0)).c_str());
  } else {
    put(out, "Delay and late loss of ");
    write_svg_text(out, profile_names(caption.profile_names, 1, 60)[0].c_str());
    print(out, "</text>\n");
    print(out,
          "<text x=\"%.1f\" y=\"54\" text-anchor=\"middle\" font-size=\"13\" fill=\"#444\">"
          "window: shift %d, length %s; ",
          kWidth / 2, int(caption.shift), grouped(uint64_t(caption.length > 0 ? caption.length : 0)).c_str());
    uint32_t wrapped = caption.wrapped_lines ? caption.wrapped_lines[0] : 0;
    std::string lost = percent_text(percentage(lost_count(h[0]), h[0].processed_count));
    if (h[0].processed_count == 0)
      print(out, "no values</text>\n");
    else if (wrapped != 0)
      print(out, "%s values: the profile's %s, wrapped; %s %% lost in the network</text>\n",
            grouped(h[0].processed_count).c_str(), grouped(wrapped).c_str(), lost.c_str());
    else
      print(out, "%s values, %s %% lost in the network</text>\n",
            grouped(h[0].processed_count).c_str(), lost.c_str());
  }
}

// The histogram of one profile, a bar a bin, drawn over the curve so that
// the curve never hides a bar.
void write_bars(output& out, const delay_histogram& h, const scales& s) {
  print(out, "<g fill=\"#7f8c8d\" fill-opacity=\"0.8\">\n");
  for (int32_t d = 0; d < s.delay_max && d < kDelayBins; d += s.bin_ms) {
    uint64_t bar = 0;
    for (int32_t k = d; k < d + s.bin_ms && k < kDelayBins; ++k) bar += h.bins[k];
    if (bar == 0) continue;
    double top = y_of_packets(s, double(bar));
    print(out, "<rect class=\"bar\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\"/>\n",
          x_of(s, d), top, x_of(s, d + s.bin_ms) - x_of(s, d), kBottom - top);
  }
  print(out, "</g>\n");
}

// The markers, left to right, each with its label where nothing crosses
// it ("91 ms (1 %): 2.37 % frames erased"), and its line from the label
// down; or, with a table, each line the plot's height and no label.
void write_markers(output& out, const delay_histogram* h, const scales& s,
                   const std::vector<std::vector<int32_t>>& markers,
                   const std::vector<std::vector<point>>& curves, bool labelled) {
  size_t n = markers.size();
  bool several = n > 1;
  struct placed_marker {
    double x;
    int32_t delay;
    float target;
    const char* colour;
    size_t profile;
  };
  std::vector<placed_marker> all, past;
  for (size_t i = 0; i < n; ++i) {
    for (size_t k = 0; k < markers[i].size(); ++k) {
      int32_t d = markers[i][k];
      const marker_target& m = several ? kMarkers[1] : kMarkers[k];
      placed_marker p{x_of(s, d), d, m.target, several ? curve_colour(i) : m.colour, i};
      (d > s.delay_max ? past : all).push_back(p);
    }
  }
  for (size_t i = 1; i < all.size(); ++i)  // by x; few markers
    for (size_t j = i; j > 0 && all[j].x < all[j - 1].x; --j) std::swap(all[j], all[j - 1]);
  if (!labelled) {
    for (const placed_marker& m : all)
      print(out,
            "<line class=\"marker\" x1=\"%.2f\" y1=\"%.1f\" x2=\"%.2f\" y2=\"%.1f\" "
            "stroke=\"%s\" stroke-width=\"1.5\" stroke-dasharray=\"6 4\"/>\n",
            m.x, kTop, m.x, kBottom, m.colour);
  }
  // One profile's markers that stand within a few pixels of each other
  // (targets that choose the same delay, or 47 and 48 ms) share a label,
  // "47 ms (5 %): 6.10 %; 48 ms (0.1 %, 1 %): 2.37 % frames erased"; each
  // keeps its line.
  constexpr double kNear = 12;
  std::vector<marker_label> labels;
  std::vector<std::pair<size_t, size_t>> members;  // of each label, in `all`
  for (size_t k = 0; labelled && k < all.size();) {
    size_t end = k + 1;
    while (!several && end < all.size() && all[end].x - all[k].x < kNear) ++end;
    std::string label;
    for (size_t j = k; j < end; ++j) {
      char part[96];
      bool same = j > k && all[j].delay == all[j - 1].delay;
      if (same) {
        label.erase(label.rfind(')'));
        snprintf(part, sizeof part, ", %g %%)", double(all[j].target));
      } else {
        snprintf(part, sizeof part, "%s%d ms (%g %%)", j > k ? "; " : "", int(all[j].delay),
                 double(all[j].target));
      }
      label += part;
      if (j + 1 == end || all[j + 1].delay != all[j].delay)
        label += ": " + percent_text(erased_percent(h[all[j].profile], all[j].delay)) + " %";
    }
    labels.push_back({all[k].x, label + " frames erased"});
    members.push_back({k, end});
    k = end;
  }
  std::vector<box> boxes = place_labels(labels, curves);
  for (size_t l = 0; l < labels.size(); ++l) {
    const box& b = boxes[l];
    for (size_t j = members[l].first; j < members[l].second; ++j)
      if (j == members[l].first || all[j].delay != all[j - 1].delay)
        print(out,
              "<line class=\"marker\" x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.1f\" "
              "stroke=\"%s\" stroke-width=\"1.5\" stroke-dasharray=\"6 4\"/>\n",
              all[j].x, b.y1, all[j].x, kBottom, all[j].colour);
    write_label(out, b, all[members[l].first].colour, labels[l].text.c_str());
  }
  // What lies past an axis the caller chose is said, not left out.
  if (!past.empty()) {
    std::string note = "past the axis:";
    for (size_t j = 0; j < past.size(); ++j) {
      char part[48];
      snprintf(part, sizeof part, "%s %d ms (%g %%)", j ? "," : "", int(past[j].delay),
               double(past[j].target));
      note += part;
    }
    print(out, "<text class=\"past-axis\" x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\" "
               "font-size=\"12\" fill=\"#333\">%s</text>\n",
          kRight - 4, kBottom - 8, note.c_str());
  }
}

// A profile's swatch: a short stretch of its curve.
void write_swatch(output& out, const char* what, size_t i, double x, double y) {
  print(out,
        "<line class=\"%s\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" "
        "stroke-width=\"2\"%s/>",
        what, x, y, x + 22, y, curve_colour(i), curve_dash(i));
}

// The legend: the bars, the curve and the markers of one profile, or each
// profile's colour and name.
void write_legend(output& out, const delay_histogram* h, const picture_caption& caption,
                  const scales& s, const std::vector<std::string>& names) {
  size_t n = caption.profiles;
  bool several = n > 1;
  print(out, "<g font-size=\"12\" fill=\"#333\">");
  if (several) {
    // In columns across the plot's width, in two rows at most under the
    // caption, clear of the plot's frame.
    size_t columns = n <= 2 ? n : (n + 1) / 2;
    double column = (kRight - kLeft) / double(columns);
    for (size_t i = 0; i < n; ++i) {
      double x = kLeft + column * double(i % columns), y = 67 + 12 * double(i / columns);
      std::string loss;
      bool wrapped = caption.wrapped_lines && caption.wrapped_lines[i] != 0;
      if (h[i].processed_count != 0)
        loss = " (" + percent_text(percentage(lost_count(h[i]), h[i].processed_count)) + " % lost" +
               (wrapped ? ", wrapped)" : ")");
      write_swatch(out, "legend-entry", i, x, y);
      print(out, "<text x=\"%.1f\" y=\"%.1f\" font-size=\"11\">", x + 28, y + 4);
      write_svg_text(out, names[i].c_str());
      print(out, "%s</text>", loss.c_str());
    }
  } else {
    print(out,
          "<rect x=\"%.1f\" y=\"70\" width=\"14\" height=\"10\" fill=\"#7f8c8d\"/>"
          "<text x=\"%.1f\" y=\"79\">",
          kLeft, kLeft + 20);
    if (s.bin_ms == 1)
      print(out, "packets with this delay");
    else
      print(out, "packets per %d ms", int(s.bin_ms));
    print(out,
          "</text><line x1=\"%.1f\" y1=\"75\" x2=\"%.1f\" y2=\"75\" stroke=\"#0072B2\" "
          "stroke-width=\"2\"/><text x=\"%.1f\" y=\"79\">late loss at this jitter-buffer "
          "delay</text>",
          kLeft + 210, kLeft + 232, kLeft + 238);
    // The markers' swatch in their colours, one dash each.
    double x = kLeft + 472;
    for (const marker_target& m : kMarkers) {
      print(out,
            "<line class=\"legend-marker\" x1=\"%.1f\" y1=\"75\" x2=\"%.1f\" y2=\"75\" "
            "stroke=\"%s\" stroke-width=\"1.5\"/>",
            x, x + 6, m.colour);
      x += 9;
    }
    print(out, "<text x=\"%.1f\" y=\"79\">the delay for a late-loss target (%%)</text>", x + 4);
  }
  print(out, "</g>\n");
}

// The table under the plot that names many profiles: each one's swatch,
// name, 1 % delay, the frames it erases and the network's loss.
void write_profile_table(output& out, const delay_histogram* h, const picture_caption& caption,
                         const std::vector<std::string>& names, double top) {
  constexpr double kName = kLeft + 30, kDelay = kLeft + 420, kErased = kLeft + 590,
                   kLost = kLeft + 760;
  print(out,
        "<g class=\"profile-table\" font-size=\"12\" fill=\"#333\">"
        "<text x=\"%.1f\" y=\"%.1f\" font-weight=\"bold\">profile</text>"
        "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\" font-weight=\"bold\">1 %% late at</text>"
        "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\" font-weight=\"bold\">frames erased there</text>"
        "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\" font-weight=\"bold\">lost in the network</text>\n",
        kName, top, kDelay, top, kErased, top, kLost, top);
  for (size_t i = 0; i < caption.profiles; ++i) {
    double y = top + kTableRow * double(i + 1);
    write_swatch(out, "table-swatch", i, kLeft, y - 4);
    print(out, "<text class=\"table-name\" x=\"%.1f\" y=\"%.1f\">", kName, y);
    write_svg_text(out, names[i].c_str());
    print(out, "</text>");
    if (h[i].processed_count == 0) {
      print(out, "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">no values</text>\n", kDelay, y);
      continue;
    }
    int32_t d = int32_t(chosen_delay(h[i], 1.0f, 0).delay);
    bool wrapped = caption.wrapped_lines && caption.wrapped_lines[i] != 0;
    print(out,
          "<text class=\"table-delay\" x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">%d ms</text>"
          "<text class=\"table-erased\" x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">%s %%</text>"
          "<text class=\"table-lost\" x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">%s %%%s</text>\n",
          kDelay, y, int(d), kErased, y, percent_text(erased_percent(h[i], d)).c_str(), kLost, y,
          percent_text(percentage(lost_count(h[i]), h[i].processed_count)).c_str(),
          wrapped ? " (wrapped)" : "");
  }
  print(out, "</g>\n");
}

// Where the delay axis stops short of a delay of the window, the picture
// says how far the delays go.
void write_axis_end_note(output& out, const delay_histogram* h, size_t n, const scales& s) {
  int32_t largest = -1;
  for (size_t i = 0; i < n; ++i) largest = std::max(largest, largest_delay(h[i]));
  if (largest <= s.delay_max) return;
  print(out,
        "<text class=\"axis-end-note\" data-delay=\"%d\" x=\"%.1f\" y=\"%.1f\" "
        "text-anchor=\"end\" font-size=\"11\" fill=\"#444\">delays go on to %s ms, past the "
        "axis</text>\n",
        int(largest), kRight, kBottom + 44, grouped(uint64_t(largest)).c_str());
}

}  // namespace

// R against the delay, 0 to 100 (a rating under 0 drawn at 0), each
// profile's in its colour, with its best delay marked and said.
void write_rating_panel(output& out, const scales& s, const picture_caption& caption) {
  size_t n = caption.profiles;
  auto y_of = [](double r) {
    double clipped = r < 0 ? 0 : r > 100 ? 100 : r;
    return kRatingBottom - (kRatingBottom - kRatingTop) * clipped / 100;
  };
  print(out, "<g font-size=\"12\" fill=\"#333\">\n");
  for (int r = 0; r <= 100; r += 20) {
    print(out,
          "<line x1=\"%.1f\" y1=\"%.2f\" x2=\"%.1f\" y2=\"%.2f\" stroke=\"#e4e4e4\"/>"
          "<text class=\"rating-tick\" x=\"%.1f\" y=\"%.2f\" text-anchor=\"end\">%d</text>\n",
          kLeft, y_of(r), kRight, y_of(r), kLeft - 8, y_of(r) + 4, r);
  }
  double step = nice_ceiling(s.delay_max / 10);
  if (s.delay_max / step < 5) step /= 2;
  for (double d = 0; d <= s.delay_max + 1e-9; d += step)
    print(out, "<text x=\"%.2f\" y=\"%.1f\" text-anchor=\"middle\">%g</text>\n", x_of(s, d),
          kRatingBottom + 19, d);
  print(out,
        "<rect class=\"rating-frame\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" "
        "fill=\"none\" stroke=\"#666\"/>\n",
        kLeft, kRatingTop, kRight - kLeft, kRatingBottom - kRatingTop);
  print(out,
        "<text transform=\"translate(%.1f %.1f) rotate(-90)\" text-anchor=\"middle\" "
        "font-size=\"14\">rating R</text>\n",
        kLeft - 56, (kRatingTop + kRatingBottom) / 2);
  print(out,
        "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\" font-size=\"14\">the call's "
        "rating at each jitter-buffer delay (ms), E-model, ",
        (kLeft + kRight) / 2, kRatingTop - 12);
  write_svg_text(out, caption.codec);
  print(out, "</text>\n</g>\n");
  for (size_t i = 0; i < n; ++i) {
    const rating_curve& c = caption.ratings[i];
    const char* colour = curve_colour(n > 1 ? i : 0);
    print(out,
          "<polyline class=\"rating-curve\" fill=\"none\" stroke=\"%s\" stroke-width=\"2\" "
          "points=\"",
          colour);
    for (int32_t d = 0; d <= s.delay_max && d < kDelayBins; ++d)
      print(out, "%.2f,%.2f ", x_of(s, d), y_of(c.r[d]));
    print(out, "\"/>\n");
  }
  // The best delays, each said in a row of its own from the panel's top.
  for (size_t i = 0; i < n; ++i) {
    const rating_curve& c = caption.ratings[i];
    const char* colour = curve_colour(n > 1 ? i : 0);
    double label_y = kRatingTop + 18 + 16 * double(i);
    if (!c.found) {
      print(out,
            "<text class=\"best-label\" x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\" "
            "font-size=\"12\" fill=\"%s\">no received packet: no best delay</text>\n",
            kRight - 6, label_y, colour);
      continue;
    }
    double x = x_of(s, c.best_delay);
    bool inside = c.best_delay <= s.delay_max;
    if (inside)
      print(out,
            "<line class=\"best-delay\" data-delay=\"%u\" data-r=\"%.3f\" data-mos=\"%.3f\" "
            "x1=\"%.2f\" y1=\"%.1f\" x2=\"%.2f\" y2=\"%.1f\" stroke=\"%s\" "
            "stroke-width=\"1.5\" stroke-dasharray=\"6 4\"/>\n",
            c.best_delay, c.best_r, c.best_mos, x, kRatingTop, x, kRatingBottom, colour);
    print(out,
          "<text class=\"best-label\" x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\" "
          "font-size=\"12\" fill=\"%s\" stroke=\"white\" stroke-width=\"3\" "
          "paint-order=\"stroke\">%u ms: R %.1f, MOS %.2f%s</text>\n",
          kRight - 6, label_y, colour, c.best_delay, c.best_r, c.best_mos,
          inside ? "" : " (past the axis)");
  }
}

void write_svg_picture(output& out, const delay_histogram* h, const picture_caption& caption) {
  size_t n = caption.profiles;
  bool several = n > 1;
  bool table = n > kMostLabelled;
  std::vector<std::vector<int32_t>> markers = chosen_markers(h, n);
  scales s = scales_for(h, n, caption, markers);
  // A legend's column holds a name of this many characters beside its
  // loss (" (1.37 % lost)", and ", wrapped" where it did), in 11 px text.
  size_t limit = 50;
  if (several && !table) {
    size_t columns = n <= 2 ? n : (n + 1) / 2;
    double room = ((kRight - kLeft) / double(columns) - 28 - 10) / (0.58 * 11);
    size_t loss = 14;
    for (size_t i = 0; i < n; ++i)
      if (caption.wrapped_lines && caption.wrapped_lines[i] != 0) loss = 24;
    limit = room > double(loss + 8) ? size_t(room) - loss : 8;
  }
  std::vector<std::string> names = profile_names(caption.profile_names, n, limit);
  double height = kHeight + (caption.ratings ? kRatingHeight : 0);
  double table_top = height;
  if (table) height += kTableRow * double(n + 1) + 16;
  write_title(out, h, caption, height);
  write_axes(out, s, !several);
  bool any_received = false;
  for (size_t i = 0; i < n; ++i) any_received |= largest_delay(h[i]) >= 0;
  if (!any_received) {
    print(out, "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\" font-size=\"16\">"
               "no received packet in the window</text>\n",
          (kLeft + kRight) / 2, (kTop + kBottom) / 2);
    print(out, "</svg>\n");
    return;
  }
  // The bars first, the curves over them, so that no bar hides a curve.
  if (!several) write_bars(out, h[0], s);
  std::vector<std::vector<point>> curves(n);
  for (size_t i = 0; i < n; ++i) {
    if (largest_delay(h[i]) < 0) continue;
    curves[i] = late_loss_curve(h[i], s);
    write_curve(out, curves[i], several ? curve_colour(i) : kCurveColours[0],
                several ? curve_dash(i) : "");
  }
  write_markers(out, h, s, markers, curves, !table);
  write_axis_end_note(out, h, n, s);
  if (table)
    write_profile_table(out, h, caption, names, table_top);
  else
    write_legend(out, h, caption, s, names);
  if (caption.ratings) write_rating_panel(out, s, caption);
  print(out, "</svg>\n");
}
