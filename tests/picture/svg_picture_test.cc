// Renders the pictures of jbmpattern-stats with a real SVG renderer
// (rsvg-convert) and checks that the rendering succeeds and is not blank,
// and that the markers show the delays jbmpattern chooses.

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/csv_reader.h"
#include "support/svg_render.h"
#include "support/test_files.h"

namespace {

// The same canvas with nothing drawn on it.
size_t blank_png_bytes(const temp_dir& dir) {
  write_file(dir.file("blank.svg"),
             "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"960\" "
             "height=\"560\"><rect width=\"100%\" height=\"100%\" fill=\"white\"/></svg>\n");
  return render(dir.file("blank.svg"), dir.file("blank.png")).bytes;
}

std::string selected_delay(const std::string& target,
                           const std::string& profile = SOURCE_DIR "/examples/profile.txt") {
  run_output got = run_program(JBMPATTERN_BINARY, {"-i", profile, "-l", target});
  size_t ms = got.out.find("ms to stay below");
  EXPECT_EQ(got.out.compare(0, 9, "selected "), 0) << got.out;
  return got.out.substr(9, ms - 9);
}

TEST(SvgPicture, SampleProfileRendersWithItsMarkers) {
  temp_dir dir;
  run_output stats = run_program(
      STATS_BINARY, {"-i", SOURCE_DIR "/examples/profile.txt", "-p", dir.file("pic.svg")});
  ASSERT_EQ(stats.status, 0) << stats.err;
  png picture = render(dir.file("pic.svg"), dir.file("pic.png"));
  ASSERT_TRUE(picture.valid);
  EXPECT_EQ(picture.width, 960u);
  EXPECT_EQ(picture.height, 560u);
  EXPECT_GT(picture.bytes, 4 * blank_png_bytes(dir)) << "the rendering is as good as blank";

  std::string svg = read_file(dir.file("pic.svg"));
  for (const char* target : {"0.1", "1", "5"})
    EXPECT_NE(svg.find(selected_delay(target) + " ms (" + target + " %)"), std::string::npos)
        << target;
  EXPECT_NE(svg.find("7,500 values, 1.37 % lost in the network"), std::string::npos);
}

TEST(SvgPicture, OddNamesAndEmptyWindowsStillRender) {
  temp_dir dir;
  std::string name = "a&b<c>'\"\xff.txt";
  write_file(dir.file(name), "-1\n-1\n");
  run_options in_dir;
  in_dir.cwd = dir.path;
  run_output stats = run_program(STATS_BINARY, {"-i", name, "-p", "pic.svg"}, in_dir);
  ASSERT_EQ(stats.status, 0) << stats.err;
  std::string svg = read_file(dir.file("pic.svg"));
  EXPECT_NE(svg.find("a&amp;b&lt;c&gt;&apos;&quot;?.txt"), std::string::npos);
  EXPECT_NE(svg.find("no received packet in the window"), std::string::npos);
  png picture = render(dir.file("pic.svg"), dir.file("pic.png"));
  EXPECT_TRUE(picture.valid);
  EXPECT_GT(picture.bytes, blank_png_bytes(dir));

  // No values at all: no rate of 0/0 in the title.
  stats = run_program(STATS_BINARY, {"-i", name, "-L", "0", "-p", "none.svg"}, in_dir);
  ASSERT_EQ(stats.status, 0) << stats.err;
  svg = read_file(dir.file("none.svg"));
  EXPECT_NE(svg.find("length 0; no values"), std::string::npos);
  EXPECT_EQ(svg.find("nan"), std::string::npos);
  EXPECT_TRUE(render(dir.file("none.svg"), dir.file("none.png")).valid);
}

// True when `text` is UTF-8 as XML takes it: shortest forms only, no
// surrogates, nothing past U+10FFFF, no U+FFFE or U+FFFF.
bool strict_utf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    unsigned char c = uint8_t(text[i]);
    uint32_t code;
    size_t n;
    if (c < 0x80) {
      code = c, n = 1;
    } else if ((c & 0xE0) == 0xC0) {
      code = c & 0x1F, n = 2;
    } else if ((c & 0xF0) == 0xE0) {
      code = c & 0x0F, n = 3;
    } else if ((c & 0xF8) == 0xF0) {
      code = c & 0x07, n = 4;
    } else {
      return false;
    }
    if (i + n > text.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      if ((uint8_t(text[i + k]) & 0xC0) != 0x80) return false;
      code = code << 6 | (uint8_t(text[i + k]) & 0x3F);
    }
    static const uint32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kLeast[n] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) ||
        code == 0xFFFE || code == 0xFFFF)
      return false;
    i += n;
  }
  return true;
}

// A profile's name is any bytes: in the picture it stays UTF-8 that an XML
// reader takes, with what is valid in it kept.
TEST(SvgPicture, NamesThatAreNotUtf8StayWellFormed) {
  struct odd_name {
    const char* what;
    std::string bytes;
    bool kept;
  };
  const odd_name kNames[] = {
      {"overlong two bytes", "\xC0\xAF", false},
      {"overlong three bytes", "\xE0\x80\xAF", false},
      {"overlong four bytes", "\xF0\x80\x80\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"past U+10FFFF", "\xF4\x90\x80\x80", false},
      {"not a character", "\xEF\xBF\xBF", false},
      {"cut short", "\xE2\x82", false},
      {"lone continuation", "\x80", false},
      {"euro sign", "\xE2\x82\xAC", true},
      {"largest", "\xF4\x8F\xBF\xBF", true},
      {"beyond the surrogates", "\xEE\x80\x80", true},
  };
  temp_dir dir;
  run_options in_dir;
  in_dir.cwd = dir.path;
  for (const odd_name& n : kNames) {
    std::string name = "x" + n.bytes + "y.txt";
    write_file(dir.file(name), "5\n");
    run_output stats = run_program(STATS_BINARY, {"-i", name, "-p", "pic.svg"}, in_dir);
    ASSERT_EQ(stats.status, 0) << n.what << ": " << stats.err;
    std::string svg = read_file(dir.file("pic.svg"));
    EXPECT_TRUE(strict_utf8(svg)) << n.what;
    EXPECT_EQ(svg.find(name) != std::string::npos, n.kept) << n.what;
    remove(dir.file(name).c_str());
  }
  EXPECT_TRUE(render(dir.file("pic.svg"), dir.file("pic.png")).valid);
}

// The geometry of a picture, read from its SVG: the elements the picture
// marks with a class, in document order.
struct geometry {
  struct tick {
    double x, value;
  };
  struct segment {
    double x, y0, y1;
  };
  struct rect {
    double x0, y0, x1, y1;
  };
  std::vector<tick> ticks;
  std::vector<segment> markers;
  std::vector<rect> labels;
  std::vector<std::string> label_texts;
  std::vector<std::vector<std::pair<double, double>>> curves;
  std::vector<std::string> curve_colours;
  std::vector<rect> bars;
  std::vector<double> legend_ys;  ///< each profile's legend line
  std::vector<std::string> legend_colours;
  double frame_top = 0;
  size_t first_curve_at = std::string::npos, first_bar_at = std::string::npos;

  // Pixels of a delay, from the first and the last tick.
  double x_of(double delay) const {
    const tick &a = ticks.front(), &b = ticks.back();
    return a.x + (b.x - a.x) * (delay - a.value) / (b.value - a.value);
  }
};

double number_after(const std::string& element, const std::string& attribute) {
  size_t at = element.find(" " + attribute + "=\"");
  EXPECT_NE(at, std::string::npos) << attribute << " in " << element;
  return at == std::string::npos ? 0 : atof(element.c_str() + at + attribute.size() + 3);
}

std::string text_after(const std::string& element, const std::string& attribute) {
  size_t at = element.find(" " + attribute + "=\"") + attribute.size() + 3;
  return element.substr(at, element.find('"', at) - at);
}

geometry geometry_of(const std::string& svg) {
  geometry g;
  for (size_t at = svg.find('<'); at != std::string::npos; at = svg.find('<', at + 1)) {
    std::string element = svg.substr(at, svg.find('>', at) - at + 1);
    if (element.find("class=\"delay-tick\"") != std::string::npos) {
      size_t text = svg.find('>', at) + 1;
      g.ticks.push_back({number_after(element, "x"), atof(svg.c_str() + text)});
    } else if (element.find("class=\"legend-entry\"") != std::string::npos) {
      g.legend_ys.push_back(number_after(element, "y1"));
      g.legend_colours.push_back(text_after(element, "stroke"));
    } else if (element.find("class=\"plot-frame\"") != std::string::npos) {
      g.frame_top = number_after(element, "y");
    } else if (element.find("class=\"marker\"") != std::string::npos) {
      g.markers.push_back(
          {number_after(element, "x1"), number_after(element, "y1"), number_after(element, "y2")});
    } else if (element.find("class=\"label\"") != std::string::npos) {
      double x = number_after(element, "x"), y = number_after(element, "y");
      g.labels.push_back({x, y, x + number_after(element, "width"), y + number_after(element, "height")});
      size_t text = svg.find("<text", at);
      size_t from = svg.find('>', text) + 1;
      g.label_texts.push_back(svg.substr(from, svg.find('<', from) - from));
    } else if (element.find("class=\"curve\"") != std::string::npos) {
      if (g.first_curve_at == std::string::npos) g.first_curve_at = at;
      std::vector<std::pair<double, double>> points;
      std::string list = text_after(element, "points");
      for (const char* p = list.c_str(); *p;) {
        char* end;
        double x = strtod(p, &end);
        if (end == p) break;
        double y = strtod(end + 1, &end);
        points.push_back({x, y});
        p = end;
        while (*p == ' ') ++p;
      }
      g.curves.push_back(points);
      g.curve_colours.push_back(text_after(element, "stroke"));
    } else if (element.find("class=\"bar\"") != std::string::npos) {
      if (g.first_bar_at == std::string::npos) g.first_bar_at = at;
      double x = number_after(element, "x"), y = number_after(element, "y");
      g.bars.push_back({x, y, x + number_after(element, "width"), y + number_after(element, "height")});
    }
  }
  return g;
}

// Whether the curve passes through the box: its y over the box's width.
bool curve_crosses(const std::vector<std::pair<double, double>>& c, const geometry::rect& b) {
  for (size_t i = 0; i + 1 < c.size(); ++i) {
    double x0 = c[i].first, y0 = c[i].second, x1 = c[i + 1].first, y1 = c[i + 1].second;
    if (x1 < b.x0 || x0 > b.x1) continue;
    auto y_at = [&](double x) { return x1 == x0 ? y0 : y0 + (y1 - y0) * (x - x0) / (x1 - x0); };
    double ya = y_at(std::max(x0, b.x0)), yb = y_at(std::min(x1, b.x1));
    if (std::max(ya, yb) >= b.y0 && std::min(ya, yb) <= b.y1) return true;
  }
  return false;
}

// Every label clear of every marker line, every curve and every other
// label.
void expect_labels_clear(const geometry& g) {
  ASSERT_LE(g.labels.size(), g.markers.size());
  for (size_t i = 0; i < g.labels.size(); ++i) {
    const geometry::rect& b = g.labels[i];
    for (const geometry::segment& m : g.markers)
      EXPECT_FALSE(m.x >= b.x0 && m.x <= b.x1 && std::max(m.y0, m.y1) >= b.y0 &&
                   std::min(m.y0, m.y1) <= b.y1)
          << "a marker line at " << m.x << " crosses \"" << g.label_texts[i] << "\"";
    for (const auto& c : g.curves)
      EXPECT_FALSE(curve_crosses(c, b)) << "the curve crosses \"" << g.label_texts[i] << "\"";
    for (size_t j = 0; j < i; ++j) {
      const geometry::rect& o = g.labels[j];
      EXPECT_FALSE(b.x0 < o.x1 && o.x0 < b.x1 && b.y0 < o.y1 && o.y0 < b.y1)
          << "\"" << g.label_texts[i] << "\" overlaps \"" << g.label_texts[j] << "\"";
    }
  }
}

// The share of a whole profile's frames a jitter-buffer delay erases,
// lost or late, as the pictures write it.
std::string erased_at(const std::string& profile, int delay) {
  std::string content = read_file(profile);
  uint32_t values = 0, erased = 0;
  for (size_t at = 0; at < content.size(); at = content.find('\n', at) + 1) {
    int v = atoi(content.c_str() + at);
    ++values;
    erased += v == -1 || v > delay;
    if (content.find('\n', at) == std::string::npos) break;
  }
  char text[32];
  snprintf(text, sizeof text, "%.2f", double(float(erased)) * 100.0 / double(float(values)));
  return text;
}

// Each marker stands at a delay its labels name, and that delay is what
// jbmpattern -l chooses for every target named with it, with the frames it
// erases: a label names one delay, its targets and its erasure ("48 ms
// (0.1 %, 1 %): 2.37 % frames erased"), or markers a few pixels apart
// together ("47 ms (5 %): 6.10 %; 48 ms (0.1 %, 1 %): 2.37 % frames
// erased"), each keeping its line.
void expect_markers_where_the_axis_says(const geometry& g, const std::string& profile) {
  ASSERT_GE(g.ticks.size(), 2u);
  std::vector<double> named;
  const std::string kTail = " frames erased";
  for (const std::string& label : g.label_texts) {
    ASSERT_GT(label.size(), kTail.size()) << label;
    ASSERT_EQ(label.substr(label.size() - kTail.size()), kTail) << label;
    std::string text = label.substr(0, label.size() - kTail.size());
    for (size_t from = 0; from < text.size();) {
      size_t end = text.find("; ", from);
      if (end == std::string::npos) end = text.size();
      std::string part = text.substr(from, end - from);  // "48 ms (0.1 %, 1 %): 2.37 %"
      size_t ms_at = part.find(" ms (");
      size_t close = part.find("): ");
      ASSERT_NE(ms_at, std::string::npos) << label;
      ASSERT_NE(close, std::string::npos) << label;
      std::string delay = part.substr(0, ms_at);
      std::string targets = part.substr(ms_at + 5, close - ms_at - 5);
      for (size_t t = 0; t < targets.size();) {
        size_t pct = targets.find(" %", t);
        ASSERT_NE(pct, std::string::npos) << label;
        EXPECT_EQ(delay, selected_delay(targets.substr(t, pct - t), profile))
            << label << " (target " << targets.substr(t, pct - t) << ")";
        t = targets.find(", ", pct) == std::string::npos ? targets.size() : pct + 4;
      }
      EXPECT_EQ(part.substr(close + 3), erased_at(profile, atoi(delay.c_str())) + " %") << label;
      named.push_back(atof(delay.c_str()));
      from = end + 2;
    }
  }
  ASSERT_EQ(named.size(), g.markers.size());
  for (size_t i = 0; i < g.markers.size(); ++i)
    EXPECT_NEAR(g.markers[i].x, g.x_of(named[i]), 0.01) << named[i];
}

// The delays of a profile file, lost markers left out, sorted.
std::vector<int> delays_of(const std::string& path) {
  std::vector<int> delays;
  std::string content = read_file(path);
  for (size_t at = 0; at < content.size(); at = content.find('\n', at) + 1) {
    int v = atoi(content.c_str() + at);
    if (v >= 0) delays.push_back(v);
    if (content.find('\n', at) == std::string::npos) break;
  }
  std::sort(delays.begin(), delays.end());
  return delays;
}

TEST(SvgPictureGeometry, SampleProfile) {
  temp_dir dir;
  const std::string profile = SOURCE_DIR "/examples/profile.txt";
  ASSERT_EQ(run_program(STATS_BINARY, {"-i", profile, "-p", dir.file("pic.svg")}).status, 0);
  ASSERT_TRUE(render(dir.file("pic.svg"), dir.file("pic.png")).valid);
  geometry g = geometry_of(read_file(dir.file("pic.svg")));
  ASSERT_EQ(g.markers.size(), 3u);
  expect_markers_where_the_axis_says(g, profile);
  expect_labels_clear(g);

  // Delay d is drawn at d: the curve starts at 0, a bar at its bin.
  ASSERT_EQ(g.curves.size(), 1u);
  EXPECT_NEAR(g.curves[0].front().first, g.x_of(0), 0.01);
  ASSERT_FALSE(g.bars.empty());
  double bin_px = g.bars.front().x1 - g.bars.front().x0;
  double bin_ms = bin_px / (g.x_of(1) - g.x_of(0));
  EXPECT_GE(bin_px, 3) << "bars too thin to see";
  for (const geometry::rect& bar : g.bars) {
    double from_ms = (bar.x0 - g.x_of(0)) / (g.x_of(1) - g.x_of(0));
    EXPECT_NEAR(from_ms / bin_ms, std::round(from_ms / bin_ms), 1e-3) << "a bar off its bin";
  }
  if (std::round(bin_ms) > 1) {
    std::string legend = "packets per " + std::to_string(int(std::round(bin_ms))) + " ms";
    EXPECT_NE(read_file(dir.file("pic.svg")).find(legend), std::string::npos) << legend;
  }
  // The curve comes after the bars, so that no bar hides it.
  EXPECT_GT(g.first_curve_at, g.first_bar_at);

  // The axis spans the markers and the 99.9th percentile, and a little more.
  std::vector<int> delays = delays_of(profile);
  double p999 = delays[(delays.size() * 999 + 999) / 1000 - 1];
  double farthest = std::max(p999, atof(g.label_texts.back().c_str()));
  for (const std::string& t : g.label_texts) farthest = std::max(farthest, atof(t.c_str()));
  EXPECT_GE(g.ticks.back().value, farthest);
  EXPECT_LE(g.ticks.back().value, 1.25 * farthest + 10);
}

TEST(SvgPictureGeometry, ChosenAxisEnd) {
  temp_dir dir;
  const std::string profile = SOURCE_DIR "/examples/profile.txt";
  ASSERT_EQ(run_program(STATS_BINARY, {"-i", profile, "-x", "200", "-p", dir.file("pic.svg")}).status,
            0);
  geometry g = geometry_of(read_file(dir.file("pic.svg")));
  EXPECT_EQ(g.ticks.back().value, 200);
  EXPECT_EQ(g.markers.size(), 2u);  // 448 ms lies past the axis
  expect_markers_where_the_axis_says(g, profile);
  expect_labels_clear(g);
  for (const auto& p : g.curves[0]) EXPECT_LE(p.first, g.x_of(200) + 0.01);
}

// Where no delay exceeds a target, 0 ms is chosen, and drawn at 0.
TEST(SvgPictureGeometry, ZeroMillisecondsIsDrawnAtZero) {
  temp_dir dir;
  write_file(dir.file("prof.txt"), "0\n0\n0\n-1\n");
  ASSERT_EQ(run_program(STATS_BINARY, {"-i", dir.file("prof.txt"), "-L", "4", "-p",
                                       dir.file("pic.svg")}).status,
            0);
  geometry g = geometry_of(read_file(dir.file("pic.svg")));
  // All three targets choose 0 ms, so they share one marker.
  ASSERT_EQ(g.markers.size(), 1u);
  EXPECT_EQ(g.label_texts[0].rfind("0 ms ", 0), 0u) << g.label_texts[0];
  EXPECT_NEAR(g.markers[0].x, g.x_of(0), 0.01);
  expect_markers_where_the_axis_says(g, dir.file("prof.txt"));
  expect_labels_clear(g);
}

// Targets that choose delays a pixel apart share one label, each keeping
// its line; and a marker past an axis the caller chose is said in a note.
TEST(SvgPictureGeometry, NearMarkersShareALabelAndThoseBeyondTheAxisAreSaid) {
  temp_dir dir;
  // 5 % chooses 30 ms, 1 % and 0.1 % 31 ms; an axis to 500 ms puts them
  // 1.6 px apart.
  std::string profile;
  for (int i = 0; i < 938; ++i) profile += "20\n";
  for (int i = 0; i < 50; ++i) profile += "30\n";
  for (int i = 0; i < 11; ++i) profile += "31\n";
  profile += "450\n";
  write_file(dir.file("prof.txt"), profile);
  ASSERT_EQ(run_program(STATS_BINARY, {"-i", dir.file("prof.txt"), "-L", "1000", "-x", "500",
                                       "-p", dir.file("pic.svg")}).status,
            0);
  std::string svg = read_file(dir.file("pic.svg"));
  geometry g = geometry_of(svg);
  ASSERT_EQ(g.label_texts.size(), 1u);
  EXPECT_EQ(g.label_texts[0], "30 ms (5 %): 1.20 %; 31 ms (0.1 %, 1 %): 0.10 % frames erased");
  EXPECT_EQ(g.markers.size(), 2u);
  expect_markers_where_the_axis_says(g, dir.file("prof.txt"));
  expect_labels_clear(g);

  ASSERT_EQ(run_program(STATS_BINARY, {"-i", dir.file("prof.txt"), "-L", "1000", "-x", "25", "-p",
                                       dir.file("cut.svg")}).status,
            0);
  svg = read_file(dir.file("cut.svg"));
  EXPECT_TRUE(geometry_of(svg).markers.empty());
  EXPECT_NE(svg.find("class=\"past-axis\""), std::string::npos);
  EXPECT_NE(svg.find("31 ms (0.1 %), 31 ms (1 %), 30 ms (5 %)"), std::string::npos);
}

// A window longer than the profile goes round it, and the picture says so.
TEST(SvgPicture, WrappedWindowIsSaid) {
  temp_dir dir;
  write_file(dir.file("prof.txt"), "20\n-1\n25\n");
  ASSERT_EQ(run_program(STATS_BINARY, {"-i", dir.file("prof.txt"), "-p", dir.file("pic.svg")}).status,
            0);
  EXPECT_NE(read_file(dir.file("pic.svg")).find("7,500 values: the profile's 3, wrapped"),
            std::string::npos);
  ASSERT_EQ(run_program(STATS_BINARY, {"-i", dir.file("prof.txt"), "-L", "3", "-p",
                                       dir.file("whole.svg")}).status,
            0);
  EXPECT_EQ(read_file(dir.file("whole.svg")).find("wrapped"), std::string::npos);
}

// Narrow delays over a wide loss curve: two targets choose the same delay
// and share a label, and every label still finds a clear place.
TEST(SvgPictureGeometry, NarrowDelaysAndSharedMarkers) {
  temp_dir dir;
  ASSERT_EQ(run_program(SYNTH_BINARY, {"-n", "30000", "--burst", "3,4", "--base", "40", "--jitter",
                                       "8", "--distribution", "uniform", "-o",
                                       dir.file("prof.txt")})
                .status,
            0);
  ASSERT_EQ(run_program(STATS_BINARY, {"-i", dir.file("prof.txt"), "-L", "30000", "-p",
                                       dir.file("pic.svg")})
                .status,
            0);
  ASSERT_TRUE(render(dir.file("pic.svg"), dir.file("pic.png")).valid);
  geometry g = geometry_of(read_file(dir.file("pic.svg")));
  ASSERT_EQ(g.markers.size(), 2u);
  EXPECT_NE(g.label_texts[1].find("0.1 %"), std::string::npos) << g.label_texts[1];
  EXPECT_NE(g.label_texts[1].find("1 %"), std::string::npos) << g.label_texts[1];
  expect_markers_where_the_axis_says(g, dir.file("prof.txt"));
  expect_labels_clear(g);
}

TEST(SvgPictureGeometry, SeveralProfiles) {
  temp_dir dir;
  std::vector<std::string> args;
  for (int seed : {1, 2, 3}) {
    std::string path = dir.file("seed" + std::to_string(seed) + ".txt");
    run_output made = run_program(MAKE_PROFILE_BINARY, {"-s", std::to_string(seed), "-l",
                                                        std::to_string(seed)});
    write_file(path, made.out);
    args.push_back(path);
  }
  std::vector<std::string> command = args;
  command.insert(command.end(), {"-p", dir.file("pic.svg")});
  ASSERT_EQ(run_program(STATS_BINARY, command).status, 0);
  ASSERT_TRUE(render(dir.file("pic.svg"), dir.file("pic.png")).valid);
  std::string svg = read_file(dir.file("pic.svg"));
  geometry g = geometry_of(svg);
  ASSERT_EQ(g.curves.size(), 3u);
  EXPECT_NE(g.curve_colours[0], g.curve_colours[1]);
  EXPECT_NE(g.curve_colours[1], g.curve_colours[2]);
  EXPECT_NE(g.curve_colours[0], g.curve_colours[2]);
  EXPECT_TRUE(g.bars.empty());
  ASSERT_EQ(g.markers.size(), 3u);
  expect_labels_clear(g);
  // One 1 % marker a profile, at the delay jbmpattern chooses for it.
  std::vector<std::string> chosen, labelled;
  for (const std::string& path : args) {
    chosen.push_back(selected_delay("1", path));
    // Named by what tells them apart: the folder and ".txt" all share go.
    EXPECT_NE(svg.find(">seed" + path.substr(path.size() - 5, 1) + " ("), std::string::npos);
  }
  for (size_t i = 0; i < g.markers.size(); ++i) {
    labelled.push_back(g.label_texts[i].substr(0, g.label_texts[i].find(" ms")));
    EXPECT_NEAR(g.markers[i].x, g.x_of(atof(g.label_texts[i].c_str())), 0.01);
  }
  std::sort(chosen.begin(), chosen.end());
  std::sort(labelled.begin(), labelled.end());
  EXPECT_EQ(labelled, chosen);
}

// The rating panel of --quality: under the trade-off plot, one R curve a
// profile inside its frame, each best delay marked where the table's best
// record says and labelled with its R and MOS; none without --quality.
TEST(SvgPictureGeometry, RatingPanelUnderThePlot) {
  temp_dir dir;
  std::string sample = SOURCE_DIR "/examples/profile.txt";
  write_file(dir.file("other.txt"), run_program(MAKE_PROFILE_BINARY, {"-s", "5"}).out);
  for (std::vector<std::string> profiles :
       {std::vector<std::string>{sample}, std::vector<std::string>{sample, dir.file("other.txt")}}) {
    SCOPED_TRACE(profiles.size());
    std::vector<std::string> args = profiles;
    args.insert(args.end(), {"--quality", "g711plc", "-p", dir.file("pic.svg")});
    run_output got = run_program(STATS_BINARY, args);
    ASSERT_EQ(got.status, 0) << got.err;
    std::string svg = read_file(dir.file("pic.svg"));
    ASSERT_TRUE(render(dir.file("pic.svg"), dir.file("pic.png")).valid);
    geometry g = geometry_of(svg);
    std::vector<std::string> frame, curves, best, labels;
    for (size_t at = svg.find('<'); at != std::string::npos; at = svg.find('<', at + 1)) {
      std::string element = svg.substr(at, svg.find('>', at) - at + 1);
      std::string what = element.find(" class=\"") == std::string::npos
                             ? ""
                             : text_after(element, "class");
      if (what == "rating-frame") frame.push_back(element);
      if (what == "rating-curve") curves.push_back(element);
      if (what == "best-delay") best.push_back(element);
      if (what == "best-label") {
        size_t from = svg.find('>', at) + 1;
        labels.push_back(svg.substr(from, svg.find('<', from) - from));
      }
    }
    ASSERT_EQ(frame.size(), 1u);
    double top = number_after(frame[0], "y"), bottom = top + number_after(frame[0], "height");
    EXPECT_GT(top, g.frame_top + 374 + 40);  // under the plot and its axis
    ASSERT_EQ(curves.size(), profiles.size());
    for (const std::string& c : curves) {
      std::string list = text_after(c, "points");
      for (const char* p = list.c_str(); *p;) {
        char* end;
        double x = strtod(p, &end);
        if (end == p) break;
        double y = strtod(end + 1, &end);
        EXPECT_GE(y, top - 1e-9);
        EXPECT_LE(y, bottom + 1e-9);
        EXPECT_GE(x, g.ticks.front().x - 1e-9);
        p = end;
        while (*p == ' ') ++p;
      }
    }
    // Where the table's best records say, as they say.
    std::vector<csv_row> records;
    for (const csv_row& r : csv_rows(got.out))
      if (!r.empty() && r[0] == "best") records.push_back(r);
    ASSERT_EQ(records.size(), profiles.size());
    ASSERT_EQ(best.size(), profiles.size());
    ASSERT_EQ(labels.size(), profiles.size());
    for (size_t i = 0; i < profiles.size(); ++i) {
      const csv_row& r = records[i];
      size_t k = r.size() - 3;  // the delay's field
      EXPECT_EQ(text_after(best[i], "data-delay"), r[k]);
      EXPECT_NEAR(number_after(best[i], "x1"), g.x_of(atof(r[k].c_str())), 0.01);
      char label[64];
      snprintf(label, sizeof label, "%s ms: R %.1f, MOS %.2f", r[k].c_str(), atof(r[k + 1].c_str()),
               atof(r[k + 2].c_str()));
      EXPECT_EQ(labels[i], label);
    }
  }
  ASSERT_EQ(run_program(STATS_BINARY, {sample, "-p", dir.file("plain.svg")}).status, 0);
  EXPECT_EQ(read_file(dir.file("plain.svg")).find("rating-"), std::string::npos);
}

// Up to six profiles: their colours told apart, each named by what tells
// it from the others (here the number: the start and the end all share
// are dropped), in a legend of two rows at most that stay clear of the
// plot's frame (a name's text sits 4 px under its line, 11 px high).
TEST(SvgPictureGeometry, ProfilesInTwoLegendRows) {
  for (int profiles : {3, 5, 6}) {
    SCOPED_TRACE(profiles);
    temp_dir dir;
    std::vector<std::string> command;
    for (int seed = 1; seed <= profiles; ++seed) {
      std::string path = dir.file("profile-with-a-long-name-" + std::to_string(seed) + ".txt");
      write_file(path,
                 run_program(MAKE_PROFILE_BINARY, {"-s", std::to_string(seed), "-n", "2000"}).out);
      command.push_back(path);
    }
    command.insert(command.end(), {"-L", "2000", "-p", dir.file("pic.svg")});
    ASSERT_EQ(run_program(STATS_BINARY, command).status, 0);
    ASSERT_TRUE(render(dir.file("pic.svg"), dir.file("pic.png")).valid);
    std::string svg = read_file(dir.file("pic.svg"));
    geometry g = geometry_of(svg);
    ASSERT_EQ(g.legend_ys.size(), size_t(profiles));
    std::set<double> rows;
    for (double y : g.legend_ys) {
      rows.insert(y);
      EXPECT_LT(y + 4 + 2, g.frame_top);
    }
    EXPECT_LE(rows.size(), 2u);
    std::set<std::string> colours(g.legend_colours.begin(), g.legend_colours.end());
    EXPECT_EQ(colours.size(), size_t(profiles));
    std::set<std::string> curve_colours(g.curve_colours.begin(), g.curve_colours.end());
    EXPECT_EQ(curve_colours, colours);
    for (int seed = 1; seed <= profiles; ++seed)
      EXPECT_NE(svg.find(std::string(">") += std::to_string(seed) + " ("), std::string::npos) << seed;
    EXPECT_EQ(svg.find("profile-table"), std::string::npos);
  }
}

// Every element of class `what`, with the text that follows it.
std::vector<std::pair<std::string, std::string>> classed(const std::string& svg,
                                                         const std::string& what) {
  std::vector<std::pair<std::string, std::string>> found;
  for (size_t at = svg.find('<'); at != std::string::npos; at = svg.find('<', at + 1)) {
    size_t end = svg.find('>', at);
    std::string element = svg.substr(at, end - at + 1);
    if (element.find(" class=\"" + what + "\"") == std::string::npos) continue;
    found.push_back({element, svg.substr(end + 1, svg.find('<', end) - end - 1)});
  }
  return found;
}

// Above six profiles, a table under the plot names them in place of the
// legend and the labels: a row each, in its curve's colour, with the delay
// jbmpattern chooses for 1 %, the frames it erases and the network's loss;
// names that differ only deep inside stay apart.
TEST(SvgPictureGeometry, ManyProfilesInATable) {
  for (int profiles : {7, 8, 10}) {
    SCOPED_TRACE(profiles);
    temp_dir dir;
    std::vector<std::string> paths;
    for (int seed = 1; seed <= profiles; ++seed) {
      std::string path = dir.file("campaign-site-" + std::string(1, char('a' + seed % 2)) +
                                  "-call-number-" + std::to_string(seed) + "-of-the-night.txt");
      write_file(path, run_program(MAKE_PROFILE_BINARY, {"-s", std::to_string(seed), "-l",
                                                         std::to_string(seed % 4 + 1)})
                           .out);
      paths.push_back(path);
    }
    std::vector<std::string> command = paths;
    command.insert(command.end(), {"-p", dir.file("pic.svg")});
    ASSERT_EQ(run_program(STATS_BINARY, command).status, 0);
    png picture = render(dir.file("pic.svg"), dir.file("pic.png"));
    ASSERT_TRUE(picture.valid);
    EXPECT_GE(picture.height, 560u + 16u * uint32_t(profiles));
    std::string svg = read_file(dir.file("pic.svg"));
    geometry g = geometry_of(svg);
    EXPECT_TRUE(g.labels.empty());
    EXPECT_TRUE(g.legend_ys.empty());
    EXPECT_EQ(g.markers.size(), size_t(profiles));
    auto names = classed(svg, "table-name"), delays = classed(svg, "table-delay"),
         erased = classed(svg, "table-erased"), lost = classed(svg, "table-lost"),
         swatches = classed(svg, "table-swatch");
    ASSERT_EQ(names.size(), size_t(profiles));
    ASSERT_EQ(delays.size(), size_t(profiles));
    ASSERT_EQ(swatches.size(), size_t(profiles));
    std::set<std::string> distinct;
    for (int i = 0; i < profiles; ++i) {
      distinct.insert(names[i].second);
      EXPECT_LE(names[i].second.size(), 60u);
      std::string chosen = selected_delay("1", paths[i]);
      EXPECT_EQ(delays[i].second, chosen + " ms");
      EXPECT_EQ(erased[i].second, erased_at(paths[i], atoi(chosen.c_str())) + " %");
      // A swatch a curve: colour and dash.
      EXPECT_EQ(text_after(swatches[i].first, "stroke"), g.curve_colours[i]);
      EXPECT_GT(number_after(names[i].first, "y"), g.frame_top + 374 + 40);  // under the plot
    }
    EXPECT_EQ(distinct.size(), size_t(profiles));
    // Past eight colours, the curves come again dashed.
    std::set<std::pair<std::string, bool>> styles;
    for (const auto& c : classed(svg, "curve"))
      styles.insert({text_after(c.first, "stroke"), c.first.find("stroke-dasharray") != std::string::npos});
    EXPECT_EQ(styles.size(), size_t(profiles));
  }
}

// The relative luminance of "#RRGGBB" and its contrast against white, as
// the web's accessibility guidelines define them.
double contrast_with_white(const std::string& colour) {
  auto channel = [&](int at) {
    double c = strtol(colour.substr(at, 2).c_str(), nullptr, 16) / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  double l = 0.2126 * channel(1) + 0.7152 * channel(3) + 0.0722 * channel(5);
  return 1.05 / (l + 0.05);
}

// Every colour that tells a profile or a marker apart keeps a contrast of
// 3:1 against white, and eight profiles get eight of them.
TEST(SvgPictureGeometry, ColoursKeepTheirContrast) {
  temp_dir dir;
  std::vector<std::string> command;
  for (int seed = 1; seed <= 8; ++seed) {
    std::string path = dir.file("profile-" + std::to_string(seed) + ".txt");
    write_file(path, run_program(MAKE_PROFILE_BINARY, {"-s", std::to_string(seed), "-n", "2000"}).out);
    command.push_back(path);
  }
  for (size_t profiles : {size_t(1), size_t(3), size_t(8)}) {
    SCOPED_TRACE(profiles);
    std::vector<std::string> args(command.begin(), command.begin() + long(profiles));
    args.insert(args.end(), {"-L", "2000", "-p", dir.file("pic.svg")});
    ASSERT_EQ(run_program(STATS_BINARY, args).status, 0);
    std::string svg = read_file(dir.file("pic.svg"));
    std::set<std::string> colours;
    for (const char* what : {"curve", "marker", "legend-entry", "legend-marker", "table-swatch"})
      for (const auto& e : classed(svg, what)) colours.insert(text_after(e.first, "stroke"));
    // The labels' text.
    for (size_t at = svg.find("class=\"label\""); at != std::string::npos;
         at = svg.find("class=\"label\"", at + 1)) {
      size_t text = svg.find("<text", at);
      colours.insert(text_after(svg.substr(text, svg.find('>', text) - text), "fill"));
    }
    ASSERT_FALSE(colours.empty());
    for (const std::string& c : colours) {
      ASSERT_EQ(c.size(), 7u) << c;
      EXPECT_GE(contrast_with_white(c), 3.0) << c;
    }
    if (profiles == 8) {
      std::set<std::string> curves;
      for (const auto& e : classed(svg, "curve")) curves.insert(text_after(e.first, "stroke"));
      EXPECT_EQ(curves.size(), 8u);
    }
  }
}

// The late-loss axis, the one read: a grid line a decade from 100 % down
// to one floor, 0.001 %, in every picture, lighter ones at 2 and 5 times
// each, all where the logarithm puts them; and an axis that stops short
// of the largest delay says so.
TEST(SvgPictureGeometry, LateLossGridAndOneFloor) {
  temp_dir dir;
  ASSERT_EQ(run_program(SYNTH_BINARY, {"-n", "30000", "--loss", "1", "--base", "40", "--jitter",
                                       "10", "-o", dir.file("long.txt")})
                .status,
            0);
  write_file(dir.file("short.txt"), "20\n30\n-1\n25\n");
  struct grid_case {
    std::vector<std::string> args;
    int largest;  // the note's delay, 0 for none
  } const cases[] = {
      {{SOURCE_DIR "/examples/profile.txt"}, 525},
      {{SOURCE_DIR "/examples/profile.txt", "-x", "600"}, 0},
      {{dir.file("long.txt"), "-L", "30000"}, 0},
      {{dir.file("short.txt"), "-L", "4"}, 0},
  };
  for (const grid_case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-p", dir.file("pic.svg")});
    ASSERT_EQ(run_program(STATS_BINARY, args).status, 0);
    std::string svg = read_file(dir.file("pic.svg"));
    auto frame = classed(svg, "plot-frame");
    ASSERT_EQ(frame.size(), 1u);
    double top = number_after(frame[0].first, "y");
    double bottom = top + number_after(frame[0].first, "height");
    auto major = classed(svg, "loss-grid"), minor = classed(svg, "loss-grid-minor");
    ASSERT_EQ(major.size(), 6u);
    ASSERT_EQ(minor.size(), 10u);
    double decade = (bottom - top) / 5;
    for (const auto& line : major) {
      double percent = number_after(line.first, "data-percent");
      EXPECT_NEAR(number_after(line.first, "y1"), bottom - decade * (std::log10(percent) + 3), 0.01)
          << percent;
    }
    EXPECT_EQ(number_after(major.front().first, "data-percent"), 0.001);
    EXPECT_NEAR(number_after(major.front().first, "y1"), bottom, 0.01);
    for (const auto& line : minor) {
      double percent = number_after(line.first, "data-percent");
      double lead = percent / std::pow(10, std::floor(std::log10(percent) + 1e-9));
      EXPECT_TRUE(std::fabs(lead - 2) < 1e-9 || std::fabs(lead - 5) < 1e-9) << percent;
      EXPECT_NEAR(number_after(line.first, "y1"), bottom - decade * (std::log10(percent) + 3), 0.01);
    }
    auto note = classed(svg, "axis-end-note");
    EXPECT_EQ(note.size(), c.largest ? 1u : 0u);
    if (c.largest) {
      EXPECT_EQ(number_after(note[0].first, "data-delay"), c.largest);
      EXPECT_EQ(note[0].second, "delays go on to " + std::to_string(c.largest) + " ms, past the axis");
    }
  }
}

// Markers in a row 11 px apart: a label takes the markers near its first
// one, not a chain of neighbours, so three make two labels.
TEST(SvgPictureGeometry, MarkersInARowShareLabelsWithTheFirstOnly) {
  temp_dir dir;
  // 5 % chooses 58 ms, 1 % 59 ms and 0.1 % 60 ms, on an axis to 70 ms.
  std::string profile;
  for (int i = 0; i < 940; ++i) profile += "20\n";
  for (int i = 0; i < 10; ++i) profile += "58\n";
  for (int i = 0; i < 40; ++i) profile += "59\n";
  for (int i = 0; i < 10; ++i) profile += "60\n";
  write_file(dir.file("prof.txt"), profile);
  ASSERT_EQ(run_program(STATS_BINARY, {"-i", dir.file("prof.txt"), "-L", "1000", "-p",
                                       dir.file("pic.svg")}).status,
            0);
  geometry g = geometry_of(read_file(dir.file("pic.svg")));
  ASSERT_EQ(g.markers.size(), 3u);
  EXPECT_NEAR(g.markers[1].x - g.markers[0].x, 11.14, 0.01);
  EXPECT_EQ(g.label_texts,
            (std::vector<std::string>{"58 ms (5 %): 5.00 %; 59 ms (1 %): 1.00 % frames erased",
                                      "60 ms (0.1 %): 0.00 % frames erased"}));
  expect_markers_where_the_axis_says(g, dir.file("prof.txt"));
  expect_labels_clear(g);
}

}  // namespace
