#include "picture/timeline_picture.h"

#include <math.h>
#include <stdio.h>

#include <vector>

#include "profile/delay_histogram.h"
#include "picture/svg_text.h"

namespace {

// The picture and its panels, in pixels.
constexpr double kWidth = 960;
constexpr double kLeft = 90, kRight = kLeft + kTimelineColumns;
constexpr double kHeader = 92;        // title, subtitle, legend
constexpr double kPanelHeight = 272;  // heading, lost band, plot, pattern strip
constexpr double kFooter = 52;        // time axis and its title
// Within a panel, from its top.
constexpr double kHeadingY = 14, kLostTop = 24, kLostHeight = 12;
constexpr double kPlotTop = 44, kPlotHeight = 180;
constexpr double kStripTop = kPlotTop + kPlotHeight + 10, kStripHeight = 12;

constexpr const char* kTraceColour = "#0072B2";
constexpr const char* kLateColour = "#D55E00";
constexpr const char* kLostColour = "#000000";
constexpr const char* kPatternColour = "#333333";

// How dark a mark of `part` of a column's `whole` packets is, against the
// largest share `most` of the panel's marks of its kind: visible however
// few, darkest where the share is largest, so that bursts stand out in a
// long window too.
double shade(uint32_t part, uint32_t whole, double most) {
  double share = double(part) / double(whole ? whole : 1);
  return 0.2 + 0.8 * (most > 0 ? share / most : 1);
}

struct panel_scale {
  double top;          // y of the plot's top
  double delay_max;    // ms at the plot's top
  uint32_t length;     // values in the window

  double y_of(double delay) const {
    return top + kPlotHeight - kPlotHeight * delay / delay_max;
  }
  double x_of(uint64_t place) const {
    return kLeft + (kRight - kLeft) * double(place) / double(length ? length : 1);
  }
};

void write_header(output& out, const timeline_panel* panels, size_t n,
                  const timeline_caption& caption, double height) {
  write_svg_start(out, kWidth, height);
  print(out, "<text x=\"%.1f\" y=\"30\" text-anchor=\"middle\" font-size=\"18\">", kWidth / 2);
  if (n > 1) {
    print(out, "Delays over time of %zu profiles</text>\n", n);
  } else {
    put(out, "Delays over time of ");
    write_svg_text(out, panels[0].name);
    put(out, "</text>\n");
  }
  print(out,
        "<text x=\"%.1f\" y=\"52\" text-anchor=\"middle\" font-size=\"13\" fill=\"#444\">"
        "window%s: shift %d, length %d, a packet every %g ms; jitter-buffer delay ",
        kWidth / 2, n > 1 ? " of each" : "", int(caption.shift), int(caption.length),
        caption.interval_ms);
  if (caption.target >= 0)
    print(out, "chosen for %g %% late loss</text>\n", caption.target);
  else
    print(out, "given</text>\n");
  // The legend, in one row.
  double y = 74;
  print(out, "<g font-size=\"12\" fill=\"#333\">");
  print(out,
        "<rect x=\"%.1f\" y=\"%.1f\" width=\"18\" height=\"10\" fill=\"%s\" fill-opacity=\"0.25\"/>"
        "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" stroke-width=\"1.5\"/>"
        "<text x=\"%.1f\" y=\"%.1f\">delay (median, and the range of each column)</text>",
        kLeft, y - 9, kTraceColour, kLeft, y - 4, kLeft + 18, y - 4, kTraceColour, kLeft + 24,
        y);
  print(out,
        "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" stroke-width=\"1.5\" "
        "stroke-dasharray=\"6 3\"/><text x=\"%.1f\" y=\"%.1f\">jitter-buffer delay</text>",
        kLeft + 330, y - 4, kLeft + 352, y - 4, kLateColour, kLeft + 358, y);
  print(out,
        "<rect x=\"%.1f\" y=\"%.1f\" width=\"10\" height=\"10\" fill=\"%s\"/>"
        "<text x=\"%.1f\" y=\"%.1f\">late</text>",
        kLeft + 490, y - 9, kLateColour, kLeft + 504, y);
  print(out,
        "<rect x=\"%.1f\" y=\"%.1f\" width=\"10\" height=\"10\" fill=\"%s\"/>"
        "<text x=\"%.1f\" y=\"%.1f\">lost</text>",
        kLeft + 550, y - 9, kLostColour, kLeft + 564, y);
  print(out,
        "<rect x=\"%.1f\" y=\"%.1f\" width=\"10\" height=\"10\" fill=\"%s\"/>"
        "<text x=\"%.1f\" y=\"%.1f\">error pattern (lost or late)</text>",
        kLeft + 610, y - 9, kPatternColour, kLeft + 624, y);
  print(out, "</g>\n");
}

// The panel's heading: what the window holds and what the delay makes of it.
void write_heading(output& out, const timeline_panel& p, double top, uint32_t late) {
  const timeline_summary& w = *p.summary;
  uint32_t lost = lost_count(w.histogram);
  print(out, "<text x=\"%.1f\" y=\"%.1f\" font-size=\"12\" fill=\"#222\">", kLeft,
        top + kHeadingY);
  write_svg_text(out, p.name);
  if (w.wrapped_lines != 0)
    print(out, ": %u values: the profile's %u, wrapped;", w.length, w.wrapped_lines);
  else
    print(out, ": %u values;", w.length);
  print(out, " %u lost (%.3f%%), %u late at %u ms (%.3f%%)</text>\n", lost,
        percentage(lost, w.length), late, w.deadline_ms, percentage(late, w.length));
}

// The delay axis of a panel: a few round delays, and the plot's frame.
void write_delay_axis(output& out, const panel_scale& s) {
  double step = nice_ceiling(s.delay_max / 4);
  print(out, "<g font-size=\"11\" fill=\"#333\" text-anchor=\"end\">");
  for (double d = 0; d <= s.delay_max + 1e-9; d += step) {
    double y = s.y_of(d);
    print(out,
          "<line x1=\"%.1f\" y1=\"%.2f\" x2=\"%.1f\" y2=\"%.2f\" stroke=\"#e4e4e4\"/>"
          "<text x=\"%.1f\" y=\"%.2f\">%g</text>",
          kLeft, y, kRight, y, kLeft - 6, y + 4, d);
  }
  print(out, "</g>\n");
  print(out,
        "<rect class=\"plot-frame\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" "
        "fill=\"none\" stroke=\"#666\"/>\n",
        kLeft, s.top, kRight - kLeft, kPlotHeight);
  print(out,
        "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\" font-size=\"12\" "
        "transform=\"rotate(-90 %.1f %.1f)\">delay (ms)</text>\n",
        kLeft - 52, s.top + kPlotHeight / 2, kLeft - 52, s.top + kPlotHeight / 2);
}

// The delays: a line through each column's median (each packet's delay
// when a column is a packet), broken where a column received nothing, and
// the band of each column's range under it.
void write_trace(output& out, const timeline_summary& w, const panel_scale& s) {
  const size_t columns = w.columns.size();
  bool ranges = w.length > columns;
  std::vector<size_t> run;
  auto end_run = [&] {
    if (run.empty()) return;
    if (ranges) {
      print(out, "<polygon class=\"delay-band\" fill=\"%s\" fill-opacity=\"0.25\" points=\"",
            kTraceColour);
      for (size_t c : run)
        print(out, "%.2f,%.2f ", s.x_of(w.first_of(uint32_t(c))), s.y_of(w.columns[c].largest));
      for (size_t k = run.size(); k-- > 0;) {
        size_t c = run[k];
        print(out, "%.2f,%.2f ", s.x_of(w.first_of(uint32_t(c + 1))),
              s.y_of(w.columns[c].smallest));
      }
      print(out, "\"/>\n");
    }
    print(out,
          "<polyline class=\"delay-trace\" fill=\"none\" stroke=\"%s\" stroke-width=\"1.2\" "
          "stroke-linejoin=\"round\" points=\"",
          kTraceColour);
    for (size_t c : run) {
      double x0 = s.x_of(w.first_of(uint32_t(c))), x1 = s.x_of(w.first_of(uint32_t(c + 1)));
      print(out, "%.2f,%.2f ", (x0 + x1) / 2, s.y_of(w.columns[c].median));
    }
    if (run.size() == 1) {  // a lone point still shows
      size_t c = run[0];
      print(out, "%.2f,%.2f ", s.x_of(w.first_of(uint32_t(c + 1))), s.y_of(w.columns[c].median));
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
                double y0, double y1, uint32_t packets, uint32_t values, double most) {
  double width = x1 - x0;
  if (width < 1.5) {
    x0 -= (1.5 - width) / 2;
    width = 1.5;
  }
  print(out,
        "<rect class=\"%s\" data-packets=\"%u\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" "
        "height=\"%.2f\" fill=\"%s\" fill-opacity=\"%.2f\"/>\n",
        what, packets, x0, y0, width, y1 - y0, colour, shade(packets, values, most));
}

void write_panel(output& out, const timeline_panel& p, double top) {
  const timeline_summary& w = *p.summary;
  if (w.length == 0) {
    print(out, "<text x=\"%.1f\" y=\"%.1f\" font-size=\"12\" fill=\"#222\">", kLeft,
          top + kHeadingY);
    write_svg_text(out, p.name);
    print(out, ": no values</text>\n");
    return;
  }
  uint32_t late = late_count(w.histogram, w.deadline_ms);
  write_heading(out, p, top, late);
  int32_t largest = largest_delay(w.histogram);
  double highest = largest > int32_t(w.deadline_ms) ? largest : double(w.deadline_ms);
  panel_scale s{top + kPlotTop, 0, w.length};
  double step = nice_ceiling(highest * 1.08 / 4);
  s.delay_max = step * ceil(highest * 1.08 / step);
  if (s.delay_max <= 0) s.delay_max = 1;
  write_delay_axis(out, s);

  // The bands of the lost packets and of the pattern, and their names.
  double lost_top = top + kLostTop, strip_top = top + kStripTop;
  print(out,
        "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#f4f4f4\"/>"
        "<rect class=\"pattern-strip\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" "
        "fill=\"#f4f4f4\"/>\n"
        "<g font-size=\"11\" fill=\"#333\" text-anchor=\"end\"><text x=\"%.1f\" y=\"%.1f\">"
        "lost</text><text x=\"%.1f\" y=\"%.1f\">pattern</text></g>\n",
        kLeft, lost_top, kRight - kLeft, kLostHeight, kLeft, strip_top, kRight - kLeft,
        kStripHeight, kLeft - 6, lost_top + 10, kLeft - 6, strip_top + 10);

  // Late packets rise from the line to the column's largest delay, under
  // the trace.
  const size_t columns = w.columns.size();
  double most_lost = 0, most_late = 0, most_bad = 0;
  for (size_t c = 0; c < columns; ++c) {
    const column_summary& column = w.columns[c];
    double values = column.values;
    most_lost = fmax(most_lost, column.lost / values);
    most_late = fmax(most_late, column.late / values);
    most_bad = fmax(most_bad, (column.lost + column.late) / values);
  }
  double line_y = s.y_of(w.deadline_ms);
  for (size_t c = 0; c < columns; ++c) {
    const column_summary& column = w.columns[c];
    uint32_t bad = column.lost + column.late;
    if (bad == 0) continue;
    double x0 = s.x_of(w.first_of(uint32_t(c))), x1 = s.x_of(w.first_of(uint32_t(c + 1)));
    if (column.late != 0)
      write_mark(out, "late", kLateColour, x0, x1, s.y_of(column.largest), line_y, column.late,
                 column.values, most_late);
    if (column.lost != 0)
      write_mark(out, "lost", kLostColour, x0, x1, lost_top, lost_top + kLostHeight, column.lost,
                 column.values, most_lost);
    write_mark(out, "pattern-error", kPatternColour, x0, x1, strip_top, strip_top + kStripHeight,
               bad, column.values, most_bad);
  }
  write_trace(out, w, s);

  // The jitter-buffer delay, over everything, with what it gives.
  print(out,
        "<line class=\"deadline\" data-delay=\"%u\" x1=\"%.1f\" y1=\"%.2f\" x2=\"%.1f\" "
        "y2=\"%.2f\" stroke=\"%s\" stroke-width=\"1.5\" stroke-dasharray=\"6 3\"/>\n",
        w.deadline_ms, kLeft, line_y, kRight, line_y, kLateColour);
  print(out,
        "<text class=\"deadline-label\" x=\"%.1f\" y=\"%.2f\" text-anchor=\"end\" "
        "font-size=\"12\" fill=\"%s\" stroke=\"white\" stroke-width=\"3\" "
        "paint-order=\"stroke\">%u ms: %.1f %% late</text>\n",
        kRight - 4, line_y - 5, kLateColour, w.deadline_ms, percentage(late, w.length));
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
  write_header(out, panels, n, caption, height);
  for (size_t i = 0; i < n; ++i) write_panel(out, panels[i], kHeader + kPanelHeight * double(i));
  uint32_t length = n > 0 ? panels[0].summary->length : 0;
  write_time_axis(out, length, caption.interval_ms,
                  kHeader + kPanelHeight * double(n) - kPanelHeight + kStripTop + kStripHeight + 4);
  print(out, "</svg>\n");
}
