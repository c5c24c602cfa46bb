/// What the suite's SVG pictures share: the document's start, text made safe
/// for XML, the steps of a readable axis, and the palette.
///
/// What a caller may rely on: write_svg_text() writes well-formed XML
/// character data or attribute text for any bytes (what is not valid UTF-8
/// or is a control character becomes '?').
#ifndef JBMPATTERN_PICTURE_SVG_TEXT_H_
#define JBMPATTERN_PICTURE_SVG_TEXT_H_

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "base/output.h"

/// Text for an XML attribute or element: markup characters escaped, bytes
/// that are not valid UTF-8 and control characters shown as '?'.
void write_svg_text(output& out, const char* text);

/// The XML declaration, the <svg> element of a picture of `width` by
/// `height` pixels in the suite's font, and its white ground.
void write_svg_start(output& out, double width, double height);

/// The smallest of 1, 2 or 5 times a power of ten that is at least `x`.
double nice_ceiling(double x);

/// About how wide `text` is in the suite's font at `font_size` pixels: a
/// width to lay text out by, a little over most text's, since the
/// renderer's fonts differ.
double text_width(const char* text, double font_size);

/// `n` with a comma between groups of three digits ("12,820").
std::string grouped(uint64_t n);

/// A share in percent as every picture writes it: two decimals ("0.87"),
/// and enough digits to show a share under 0.01 that is not 0 ("0.004").
std::string percent_text(double percent);

/// The profiles' colours: blue, vermilion, bluish green and reddish purple
/// of Okabe and Ito's palette, made to be told apart by every eye, then
/// black, wine, olive and grey; each at least 3:1 against white (no
/// yellow, orange or sky blue, which are faint on it).
constexpr const char* kPalette[] = {"#0072B2", "#D55E00", "#009E73", "#CC79A7",
                                    "#000000", "#882255", "#8A8A00", "#666666"};
constexpr size_t kPaletteColours = sizeof kPalette / sizeof kPalette[0];

#endif  // JBMPATTERN_PICTURE_SVG_TEXT_H_
