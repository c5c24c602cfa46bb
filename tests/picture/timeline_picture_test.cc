// jbmpattern-stats --timeline as a reader and a script see it: the marks
// add up to the window's lost and late packets (per packet, per column,
// wrapped, shifted, from a pipe, several profiles stacked), the line sits
// at the delay jbmpattern chooses or at -d, a packet exactly at the line
// is in time, and the picture renders.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <string>
#include <vector>

#include "support/svg_render.h"
#include "support/test_files.h"
#include "support/window_model.h"

namespace {

// The marks of a timeline, panel by panel (a panel starts at its line).
struct timeline_marks {
  struct panel {
    uint32_t deadline = 0;
    uint64_t lost = 0, late = 0, pattern = 0;
    size_t lost_marks = 0, late_marks = 0, traces = 0;
  };
  std::vector<panel> panels;
};

std::string attribute(const std::string& element, const std::string& name) {
  size_t at = element.find(" " + name + "=\"");
  if (at == std::string::npos) return "";
  at += name.size() + 3;
  return element.substr(at, element.find('"', at) - at);
}

timeline_marks marks_of(const std::string& svg) {
  timeline_marks m;
  timeline_marks::panel current;
  bool started = false;
  for (size_t at = svg.find('<'); at != std::string::npos; at = svg.find('<', at + 1)) {
    std::string element = svg.substr(at, svg.find('>', at) - at + 1);
    std::string what = attribute(element, "class");
    // A panel's frame opens it; its marks and line follow.
    if (what == "plot-frame") {
      if (started) m.panels.push_back(current);
      current = {};
      started = true;
    }
    uint64_t packets = strtoull(attribute(element, "data-packets").c_str(), nullptr, 10);
    if (what == "lost") {
      current.lost += packets;
      ++current.lost_marks;
    } else if (what == "late") {
      current.late += packets;
      ++current.late_marks;
    } else if (what == "pattern-error") {
      current.pattern += packets;
    } else if (what == "deadline") {
      current.deadline = uint32_t(atoi(attribute(element, "data-delay").c_str()));
    } else if (what == "delay-trace") {
      ++current.traces;
    }
  }
  if (started) m.panels.push_back(current);
  return m;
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

// Each window, drawn with the line jbmpattern -l 1 chooses for it.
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
    uint32_t deadline = selected_delay(dir.file("prof.txt"), window);
    window_counts want = count_window(content, w.shift, w.length, deadline);
    EXPECT_EQ(m.panels[0].deadline, deadline);
    EXPECT_EQ(m.panels[0].lost, want.lost);
    EXPECT_EQ(m.panels[0].late, want.late);
    EXPECT_EQ(m.panels[0].pattern, want.lost + want.late);
    EXPECT_LE(m.panels[0].lost_marks, w.columns_at_most);
    EXPECT_GT(m.panels[0].traces, 0u);
    if (w.length <= 780) {
      EXPECT_EQ(m.panels[0].lost_marks, want.lost);  // one a packet
    }
    EXPECT_EQ(svg.find("wrapped") != std::string::npos, w.shift + w.length > 7500);
    EXPECT_TRUE(render(dir.file("t.svg"), dir.file("t.png")).valid);
  }
}

// A packet exactly at the line is in time; one a millisecond later is late.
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
  EXPECT_NE(svg.find("20 ms: 33.3 % late"), std::string::npos);
  EXPECT_TRUE(render(dir.file("t.svg"), dir.file("t.png")).valid);
}

// Several profiles: a panel each, on one time axis, each with its own line.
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
  std::vector<std::string> command = args;
  command.insert(command.end(), {"--timeline", dir.file("t.svg")});
  ASSERT_EQ(run_program(STATS_BINARY, command).status, 0);
  timeline_marks m = marks_of(read_file(dir.file("t.svg")));
  ASSERT_EQ(m.panels.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    uint32_t deadline = selected_delay(args[i], {});
    window_counts want = count_window(contents[i], 0, 7500, deadline);
    EXPECT_EQ(m.panels[i].deadline, deadline) << i;
    EXPECT_EQ(m.panels[i].lost, want.lost) << i;
    EXPECT_EQ(m.panels[i].late, want.late) << i;
  }
  png picture = render(dir.file("t.svg"), dir.file("t.png"));
  ASSERT_TRUE(picture.valid);
  ASSERT_EQ(run_program(STATS_BINARY, {args[0], "--timeline", dir.file("one.svg")}).status, 0);
  png one = render(dir.file("one.svg"), dir.file("one.png"));
  EXPECT_GT(picture.height, one.height + 2 * 200);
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

// What the panel draws stays within it and says what it means: the line
// of a jitter-buffer delay above every delay inside the plot, no range
// drawn for a column of one value, no mark darker than ink.
TEST(TimelinePicture, MarksStayInTheirPlaces) {
  temp_dir dir;
  std::string content;
  for (int i = 0; i < 4000; ++i) content += i % 50 == 7 ? "-1\n" : i % 3 == 0 ? "300\n" : "20\n";
  write_file(dir.file("prof.txt"), content);
  for (const char* length : {"100", "4000"}) {
    for (const char* deadline : {"30", "1500"}) {
      SCOPED_TRACE(std::string(length) + " values, -d " + deadline);
      ASSERT_EQ(run_program(STATS_BINARY, {"-i", dir.file("prof.txt"), "-L", length, "-d",
                                           deadline, "--timeline", dir.file("t.svg")})
                    .status,
                0);
      std::string svg = read_file(dir.file("t.svg"));
      std::vector<std::string> frame = elements_of(svg, "plot-frame"), line = elements_of(svg, "deadline");
      ASSERT_EQ(frame.size(), 1u);
      ASSERT_EQ(line.size(), 1u);
      double top = atof(attribute(frame[0], "y").c_str());
      double bottom = top + atof(attribute(frame[0], "height").c_str());
      double y = atof(attribute(line[0], "y1").c_str());
      EXPECT_GE(y, top);
      EXPECT_LE(y, bottom);
      bool one_a_column = std::string(length) == "100";
      EXPECT_EQ(elements_of(svg, "delay-band").empty(), one_a_column);
      for (const char* kind : {"lost", "late", "pattern-error"}) {
        for (const std::string& mark : elements_of(svg, kind)) {
          double opacity = atof(attribute(mark, "fill-opacity").c_str());
          EXPECT_GT(opacity, 0) << mark;
          EXPECT_LE(opacity, 1) << mark;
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
