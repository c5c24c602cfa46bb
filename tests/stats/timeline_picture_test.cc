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
