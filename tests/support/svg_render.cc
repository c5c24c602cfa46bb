/*
 * Turns an SVG into a PNG with the installed rsvg-convert and reads the picture's size back from
 * the PNG header. render looks the tool up on the PATH first, because run_program needs a path it
 * can execute directly.
 */
#include "support/svg_render.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "support/test_files.h"

namespace {

// rsvg-convert on the PATH, as a reader would run it.
std::string renderer() {
  const char* path = getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/rsvg-convert";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

}  // namespace

png read_png(const std::string& path) {
  std::string data = read_file(path);
  png p;
  p.bytes = data.size();
  // 24 bytes cover the 8-byte signature, the chunk's length and type, and both dimensions.
  if (data.size() < 24 || data.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
      data.compare(12, 4, "IHDR") != 0)
    return p;
  auto be32 = [&](size_t at) {
    // Going through uint8_t stops a byte of 0x80 or more from being sign-extended; bytes 0, 0, 1,
    // 44 give 300.
    return uint32_t(uint8_t(data[at])) << 24 | uint32_t(uint8_t(data[at + 1])) << 16 |
           uint32_t(uint8_t(data[at + 2])) << 8 | uint32_t(uint8_t(data[at + 3]));
  };
  p.valid = true;
  p.width = be32(16);
  p.height = be32(20);
  return p;
}

png render(const std::string& svg, const std::string& png_path) {
  std::string tool = renderer();
  EXPECT_FALSE(tool.empty()) << "rsvg-convert is missing: run scripts/install-deps.sh";
  // EXPECT_FALSE lets the function go on, so it leaves here with a png that is not valid.
  if (tool.empty()) return {};
  run_output got = run_program(tool, {svg, "-o", png_path});
  EXPECT_EQ(got.status, 0) << got.err;
  return read_png(png_path);
}
