/// Pictures rendered as a reader sees them: an SVG file through a real
/// renderer (rsvg-convert) into a PNG, and what the PNG's header says.
#ifndef JBMPATTERN_TESTS_SUPPORT_SVG_RENDER_H_
#define JBMPATTERN_TESTS_SUPPORT_SVG_RENDER_H_

#include <stddef.h>
#include <stdint.h>

#include <string>

struct png {
  bool valid = false;
  uint32_t width = 0, height = 0;
  size_t bytes = 0;
};

/// The header of the PNG file at `path`; not valid when it is none.
png read_png(const std::string& path);

/// Renders `svg` into `png_path`; a missing renderer or a failed rendering
/// fails the test that calls it.
png render(const std::string& svg, const std::string& png_path);

#endif  // JBMPATTERN_TESTS_SUPPORT_SVG_RENDER_H_
