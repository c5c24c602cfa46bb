#include "picture/timeline_picture.h"

#include <math.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "picture/profile_names.h"
#include "picture/svg_text.h"
#include "profile/delay_histogram.h"

namespace {

// The picture and its panels, in pixels.
constexpr double kWidth = 960;
constexpr double kLeft = 90, kRight = kLeft + kTimelineColumns;
constexpr double kHeader = 112;       // title, two lines of subtitle, legend
constexpr double kPanelHeight = 300;  // heading, loss plot, delay plot, pattern strip
constexpr double kFooter = 52;        // time axis and its title
// Within a panel, from its top.
constexpr double kHeadingY = 14;
constexpr double kRateTop = 26, kRateHeight = 44;
constexpr double kPlotTop = 80, kPlotHeight = 170;
constexpr double kStripTop = kPlotTop + kPlotHeight + 8, kStripHeight = 14;
// A broken delay axis gives its lower part, up to the break, this share
// of the plot.
constexpr double kLowerShare = 0.7;
// The fewest values a column holds for its 99th percentile to be drawn:
// in fewer, it is the largest.
constexpr uint32_t kPercentileValues = 100;
// Names in a panel's heading, in characters.
constexpr size_t kNameLimit = 40;

constexpr const char* kMedianColour = "#08306b";
constexpr const char* kP99Colour = "#2171b5";
constexpr const char* kLargestColour = "#6a8caf";
constexpr const char* kLateColour = "#D55E00";
constexpr const char* kLostColour = "#000000";

// The delay at rank ceil(fraction x received) of a window's delays; -1
// when it received nothing.
int32_t delay_at(const delay_histogram& h, double fraction) {
  uint64_t received = 0;
  for (uint32_t d = 0; d < kDelayBins; ++d) received += h.bins[d];
  if (received == 0) return -1;
  uint64_t rank = uint64_t(ceil(fraction * double(received)));
  if (rank == 0) rank = 1;
  uint64_t seen = 0;
  for (uint32_t d = 0; d < kDelayBins; ++d)
    if ((seen += h.bins[d]) >= rank) return int32_t(d);
  return int32_t(kDelayBins - 1);
}

// The delay axis every panel shares.  Linear from 0 to `top`; or, where
// the largest delay is far above the body of the delays (the 99th
// percentile and the jitter-buffer delay), broken at `lower_top`: the
// lower part of the plot holds 0 to lower_top, readable, the upper part
// lower_top to top, so that spikes stay in the picture at their height.
struct delay_scale {
  double lower_top = 1, top = 1;
  double lower_step = 1, upper_step = 1;
  bool broken = false;

  // y of `delay` in a plot whose top is at `plot_top`.
  double y_of(double delay, double plot_top) const {
    double bottom = plot_top + kPlotHeight;
    if (delay > top) delay = top;
    if (!broken) return bottom - kPlotHeight * delay / top;
    if (delay <= lower_top) return bottom - kLowerShare * kPlotHeight * delay / lower_top;
    return bottom - kLowerShare * kPlotHeight -
           (1 - kLowerShare) * kPlotHeight * (delay - lower_top) / (top - lower_top);
  }
};

// A round end at or above `x` in steps of about a quarter of it.
double round_end(double x, double* step) {
  *step = nice_ceiling(x / 4);
  return *step * ceil(x / *step - 1e-9);
}

delay_scale scale_for(const timeline_panel* panels, size_t n) {
  double body = 0, largest = 0;
  for (size_t i = 0; i < n; ++i) {
    const timeline_summary& w = *panels[i].summary;
    if (w.length == 0) continue;
    body = fmax(body, double(w.deadline_ms));
    body = fmax(body, double(delay_at(w.histogram, 0.99)));
    largest = fmax(largest, double(largest_delay(w.histogram)));
  }
  delay_scale s;
  double lower_step;
  double lower_top = round_end(fmax(body * 1.2, 1), &lower_step);
  if (largest <= 2 * lower_top) {
    s.top = round_end(fmax(fmax(largest, body) * 1.08, 1), &s.lower_step);
    s.lower_top = s.top;
    s.upper_step = s.lower_step;
    return s;
  }
  s.broken = true;
  s.lower_top = lower_top;
  s.lower_step = lower_step;
  s.upper_step = nice_ceiling((largest - lower_top) / 2);
  s.top = s.upper_step * ceil(largest / s.upper_step - 1e-9);
  return s;
}

// A span of time in the units that suit it: "200 ms", "4 min 16 s".
std::string duration_text(double ms) {
  char text[64];
  if (ms < 1000) {
    snprintf(text, sizeof text, "%g ms", ms);
    return text;
  }
  if (ms < 60e3) {
    snprintf(text, sizeof text, "%g s", round(ms / 100) / 10);
    return text;
  }
  uint64_t s = uint64_t(llround(ms / 1000));
  if (s < 3600)
    snprintf(text, sizeof text, "%u min %u s", unsigned(s / 60), unsigned(s % 60));
  else if (s < 86400)
    snprintf(text, sizeof text, "%u h %u min", unsigned(s / 3600), unsigned(s % 3600 / 60));
  else
    snprintf(text, sizeof text, "%llu day%s %u h", (unsigned long long)(s / 86400),
             s / 86400 == 1 ? "" : "s", unsigned(s % 86400 / 3600));
  return text;
}

// A legend's entry: its swatch at `x`, then its text; returns where the
// next one goes.
double legend_line(output& out, double x, double y, const char* what, const char* colour,
                   double width, const char* dash, const char* text) {
  print(out,
        "<line class=\"legend-%s\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" "
        "stroke-width=\"%.1f\"%s/><text x=\"%.1f\" y=\"%.1f\">%s</text>",
        what, x, y - 4, x + 20, y - 4, colour, width, dash, x + 26, y, text);
  return x + 26 + text_width(text, 12) + 16;
}

double legend_box(output& out, double x, double y, const char* what, const char* colour,
                  const char* text) {
  print(out,
        "<rect class=\"legend-%s\" x=\"%.1f\" y=\"%.1f\" width=\"10\" height=\"10\" fill=\"%s\"/>"
        "<text x=\"%.1f\" y=\"%.1f\">%s</text>",
        what, x, y - 9, colour, x + 14, y, text);
  return x + 14 + text_width(text, 12) + 16;
}

void write_header(output& out, const timeline_panel* panels, size_t n,
                  const timeline_caption& caption, double height, bool ranges) {
  write_svg_start(out, kWidth, height);
  print(out, "<text x=\"%.1f\" y=\"30\" text-anchor=\"middle\" font-size=\"18\">", kWidth / 2);
  if (n > 1) {
    print(out, "Delays over time of %zu profiles</text>\n", n);
  } else {
    put(out, "Delays over time of ");
    write_svg_text(out, profile_names(&panels[0].name, 1, 60)[0].c_str());
    put(out, "</text>\n");
  }
  print(out,
        "<text x=\"%.1f\" y=\"52\" text-anchor=\"middle\" font-size=\"13\" fill=\"#444\">"
        "window%s: shift %d, length %s, a packet every %g ms; jitter-buffer delay ",
        kWidth / 2, n > 1 ? " of each" : "", int(caption.shift),
        grouped(uint64_t(caption.length > 0 ? caption.length : 0)).c_str(), caption.interval_ms);
  if (caption.target >= 0)
    print(out, "chosen for %g %% late loss</text>\n", caption.target);
  else
    print(out, "given</text>\n");
  // What a column stands for.
  uint32_t length = n > 0 ? panels[0].summary->length : 0;
  size_t columns = n > 0 ? panels[0].summary->columns.size() : 0;
  print(out,
        "<text class=\"column-span\" x=\"%.1f\" y=\"70\" text-anchor=\"middle\" font-size=\"13\" "
        "fill=\"#444\">",
        kWidth / 2);
  if (ranges) {
    uint32_t per_column = uint32_t(length / columns);
    print(out, "one column: %s packets, %s", grouped(per_column).c_str(),
          duration_text(per_column * caption.interval_ms).c_str());
  } else {
    print(out, "one column a packet");
  }
  print(out, "</text>\n");

  // The legend, in one row.
  double y = 96, x = kLeft;
  print(out, "<g font-size=\"12\" fill=\"#333\">");
  if (ranges) {
    x = legend_line(out, x, y, "median", kMedianColour, 1.6, "", "median delay");
    if (length / columns >= kPercentileValues)
      x = legend_line(out, x, y, "p99", kP99Colour, 1.2, "", "99th percentile");
    x = legend_line(out, x, y, "largest", kLargestColour, 1, "", "largest");
  } else {
    x = legend_line(out, x, y, "median", kMedianColour, 1.6, "", "delay");
  }
  x = legend_line(out, x, y, "deadline", kLateColour, 1.5, " stroke-dasharray=\"6 3\"",
                  "jitter-buffer delay");
  x = legend_box(out, x, y, "lost", kLostColour, "lost");
  legend_box(out, x, y, "late", kLateColour, "late");
  print(out, "</g>\n");
}

// The panel's heading: what the window holds and what the delay makes of it.
void write_heading(output& out, const timeline_summary& w, const std::string& name, double top,
                   uint32_t late) {
  uint32_t lost = lost_count(w.histogram);
  print(out, "<text class=\"panel-heading\" x=\"%.1f\" y=\"%.1f\" font-size=\"12\" fill=\"#222\">",
        kLeft, top + kHeadingY);
  write_svg_text(out, name.c_str());
  print(out, ": %s values", grouped(w.length).c_str());
  if (w.wrapped_lines != 0) print(out, " (the profile's %s, wrapped)", grouped(w.wrapped_lines).c_str());
  print(out, "; %s %% lost (%s), %s %% late at %u ms (%s)</text>\n",
        percent_text(percentage(lost, w.length)).c_str(), grouped(lost).c_str(),
        percent_text(percentage(late, w.length)).c_str(), w.deadline_ms, grouped(late).c_str());
}

// The plot's frame and its delay axis: round delays, and where the axis is
// broken, the break marked on both sides and said.
void write_delay_axis(output& out, const delay_scale& s, double top) {
  print(out, "<g font-size=\"11\" fill=\"#333\" text-anchor=\"end\">");
  auto tick = [&](double d) {
    double y = s.y_of(d, top);
    print(out,
          "<line x1=\"%.1f\" y1=\"%.2f\" x2=\"%.1f\" y2=\"%.2f\" stroke=\"#e4e4e4\"/>"
          "<text class=\"delay-tick\" data-ms=\"%g\" x=\"%.1f\" y=\"%.2f\">%g</text>",
          kLeft, y, kRight, y, d, kLeft - 6, y + 4, d);
  };
  for (double d = 0; d <= s.lower_top + 1e-9; d += s.lower_step) tick(d);
  if (s.broken) {
    // Above the break, the round delays that keep clear of its label.
    double clear = 14 * (s.top - s.lower_top) / ((1 - kLowerShare) * kPlotHeight);
    for (double d = s.upper_step * floor(s.lower_top / s.upper_step + 1); d <= s.top + 1e-9;
         d += s.upper_step)
      if (d - s.lower_top >= clear) tick(d);
  }
  print(out, "</g>\n");
  print(out,
        "<rect class=\"plot-frame\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" "
        "fill=\"none\" stroke=\"#666\"/>\n",
        kLeft, top, kRight - kLeft, kPlotHeight);
  if (s.broken) {
    double y = s.y_of(s.lower_top, top);
    for (double x : {kLeft, kRight})
      print(out,
            "<path class=\"delay-axis-break\" d=\"M%.1f %.2f l8 -4 M%.1f %.2f l8 -4\" "
            "stroke=\"#333\" stroke-width=\"1.2\"/>\n",
            x - 4, y + 1, x - 4, y + 5);
    print(out,
          "<text class=\"delay-axis-note\" data-ms=\"%g\" x=\"%.1f\" y=\"%.1f\" font-size=\"10\" "
          "fill=\"#444\"><tspan x=\"%.1f\">axis broken</tspan><tspan x=\"%.1f\" dy=\"12\">at "
          "%g ms</tspan></text>\n",
          s.lower_top, kRight + 8, top + 10, kRight + 8, kRight + 8, s.lower_top);
  }
  print(out,
        "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\" font-size=\"12\" "
        "transform=\"rotate(-90 %.1f %.1f)\">delay (ms)</text>\n",
        kLeft - 52, top + kPlotHeight / 2, kLeft - 52, top + kPlotHeight / 2);
}

// A line through one number of each column (each packet's delay when a
// column is a packet), broken where a column received nothing.
void write_trace(output& out, const timeline_summary& w, const delay_scale& s, double top,
                 const char* what, const char* colour, double width,
                 int32_t column_summary::*delay) {
  const size_t columns = w.columns.size();
  double x_scale = (kRight - kLeft) / double(w.length);
  std::vector<size_t> run;
  auto end_run = [&] {
    if (run.empty()) return;
    print(out,
          "<polyline class=\"%s\" fill=\"none\" stroke=\"%s\" stroke-width=\"%.1f\" "
          "stroke-linejoin=\"round\" points=\"",
          what, colour, width);
    auto point = [&](double x, double y) {
      put_fixed(out, x, 2);
      put(out, ',');
      put_fixed(out, y, 2);
      put(out, ' ');
    };
    for (size_t c : run) {
      double x0 = kLeft + x_scale * w.first_of(uint32_t(c)),
             x1 = kLeft + x_scale * w.first_of(uint32_t(c + 1));
      point((x0 + x1) / 2, s.y_of(w.columns[c].*delay, top));
    }
    if (run.size() == 1) {  // a lone point still shows
      size_t c = run[0];
      point(kLeft + x_scale * w.first_of(uint32_t(c + 1)), s.y_of(w.columns[c].*delay, top));
    }
    print(out, "\"/>\n");
    run.clear();
  };
  for (size_t c = 0; c < columns; ++c) {
    if (w.columns[c].values == w.columns[c].lost)
      end_run();
    else
      run.push_back(c);
  }
  end_run();
}

// A column's mark: at least a pixel and a half wide, so that one packet in
// a wide window shows.
void write_mark(output& out, const char* what, const char* colour, double x0, double x1,
                double y0, double y1, uint32_t packets) {
  double width = x1 - x0;
  if (width < 1.5) {
    x0 -= (1.5 - width) / 2;
    width = 1.5;
  }
  // Written piece by piece: a picture holds thousands of them.
  put(out, "<rect class=\"");
  put(out, what);
  put(out, "\" data-packets=\"");
  put_decimal(out, packets);
  put(out, "\" x=\"");
  put_fixed(out, x0, 2);
  put(out, "\" y=\"");
  put_fixed(out, y0, 2);
  put(out, "\" width=\"");
  put_fixed(out, width, 2);
  put(out, "\" height=\"");
  put_fixed(out, y1 - y0, 2);
  put(out, "\" fill=\"");
  put(out, colour);
  put(out, "\"/>\n");
}

// The share of each column lost and late, stacked, on an axis of its own
// in percent: a pixel at least for a column that lost anything.
void write_loss_rates(output& out, const timeline_summary& w, double top) {
  double most = 0;
  for (const column_summary& c : w.columns)
    most = fmax(most, 100.0 * (c.lost + c.late) / double(c.values));
  double step = nice_ceiling(fmax(most, 1) / 2);
  double axis_top = step * ceil(fmax(most, 1) / step - 1e-9);
  double bottom = top + kRateHeight;
  print(out,
        "<rect class=\"rate-frame\" data-percent=\"%g\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" "
        "height=\"%.1f\" fill=\"#f7f7f7\" stroke=\"#666\"/>\n"
        "<g font-size=\"10\" fill=\"#333\" text-anchor=\"end\">"
        "<text class=\"rate-tick\" data-percent=\"0\" x=\"%.1f\" y=\"%.1f\">0</text>"
        "<text class=\"rate-tick\" data-percent=\"%g\" x=\"%.1f\" y=\"%.1f\">%g %%</text></g>\n"
        "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\" font-size=\"10\" "
        "transform=\"rotate(-90 %.1f %.1f)\">loss (%%)</text>\n",
        axis_top, kLeft, top, kRight - kLeft, kRateHeight, kLeft - 6, bottom, axis_top, kLeft - 6,
        top + 9, axis_top, kLeft - 52, top + kRateHeight / 2, kLeft - 52, top + kRateHeight / 2);
  double x_scale = (kRight - kLeft) / double(w.length);
  for (size_t c = 0; c < w.columns.size(); ++c) {
    const column_summary& column = w.columns[c];
    if (column.lost + column.late == 0) continue;
    double x0 = kLeft + x_scale * w.first_of(uint32_t(c)),
           x1 = kLeft + x_scale * w.first_of(uint32_t(c + 1));
    double y = bottom;
    for (int kind = 0; kind < 2; ++kind) {
      uint32_t packets = kind == 0 ? column.lost : column.late;
      if (packets == 0) continue;
      double height = kRateHeight * 100.0 * packets / double(column.values) / axis_top;
      double next = fmax(y - fmax(height, 1), top);
      write_mark(out, kind == 0 ? "lost" : "late", kind == 0 ? kLostColour : kLateColour, x0, x1,
                 next, y, packets);
      y = next;
    }
  }
}

// The error pattern under the plot: a mark for each column with frames in
// error, split by cause, the lost ones under the late ones in proportion.
void write_pattern_strip(output& out, const timeline_summary& w, double top) {
  print(out,
        "<rect class=\"pattern-strip\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" "
        "fill=\"#f4f4f4\"/>\n"
        "<text x=\"%.1f\" y=\"%.1f\" font-size=\"11\" fill=\"#333\" text-anchor=\"end\">"
        "pattern</text>\n",
        kLeft, top, kRight - kLeft, kStripHeight, kLeft - 6, top + 10);
  double x_scale = (kRight - kLeft) / double(w.length);
  for (size_t c = 0; c < w.columns.size(); ++c) {
    const column_summary& column = w.columns[c];
    uint32_t bad = column.lost + column.late;
    if (bad == 0) continue;
    double x0 = kLeft + x_scale * w.first_of(uint32_t(c)),
           x1 = kLeft + x_scale * w.first_of(uint32_t(c + 1));
    double split = top + kStripHeight * double(column.late) / double(bad);
    if (column.late != 0)
      write_mark(out, "pattern-late", kLateColour, x0, x1, top, split, column.late);
    if (column.lost != 0)
      write_mark(out, "pattern-lost", kLostColour, x0, x1, split, top + kStripHeight, column.lost);
  }
}

void write_panel(output& out, const timeline_panel& p, const std::string& name,
                 const delay_scale& s, double top) {
  const timeline_summary& w = *p.summary;
  if (w.length == 0) {
    print(out, "<text class=\"panel-heading\" x=\"%.1f\" y=\"%.1f\" font-size=\"12\" fill=\"#222\">",
          kLeft, top + kHeadingY);
    write_svg_text(out, name.c_str());
    print(out, ": no values</text>\n");
    return;
  }
  uint32_t late = late_count(w.histogram, w.deadline_ms);
  write_heading(out, w, name, top, late);
  write_loss_rates(out, w, top + kRateTop);
  double plot_top = top + kPlotTop;
  write_delay_axis(out, s, plot_top);
  if (w.length > w.columns.size())
    write_trace(out, w, s, plot_top, "delay-max", kLargestColour, 1, &column_summary::largest);
  if (w.length / w.columns.size() >= kPercentileValues)
    write_trace(out, w, s, plot_top, "delay-p99", kP99Colour, 1.2, &column_summary::p99);
  write_trace(out, w, s, plot_top, "delay-trace", kMedianColour, 1.6, &column_summary::median);
  write_pattern_strip(out, w, top + kStripTop);

  // The jitter-buffer delay, over everything, and what it gives beside it,
  // clear of the plot.
  double line_y = s.y_of(w.deadline_ms, plot_top);
  print(out,
        "<line class=\"deadline\" data-delay=\"%u\" x1=\"%.1f\" y1=\"%.2f\" x2=\"%.1f\" "
        "y2=\"%.2f\" stroke=\"%s\" stroke-width=\"1.5\" stroke-dasharray=\"6 3\"/>\n",
        w.deadline_ms, kLeft, line_y, kRight, line_y, kLateColour);
  // Its two lines about the line's height, within the plot's.
  double label_y = fmin(fmax(line_y - 2, plot_top + 8), plot_top + kPlotHeight - 12);
  print(out,
        "<text class=\"deadline-label\" x=\"%.1f\" y=\"%.2f\" font-size=\"11\" fill=\"%s\">"
        "<tspan x=\"%.1f\">%u ms:</tspan><tspan x=\"%.1f\" dy=\"12\">%s %% late</tspan></text>\n",
        kRight + 8, label_y, kLateColour, kRight + 8, w.deadline_ms, kRight + 8,
        percent_text(percentage(late, w.length)).c_str());
}

// A round step of the time axis and the unit its ticks are said in.
struct time_step {
  double ms;
  const char* unit;
  double unit_ms;
};

// The smallest round step that cuts `span_ms` into at most eight: 1, 2 or
// 5 ms, s, a power of ten of them, then 15 and 30 s, minutes likewise,
// then hours of 1, 2, 3, 6 and 12, and days.
time_step step_for(double span_ms) {
  if (span_ms <= 8 * 500) {
    // 1, 2 or 5 times a power of ten of ms, below 1 ms too.
    double want = span_ms / 8, power = pow(10, floor(log10(want)));
    double ms = power >= want ? power : 2 * power >= want ? 2 * power
                : 5 * power >= want ? 5 * power : 10 * power;
    return {ms, "ms", 1};
  }
  static const time_step kSteps[] = {
      {1e3, "s", 1e3},       {2e3, "s", 1e3},       {5e3, "s", 1e3},
      {10e3, "s", 1e3},      {15e3, "s", 1e3},      {30e3, "s", 1e3},
      {60e3, "min", 60e3},   {120e3, "min", 60e3},  {300e3, "min", 60e3},
      {600e3, "min", 60e3},  {900e3, "min", 60e3},  {1800e3, "min", 60e3},
      {3600e3, "h", 3600e3}, {7200e3, "h", 3600e3}, {10800e3, "h", 3600e3},
      {21600e3, "h", 3600e3}, {43200e3, "h", 3600e3}};
  for (const time_step& t : kSteps)
    if (t.ms * 8 >= span_ms) return t;
  double days = nice_ceiling(span_ms / 8 / 86400e3);
  return {days * 86400e3, "days", 86400e3};
}

// The shared time axis under the last panel, from the window's start, with
// round ticks in the unit that suits its span.
void write_time_axis(output& out, uint32_t length, double interval_ms, double bottom) {
  double span_ms = double(length) * interval_ms;
  time_step step = step_for(span_ms);
  print(out, "<g font-size=\"11\" fill=\"#333\" text-anchor=\"middle\">");
  for (double t = 0; t <= span_ms * (1 + 1e-12) && span_ms > 0; t += step.ms) {
    double x = kLeft + (kRight - kLeft) * t / span_ms;
    print(out,
          "<line x1=\"%.2f\" y1=\"%.1f\" x2=\"%.2f\" y2=\"%.1f\" stroke=\"#333\"/>"
          "<text class=\"time-tick\" data-ms=\"%.10g\" x=\"%.2f\" y=\"%.1f\">%g</text>",
          x, bottom, x, bottom + 5, t, x, bottom + 18, t / step.unit_ms);
  }
  print(out, "</g>\n");
  print(out,
        "<text class=\"time-axis-title\" x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\" "
        "font-size=\"13\">time from the window's start (%s)</text>\n",
        (kLeft + kRight) / 2, bottom + 40, step.unit);
}

}  // namespace

void write_timeline_picture(output& out, const timeline_panel* panels, size_t n,
                            const timeline_caption& caption) {
  double height = kHeader + kPanelHeight * double(n) + kFooter;
  bool ranges = n > 0 && panels[0].summary->length > panels[0].summary->columns.size();
  write_header(out, panels, n, caption, height, ranges);
  std::vector<const char*> paths;
  for (size_t i = 0; i < n; ++i) paths.push_back(panels[i].name);
  std::vector<std::string> names = profile_names(paths.data(), n, kNameLimit);
  delay_scale scale = scale_for(panels, n);
  for (size_t i = 0; i < n; ++i)
    write_panel(out, panels[i], names[i], scale, kHeader + kPanelHeight * double(i));
  uint32_t length = n > 0 ? panels[0].summary->length : 0;
  write_time_axis(out, length, caption.interval_ms,
                  kHeader + kPanelHeight * (double(n) - 1) + kStripTop + kStripHeight + 4);
  print(out, "</svg>\n");
}
