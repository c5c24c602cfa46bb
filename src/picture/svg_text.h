/// What the suite's SVG pictures share: the document's start, text made safe
/// for XML, the steps of a readable axis, and the palette.
///
/// What a caller may rely on: write_svg_text() writes well-formed XML
/// character data or attribute text for any bytes (what is not valid UTF-8
/// or is a control character becomes '?').
#ifndef JBMPATTERN_PICTURE_SVG_TEXT_H_
#define JBMPATTERN_PICTURE_SVG_TEXT_H_

#include <stddef.h>

#include "base/output.h"

/// Text for an XML attribute or element: markup characters escaped, bytes
/// that are not valid UTF-8 and control characters shown as '?'.
void write_svg_text(output& out, const char* text);

/// The XML declaration, the <svg> element of a picture of `width` by
/// `height` pixels in the suite's font, and its white ground.
void write_svg_start(output& out, double width, double height);

/// The smallest of 1, 2 or 5 times a power of ten that is at least `x`.
double nice_ceiling(double x);

/// The colours of Okabe and Ito, made to be told apart by every eye,
/// darkest first after the blue.
constexpr const char* kOkabeIto[] = {"#0072B2", "#D55E00", "#009E73", "#CC79A7",
                                     "#E69F00", "#56B4E9", "#000000", "#F0E442"};
constexpr size_t kOkabeItoColours = sizeof kOkabeIto / sizeof kOkabeIto[0];

#endif  // JBMPATTERN_PICTURE_SVG_TEXT_H_
