// jbmpattern-stats --timeline as a reader and a script see it: the marks
// add up to the window's lost and late packets (per packet, per column,
// wrapped, shifted, from a pipe, several profiles stacked), the line sits
// at the delay jbmpattern chooses or at -d, a packet exactly at the line
// is in time; the lines read back as the columns' median, 99th percentile
// and largest delay through the axis drawn, broken only for spikes and the
// same for every panel; the loss shares stand on their own axis; labels
// keep clear of the plot; and the picture renders.

#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "support/svg_render.h"
#include "support/test_files.h"
#include "support/window_model.h"

namespace {

std::string attribute(const std::string& element, const std::string& name) {
  size_t at = element.find(" " + name + "=\"");
  if (at == std::string::npos) return "";
  at += name.size() + 3;
  return element.substr(at, element.find('"', at) - at);
}

double number(const std::string& element, const std::string& name) {
  return atof(attribute(element, name).c_str());
}

// The elements of a timeline, panel by panel (a panel starts at its
// heading), and the text that follows each.
struct timeline_marks {
  struct element {
    std::string tag, text;
  };
  struct panel {
    uint32_t deadline = 0;
    uint64_t lost = 0, late = 0, pattern_lost = 0, pattern_late = 0;
    size_t lost_marks = 0, late_marks = 0;
    std::map<std::string, std::vector<element>> of;  // by class
  };
  std::vector<panel> panels;
};

timeline_marks marks_of(const std::string& svg) {
  timeline_marks m;
  for (size_t at = svg.find('<'); at != std::string::npos; at = svg.find('<', at + 1)) {
    size_t end = svg.find('>', at);
    std::string tag = svg.substr(at, end - at + 1);
    std::string what = attribute(tag, "class");
    if (what.empty()) continue;
    if (what == "panel-heading") m.panels.emplace_back();
    if (m.panels.empty()) continue;
    timeline_marks::panel& p = m.panels.back();
    std::string text = svg.substr(end + 1, svg.find('<', end) - end - 1);
    p.of[what].push_back({tag, text});
    uint64_t packets = strtoull(attribute(tag, "data-packets").c_str(), nullptr, 10);
    if (what == "lost") {
      p.lost += packets;
      ++p.lost_marks;
    } else if (what == "late") {
      p.late += packets;
      ++p.late_marks;
    } else if (what == "pattern-lost") {
      p.pattern_lost += packets;
    } else if (what == "pattern-late") {
      p.pattern_late += packets;
    } else if (what == "deadline") {
      p.deadline = uint32_t(atoi(attribute(tag, "data-delay").c_str()));
    }
  }
  return m;
}

// The ms at height `y` of a panel's delay axis, read through its ticks
// (piecewise linear: each part of a broken axis is linear, and the break
// is a tick).
double delay_at(const timeline_marks::panel& p, double y) {
  std::vector<std::pair<double, double>> ticks;  // y, ms
  for (const auto& t : p.of.at("delay-tick")) ticks.push_back({number(t.tag, "y") - 4, number(t.tag, "data-ms")});
  std::sort(ticks.begin(), ticks.end());
  for (size_t i = 1; i < ticks.size(); ++i) {
    if (y <= ticks[i].first + 1e-6) {
      const auto &a = ticks[i - 1], &b = ticks[i];
      return a.second + (b.second - a.second) * (y - a.first) / (b.first - a.first);
    }
  }
  return ticks.back().second;
}

// The points of a polyline.
std::vector<std::pair<double, double>> points_of(const std::string& polyline) {
  std::vector<std::pair<double, double>> points;
  std::string all = attribute(polyline, "points");
  for (size_t at = 0; at < all.size();) {
    size_t space = all.find(' ', at);
    std::string point = all.substr(at, space - at);
    if (!point.empty()) {
      size_t comma = point.find(',');
      points.push_back({atof(point.substr(0, comma).c_str()), atof(point.substr(comma + 1).c_str())});
    }
    if (space == std::string::npos) break;
    at = space + 1;
  }
  return points;
}

struct window_counts {
  uint64_t lost = 0, late = 0;
};

window_counts count_window(const std::string& content, int32_t shift, int32_t length,
                           uint32_t deadline) {
  model_window w = model_window_values(content, shift, length);
  EXPECT_EQ(w.status, 0) << w.err;
  window_counts c;
  for (int32_t v : w.values) {
    if (v == -1)
      ++c.lost;
    else if (uint32_t(v) > deadline)
      ++c.late;
  }
  return c;
}

uint32_t selected_delay(const std::string& profile, const std::vector<std::string>& window) {
  std::vector<std::string> args{"-i", profile, "-l", "1"};
  args.insert(args.end(), window.begin(), window.end());
  run_output got = run_program(JBMPATTERN_BINARY, args);
  EXPECT_EQ(got.out.compare(0, 9, "selected "), 0) << got.out;
  return uint32_t(atoi(got.out.c_str() + 9));
}

std::string sample() { return read_file(SOURCE_DIR "/examples/profile.txt"); }

// The one panel of the timeline of `content` drawn with `options`.
timeline_marks::panel one_panel(const temp_dir& dir, const std::string& content,
                                const std::vector<std::string>& options) {
  write_file(dir.file("prof.txt"), content);
  std::vector<std::string> args{"-i", dir.file("prof.txt"), "--timeline", dir.file("t.svg")};
  args.insert(args.end(), options.begin(), options.end());
  run_output got = run_program(STATS_BINARY, args);
  EXPECT_EQ(got.status, 0) << got.err;
  timeline_marks m = marks_of(read_file(dir.file("t.svg")));
  EXPECT_EQ(m.panels.size(), 1u);
  return m.panels.empty() ? timeline_marks::panel{} : m.panels[0];
}

// Each window, drawn with the line jbmpattern -l 1 chooses for it: the
// loss plot's marks and the pattern's add up to its lost and late packets,
// and each column's pattern mark is split between them in proportion.
TEST(TimelinePicture, MarksAddUpToTheWindow) {
  struct window_case {
    const char* name;
    int32_t shift, length;
    size_t columns_at_most;
  } const kWindows[] = {
      {"per column", 0, 7500, 780},
      {"per packet", 0, 500, 500},
      {"shifted", 1234, 7500, 780},
      {"wrapped", 0, 20000, 780},
      {"shifted and wrapped", 7000, 1000, 780},
  };
  temp_dir dir;
  std::string content = sample();
  write_file(dir.file("prof.txt"), content);
  for (const window_case& w : kWindows) {
    SCOPED_TRACE(w.name);
    std::vector<std::string> window{"-s", std::to_string(w.shift), "-L",
                                    std::to_string(w.length)};
    std::vector<std::string> args{"-i", dir.file("prof.txt"), "--timeline", dir.file("t.svg")};
    args.insert(args.end(), window.begin(), window.end());
    run_output got = run_program(STATS_BINARY, args);
    ASSERT_EQ(got.status, 0) << got.err;
    std::string svg = read_file(dir.file("t.svg"));
    timeline_marks m = marks_of(svg);
    ASSERT_EQ(m.panels.size(), 1u);
    const timeline_marks::panel& p = m.panels[0];
    uint32_t deadline = selected_delay(dir.file("prof.txt"), window);
    window_counts want = count_window(content, w.shift, w.length, deadline);
    EXPECT_EQ(p.deadline, deadline);
    EXPECT_EQ(p.lost, want.lost);
    EXPECT_EQ(p.late, want.late);
    EXPECT_EQ(p.pattern_lost, want.lost);
    EXPECT_EQ(p.pattern_late, want.late);
    EXPECT_LE(p.lost_marks, w.columns_at_most);
    EXPECT_EQ(p.of.count("delay-trace"), 1u);
    if (w.length <= 780) {
      EXPECT_EQ(p.lost_marks, want.lost);  // one a packet
    }
    // Where a column has both, the late part over the lost part, meeting.
    const std::vector<timeline_marks::element>& strip = p.of.at("pattern-strip");
    double strip_top = number(strip[0].tag, "y"), strip_height = number(strip[0].tag, "height");
    std::map<double, double> late_bottom, late_height, late_packets;
    for (const auto& mark : p.of.at("pattern-late")) {
      EXPECT_NEAR(number(mark.tag, "y"), strip_top, 0.01) << mark.tag;
      double x = number(mark.tag, "x");
      late_bottom[x] = number(mark.tag, "y") + number(mark.tag, "height");
      late_height[x] = number(mark.tag, "height");
      late_packets[x] = number(mark.tag, "data-packets");
    }
    size_t both = 0;
    for (const auto& mark : p.of.at("pattern-lost")) {
      EXPECT_NEAR(number(mark.tag, "y") + number(mark.tag, "height"), strip_top + strip_height, 0.02);
      double x = number(mark.tag, "x");
      if (late_bottom.count(x)) {
        ++both;
        EXPECT_NEAR(number(mark.tag, "y"), late_bottom[x], 0.02) << mark.tag;
        EXPECT_NEAR(late_height[x] + number(mark.tag, "height"), strip_height, 0.02);
        double lost = number(mark.tag, "data-packets");
        EXPECT_NEAR(late_height[x] / strip_height, late_packets[x] / (late_packets[x] + lost), 0.002)
            << mark.tag;
      }
    }
    if (w.length > 7500) {
      EXPECT_GT(both, 0u);  // the case is tried
    }
    EXPECT_EQ(svg.find("wrapped") != std::string::npos, w.shift + w.length > 7500);
    EXPECT_TRUE(render(dir.file("t.svg"), dir.file("t.png")).valid);
  }
}

// A packet exactly at the line is in time; one a millisecond later is late.
// The heading and the line's label give the late share in one form.
TEST(TimelinePicture, LateMeansAfterTheLine) {
  temp_dir dir;
  write_file(dir.file("prof.txt"), "10\n20\n20\n21\n-1\n30\n");
  run_output got = run_program(STATS_BINARY, {"-i", dir.file("prof.txt"), "-L", "6", "-d", "20",
                                              "--timeline", dir.file("t.svg")});
  ASSERT_EQ(got.status, 0) << got.err;
  std::string svg = read_file(dir.file("t.svg"));
  timeline_marks m = marks_of(svg);
  ASSERT_EQ(m.panels.size(), 1u);
  EXPECT_EQ(m.panels[0].deadline, 20u);
  EXPECT_EQ(m.panels[0].late, 2u);
  EXPECT_EQ(m.panels[0].late_marks, 2u);
  EXPECT_EQ(m.panels[0].lost, 1u);
  EXPECT_NE(svg.find("33.33 % late at 20 ms (2)"), std::string::npos);
  EXPECT_NE(svg.find(">20 ms:</tspan><tspan x=\"878.0\" dy=\"12\">33.33 % late<"), std::string::npos);
  EXPECT_NE(svg.find("16.67 % lost (1)"), std::string::npos);
  EXPECT_TRUE(render(dir.file("t.svg"), dir.file("t.png")).valid);
}

// Several profiles: a panel each, on one time axis and one delay axis,
// each with its own line, named by what tells them apart.
TEST(TimelinePicture, ProfilesStacked) {
  temp_dir dir;
  std::vector<std::string> args;
  std::vector<std::string> contents;
  for (int seed : {1, 2, 3}) {
    std::string path = dir.file("seed" + std::to_string(seed) + ".txt");
    contents.push_back(run_program(MAKE_PROFILE_BINARY, {"-s", std::to_string(seed)}).out);
    write_file(path, contents.back());
    args.push_back(path);
  }
  // The third a quiet one, its delays far under the others' spikes.
  contents.push_back(std::string(7500 / 3, '\0'));
  contents.back().clear();
  for (int i = 0; i < 2500; ++i) contents.back() += i % 2 ? "21\n" : "23\n";
  args.push_back(dir.file("quiet.txt"));
  write_file(args.back(), contents.back());
  std::vector<std::string> command = args;
  command.insert(command.end(), {"--timeline", dir.file("t.svg")});
  ASSERT_EQ(run_program(STATS_BINARY, command).status, 0);
  timeline_marks m = marks_of(read_file(dir.file("t.svg")));
  ASSERT_EQ(m.panels.size(), 4u);
  const char* names[] = {"seed1", "seed2", "seed3", "quiet"};
  std::vector<std::pair<long, std::string>> first_ticks;
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(names[i]);
    uint32_t deadline = selected_delay(args[i], {});
    window_counts want = count_window(contents[i], 0, 7500, deadline);
    const timeline_marks::panel& p = m.panels[i];
    EXPECT_EQ(p.deadline, deadline);
    EXPECT_EQ(p.lost, want.lost);
    EXPECT_EQ(p.late, want.late);
    EXPECT_EQ(p.of.at("panel-heading")[0].text.rfind(std::string(names[i]) + ": 7,500 values", 0), 0u)
        << p.of.at("panel-heading")[0].text;
    // One delay scale: the same ticks at the same heights in each plot.
    double top = number(p.of.at("plot-frame")[0].tag, "y");
    std::vector<std::pair<long, std::string>> ticks;  // in hundredths of a pixel
    for (const auto& t : p.of.at("delay-tick"))
      ticks.push_back({lround(100 * (number(t.tag, "y") - top)), attribute(t.tag, "data-ms")});
    if (i == 0) first_ticks = ticks;
    EXPECT_EQ(ticks, first_ticks);
  }
  png picture = render(dir.file("t.svg"), dir.file("t.png"));
  ASSERT_TRUE(picture.valid);
  ASSERT_EQ(run_program(STATS_BINARY, {args[0], "--timeline", dir.file("one.svg")}).status, 0);
  png one = render(dir.file("one.svg"), dir.file("one.png"));
  EXPECT_GT(picture.height, one.height + 3 * 200);
}

// Every element of class `what`, whole.
std::vector<std::string> elements_of(const std::string& svg, const std::string& what) {
  std::vector<std::string> found;
  for (size_t at = svg.find('<'); at != std::string::npos; at = svg.find('<', at + 1)) {
    std::string element = svg.substr(at, svg.find('>', at) - at + 1);
    if (attribute(element, "class") == what) found.push_back(element);
  }
  return found;
}

// The text of the element that starts at `element` in `svg`.
std::string text_after(const std::string& svg, const std::string& element) {
  size_t at = svg.find(element) + element.size();
  return svg.substr(at, svg.find('<', at) - at);
}

// Time in the unit that suits the window's span, in round ticks: a window
// under a second in ms, hours of packets in h.
TEST(TimelinePicture, TimeAxisInTheUnitOfItsSpan) {
  struct axis_case {
    const char* length;
    const char* interval_ms;
    const char* unit;
    double step;  // in the unit
  } cases[] = {{"3", "20", "ms", 10},       {"40", "20", "ms", 100}, {"7500", "20", "s", 30},
               {"7500", "0.0001", "ms", 0.1}, {"100000", "20", "min", 5},
               {"100000", "200", "h", 1},  {"100000", "2000", "h", 12}};
  temp_dir dir;
  write_file(dir.file("prof.txt"), "20\n-1\n30\n");
  for (const axis_case& c : cases) {
    SCOPED_TRACE(std::string(c.length) + " values " + c.interval_ms + " ms apart");
    ASSERT_EQ(run_program(STATS_BINARY, {"-i", dir.file("prof.txt"), "-L", c.length, "-t",
                                         c.interval_ms, "--timeline", dir.file("t.svg")})
                  .status,
              0);
    std::string svg = read_file(dir.file("t.svg"));
    std::vector<std::string> ticks = elements_of(svg, "time-tick");
    ASSERT_GE(ticks.size(), 3u);
    EXPECT_LE(ticks.size(), 9u);
    double span_ms = atof(c.length) * atof(c.interval_ms);
    for (size_t i = 0; i < ticks.size(); ++i) {
      EXPECT_NEAR(atof(text_after(svg, ticks[i]).c_str()), c.step * double(i), 1e-9 * c.step);
      EXPECT_LE(atof(attribute(ticks[i], "data-ms").c_str()), span_ms * (1 + 1e-9));
    }
    std::vector<std::string> title = elements_of(svg, "time-axis-title");
    ASSERT_EQ(title.size(), 1u);
    EXPECT_EQ(text_after(svg, title[0]), std::string("time from the window's start (") + c.unit + ")");
  }
}

// What a column stands for, in the subtitle.
TEST(TimelinePicture, ColumnSpanSaid) {
  struct span_case {
    const char* length;
    const char* interval_ms;
    const char* said;
  } const cases[] = {{"500", "20", "one column a packet"},
                     {"780", "20", "one column a packet"},
                     {"7800", "20", "one column: 10 packets, 200 ms"},
                     {"78000", "20", "one column: 100 packets, 2 s"},
                     {"7800", "5990", "one column: 10 packets, 59.9 s"},
                     {"78000", "2564", "one column: 100 packets, 4 min 16 s"},
                     {"780000", "50", "one column: 1,000 packets, 50 s"},
                     {"78000", "100000", "one column: 100 packets, 2 h 46 min"},
                     {"780000", "100000", "one column: 1,000 packets, 1 day 3 h"}};
  temp_dir dir;
  write_file(dir.file("prof.txt"), "20\n-1\n30\n");
  for (const span_case& c : cases) {
    SCOPED_TRACE(std::string(c.length) + " values " + c.interval_ms + " ms apart");
    ASSERT_EQ(run_program(STATS_BINARY, {"-i", dir.file("prof.txt"), "-L", c.length, "-d", "25",
                                         "-t", c.interval_ms, "--timeline", dir.file("t.svg")})
                  .status,
              0);
    std::string svg = read_file(dir.file("t.svg"));
    std::vector<std::string> span = elements_of(svg, "column-span");
    ASSERT_EQ(span.size(), 1u);
    EXPECT_EQ(text_after(svg, span[0]), c.said);
  }
}

// Columns of 100 values with a known median, 99th percentile and largest:
// each line, read back through the axis drawn (broken, for the spikes),
// gives its column's delay, at the column's middle.
TEST(TimelinePicture, LinesReadBackAsTheColumnsDelays) {
  temp_dir dir;
  std::string content;
  struct column_delays {
    int median, p99, largest;
  };
  std::vector<column_delays> want;
  for (int c = 0; c < 780; ++c) {
    // 97 of 20 to 22 ms (the median among them), the 98th at 40, the 99th
    // at 60 to 69 and the largest at 300 to 1079.
    int body = 20 + c % 3, p99 = 60 + c % 10, largest = 300 + c;
    std::vector<int> values(97, body);
    values.insert(values.begin() + c % 50, {largest, 40, p99});  // inside, not in order
    for (int v : values) content += std::to_string(v) + "\n";
    want.push_back({body, p99, largest});
  }
  const timeline_marks::panel p = one_panel(dir, content, {"-L", "78000", "-d", "45"});
  ASSERT_EQ(p.of.count("delay-axis-break"), 1u);
  struct line_case {
    const char* what;
    int column_delays::*delay;
  } const lines[] = {{"delay-trace", &column_delays::median},
                     {"delay-p99", &column_delays::p99},
                     {"delay-max", &column_delays::largest}};
  for (const line_case& line : lines) {
    SCOPED_TRACE(line.what);
    ASSERT_EQ(p.of.count(line.what), 1u);
    ASSERT_EQ(p.of.at(line.what).size(), 1u);
    std::vector<std::pair<double, double>> points = points_of(p.of.at(line.what)[0].tag);
    ASSERT_EQ(points.size(), 780u);
    for (size_t c = 0; c < 780; ++c) {
      EXPECT_NEAR(points[c].first, 90 + c + 0.5, 0.01) << c;
      // The upper part holds about 30 ms a pixel; coordinates have two decimals.
      EXPECT_NEAR(delay_at(p, points[c].second), want[c].*line.delay, 0.5) << c;
    }
  }
}

// The axis is broken only where spikes reach far above the body of the
// delays (the 99th percentile and the line), and then at a round delay
// above the body, said beside the plot; the line is always in the plot.
TEST(TimelinePicture, DelayAxisBrokenOnlyForSpikes) {
  struct axis_case {
    const char* name;
    int spike;             // every 500th delay, the others 20 to 39 ms
    const char* deadline;  // -d
    bool broken;
    int at;                // where, in ms
  } const cases[] = {
      // The body: the line at 40 ms and the 99th percentile 39 ms, so a
      // break at 60 ms, a round delay above 1.2 x 40.
      {"spikes 50 times the body", 1999, "40", true, 60},
      {"spikes at twice the break", 120, "40", false, 0},
      {"spikes just over twice the break", 121, "40", true, 60},
      {"a line under the body", 1999, "10", true, 60},
      {"a line above every delay", 300, "1500", false, 0},
      {"a line above the body, spikes above it", 1900, "130", true, 200},
  };
  temp_dir dir;
  for (const axis_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string content;
    for (int i = 0; i < 5000; ++i) content += std::to_string(i % 500 == 7 ? c.spike : 20 + i % 20) + "\n";
    const timeline_marks::panel p = one_panel(dir, content, {"-L", "5000", "-d", c.deadline});
    ASSERT_EQ(p.of.count("plot-frame"), 1u);
    EXPECT_EQ(p.of.count("delay-axis-break"), c.broken ? 1u : 0u);
    double top = number(p.of.at("plot-frame")[0].tag, "y");
    double bottom = top + number(p.of.at("plot-frame")[0].tag, "height");
    double line = number(p.of.at("deadline")[0].tag, "y1");
    EXPECT_GE(line, top);
    EXPECT_LE(line, bottom);
    double highest = 0;
    for (const auto& t : p.of.at("delay-tick")) highest = std::max(highest, number(t.tag, "data-ms"));
    EXPECT_GE(highest, std::max(c.spike, atoi(c.deadline)));
    if (c.broken) {
      const auto& note = p.of.at("delay-axis-note")[0];
      EXPECT_EQ(number(note.tag, "data-ms"), c.at);
      EXPECT_NE(read_file(dir.file("t.svg")).find("at " + std::to_string(c.at) + " ms</tspan>"),
                std::string::npos);
    }
  }
}

// The loss plot: each column's lost share from its axis's floor, its late
// share on it, as tall as the share against the axis's top (a pixel at
// least), with no opacity; so 2 % and 20 % differ as much as they are.
TEST(TimelinePicture, LossSharesOnTheirOwnAxis) {
  temp_dir dir;
  std::string content;
  std::vector<std::pair<int, int>> want;  // lost, late, of each column's 100
  for (int c = 0; c < 780; ++c) {
    int lost = c % 4, late = c == 300 ? 85 : c % 3 * 10;
    for (int i = 0; i < 100; ++i) content += i < lost ? "-1\n" : i < lost + late ? "500\n" : "20\n";
    want.push_back({lost, late});
  }
  const timeline_marks::panel p = one_panel(dir, content, {"-L", "78000", "-d", "100"});
  ASSERT_EQ(p.of.count("rate-frame"), 1u);
  const std::string& frame = p.of.at("rate-frame")[0].tag;
  double top = number(frame, "y"), height = number(frame, "height");
  double axis_top = number(frame, "data-percent");
  EXPECT_EQ(axis_top, 100);  // 85 % at most: the round top above it
  std::map<int, double> lost_top;
  for (const char* kind : {"lost", "late"}) {
    for (const auto& mark : p.of.at(kind)) {
      EXPECT_EQ(attribute(mark.tag, "fill-opacity"), "") << mark.tag;
      int c = int(number(mark.tag, "x") - 90 + 0.5);
      double share = std::string(kind) == "lost" ? want[c].first : want[c].second;
      double y = number(mark.tag, "y"), h = number(mark.tag, "height");
      EXPECT_NEAR(h, std::max(1.0, height * share / axis_top), 0.01) << mark.tag;
      if (std::string(kind) == "lost") {
        EXPECT_NEAR(y + h, top + height, 0.01) << mark.tag;
        lost_top[c] = y;
      } else {
        EXPECT_NEAR(y + h, lost_top.count(c) ? lost_top[c] : top + height, 0.01) << mark.tag;
      }
    }
  }
}

// What the panel draws stays in its place and says what it means: the line
// of a jitter-buffer delay above every delay inside the plot, its label
// beside the plot, not over it; for columns of one value one line, for
// columns of many the largest too, and the 99th percentile only from 100
// values a column (below, it is the largest).
TEST(TimelinePicture, MarksStayInTheirPlaces) {
  temp_dir dir;
  std::string content;
  for (int i = 0; i < 80000; ++i) content += i % 50 == 7 ? "-1\n" : i % 3 == 0 ? "300\n" : "20\n";
  struct place_case {
    const char* length;
    bool largest, p99;
  } const cases[] = {{"100", false, false}, {"4000", true, false}, {"80000", true, true}};
  for (const place_case& c : cases) {
    for (const char* deadline : {"30", "1500"}) {
      SCOPED_TRACE(std::string(c.length) + " values, -d " + deadline);
      const timeline_marks::panel p = one_panel(dir, content, {"-L", c.length, "-d", deadline});
      ASSERT_EQ(p.of.count("plot-frame"), 1u);
      const std::string& frame = p.of.at("plot-frame")[0].tag;
      double top = number(frame, "y"), bottom = top + number(frame, "height");
      double right = number(frame, "x") + number(frame, "width");
      double y = number(p.of.at("deadline")[0].tag, "y1");
      EXPECT_GE(y, top);
      EXPECT_LE(y, bottom);
      const std::string& label = p.of.at("deadline-label")[0].tag;
      EXPECT_GT(number(label, "x"), right);
      EXPECT_GE(number(label, "y"), top);
      EXPECT_LE(number(label, "y") + 12, bottom);
      EXPECT_EQ(p.of.count("delay-max"), c.largest ? 1u : 0u);
      EXPECT_EQ(p.of.count("delay-p99"), c.p99 ? 1u : 0u);
      const std::string& rates = p.of.at("rate-frame")[0].tag;
      for (const char* kind : {"lost", "late"}) {
        if (!p.of.count(kind)) continue;
        for (const auto& mark : p.of.at(kind)) {
          EXPECT_GE(number(mark.tag, "y"), number(rates, "y") - 0.01) << mark.tag;
          EXPECT_LE(number(mark.tag, "y") + number(mark.tag, "height"),
                    number(rates, "y") + number(rates, "height") + 0.01);
        }
      }
    }
  }
}

// The profile is read once: a pipe works, with the table on standard
// output as without the timeline.
TEST(TimelinePicture, FromAPipe) {
  temp_dir dir;
  run_options o;
  o.stdin_pipe = true;
  o.stdin_data = sample();
  run_output piped = run_program(STATS_BINARY, {"-i", "/dev/stdin", "--timeline", dir.file("t.svg")}, o);
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, run_program(STATS_BINARY, {"-i", SOURCE_DIR "/examples/profile.txt"}).out);
  timeline_marks m = marks_of(read_file(dir.file("t.svg")));
  ASSERT_EQ(m.panels.size(), 1u);
  EXPECT_EQ(m.panels[0].deadline, 91u);
}

}  // namespace
