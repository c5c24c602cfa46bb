// Renders the pictures of jbmpattern-stats with a real SVG renderer
// (rsvg-convert) and checks that the rendering succeeds and is not blank,
// and that the markers show the delays jbmpattern chooses.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "test_files.h"

namespace {

// Searches PATH by hand and returns the first rsvg-convert that may be executed, or "" when no
// directory has one; render turns "" into a failed expectation.
std::string renderer() {
  const char* path = getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  // The last entry has no colon after it, so end becomes dirs.size() and start then passes it,
  // which ends the loop.
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/rsvg-convert";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// A picture that could not be read stays invalid with zero width and height, though bytes still
// holds the file's size.
struct png {
  bool valid = false;
  uint32_t width = 0, height = 0;
  size_t bytes = 0;
};

// Reads only the fixed start of a PNG: the 8-byte signature, the IHDR type at 12, the width at 16
// and the height at 20. That takes 24 bytes, so the length is tested before anything is indexed.
png read_png(const std::string& path) {
  std::string data = read_file(path);
  png p;
  p.bytes = data.size();
  if (data.size() < 24 || data.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
      data.compare(12, 4, "IHDR") != 0)
    return p;
  // PNG numbers are big-endian: bytes 00 00 03 c0 give 960. The cast to uint8_t comes first
  // because a signed char above 0x7f would otherwise spread its sign over the higher bytes.
  auto be32 = [&](size_t at) {
    return uint32_t(uint8_t(data[at])) << 24 | uint32_t(uint8_t(data[at + 1])) << 16 |
           uint32_t(uint8_t(data[at + 2])) << 8 | uint32_t(uint8_t(data[at + 3]));
  };
  p.valid = true;
  p.width = be32(16);
  p.height = be32(20);
  return p;
}

// A function that returns a value cannot use ASSERT, so a failure here is recorded and the caller
// goes on; callers test valid themselves.
png render(const std::string& svg, const std::string& png_path) {
  std::string tool = renderer();
  EXPECT_FALSE(tool.empty()) << "rsvg-convert is missing: run scripts/install-deps.sh";
  if (tool.empty()) return {};
  run_output got = run_program(tool, {svg, "-o", png_path});
  EXPECT_EQ(got.status, 0) << got.err;
  return read_png(png_path);
}

// The same canvas with nothing drawn on it.
size_t blank_png_bytes(const temp_dir& dir) {
  write_file(dir.file("blank.svg"),
             "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"960\" "
             "height=\"560\"><rect width=\"100%\" height=\"100%\" fill=\"white\"/></svg>\n");
  return render(dir.file("blank.svg"), dir.file("blank.png")).bytes;
}

// Cuts out what stands between "selected ", nine characters, and "ms to stay below", as text, so
// that it can be searched for in the SVG unchanged.
std::string selected_delay(const std::string& target) {
  run_output got = run_program(
      JBMPATTERN_BINARY, {"-i", SOURCE_DIR "/examples/profile.txt", "-l", target});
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
  // The expected delays come from running jbmpattern on the same profile, so the test holds the
  // two programs to each other and not to fixed numbers.
  for (const char* target : {"0.1", "1", "5"})
    EXPECT_NE(svg.find(selected_delay(target) + " ms for " + target + " % late loss"),
              std::string::npos)
        << target;
  EXPECT_NE(svg.find("network loss 1.373%"), std::string::npos);
}

TEST(SvgPicture, OddNamesAndEmptyWindowsStillRender) {
  temp_dir dir;
  // Holds the five characters XML escapes, and 0xff, which no UTF-8 text may contain and which
  // must come out as a question mark.
  std::string name = "a&b<c>'\"\xff.txt";
  write_file(dir.file(name), "-1\n-1\n");
  run_options in_dir;
  // The bare names given to -i and -p resolve inside the temporary directory.
  in_dir.cwd = dir.path;
  run_output stats = run_program(STATS_BINARY, {"-i", name, "-p", "pic.svg"}, in_dir);
  ASSERT_EQ(stats.status, 0) << stats.err;
  std::string svg = read_file(dir.file("pic.svg"));
  EXPECT_NE(svg.find("a&amp;b&lt;c&gt;&apos;&quot;?.txt"), std::string::npos);
  EXPECT_NE(svg.find("no received packet in the window"), std::string::npos);
  png picture = render(dir.file("pic.svg"), dir.file("pic.png"));
  EXPECT_TRUE(picture.valid);
  // With no delay to draw, the picture need only be larger than blank, not four times as large.
  EXPECT_GT(picture.bytes, blank_png_bytes(dir));

  // No values at all: no rate of 0/0 in the title.
  stats = run_program(STATS_BINARY, {"-i", name, "-L", "0", "-p", "none.svg"}, in_dir);
  ASSERT_EQ(stats.status, 0) << stats.err;
  svg = read_file(dir.file("none.svg"));
  EXPECT_NE(svg.find("length 0; no values"), std::string::npos);
  EXPECT_EQ(svg.find("nan"), std::string::npos);
  EXPECT_TRUE(render(dir.file("none.svg"), dir.file("none.png")).valid);
}

}  // namespace
