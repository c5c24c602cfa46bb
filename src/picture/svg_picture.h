/// The trade-off between jitter-buffer delay and late loss, drawn as a
/// self-contained SVG 1.1 picture.
///
/// For one profile: the delay histogram as bars (left axis; bins of 1 ms,
/// or wider where the delay axis is wide, as the axis title says), the
/// late-loss curve on a logarithmic percentage scale from 100 % down to
/// 0.001 % in every picture (right axis, with a grid line a decade and
/// lighter ones at 2 and 5 times each), and dashed markers at the delays
/// that late-loss targets of 0.1 %, 1 % and 5 % select, each labelled
/// with its delay, its target and the frames it erases, lost or late.
/// For several: one late-loss curve per profile in its own colour (eight,
/// then the same again dashed), each profile's marker for 1 %, and up to
/// six profiles a legend and labels; above six, a table under the plot in
/// their place (name, 1 % delay, frames erased there, network loss).
/// Profiles are named by what tells them apart (picture/profile_names.h).
///
/// What a caller may rely on: a delay d is drawn at the axis position of
/// d (a bar of a bin covers its delays, [d, d + width)); a label is placed
/// where no marker line, curve or other label crosses it, if the plot has
/// such a place; the bars are drawn over the curve, so it never hides them.
/// The delay axis runs from 0 to a little past the largest marker or the
/// 99.9th percentile of the delays, whichever is larger, unless the caller
/// gives its end; where it stops short of the largest delay, a note says
/// so.  Every colour that tells a profile or a marker apart has a contrast
/// of at least 3:1 against white.  Marker lines, label boxes, the curves,
/// the axes' ticks and grid lines, the legend's and the table's entries
/// carry classes (marker, label, curve, delay-tick, loss-grid,
/// loss-grid-minor, loss-tick, legend-entry, legend-marker, table-name,
/// table-delay, table-erased, table-lost, table-swatch, axis-end-note,
/// past-axis) so that their geometry can be checked.
#ifndef JBMPATTERN_PICTURE_SVG_PICTURE_H_
#define JBMPATTERN_PICTURE_SVG_PICTURE_H_

#include <stddef.h>
#include <stdint.h>

#include "base/output.h"
#include "profile/delay_histogram.h"

/// The rating of --quality for one profile: R at every delay from 0 to
/// 1999 ms, and the delay that rates best (none where nothing was
/// received).
struct rating_curve {
  const double* r;  ///< kDelayBins values
  bool found = false;
  uint32_t best_delay = 0;
  double best_r = 0, best_mos = 0;
};

struct picture_caption {
  const char* const* profile_names;
  size_t profiles;
  int32_t shift;
  int32_t length;
  int32_t delay_axis_end_ms;  ///< 0: chosen from the profiles
  /// Each profile's lines where its window wrapped round them (the window
  /// longer than the file after the skip), else 0: the picture says so.
  const uint32_t* wrapped_lines = nullptr;
  /// With --quality, each profile's rating, drawn against the same delay
  /// axis in a panel of its own under the trade-off plot, with `codec`.
  const rating_curve* ratings = nullptr;
  const char* codec = nullptr;
};

/// Writes the picture of the profiles' histograms `h` (caption.profiles of
/// them) to `out`.  The caller flushes `out` and checks it for errors.
void write_svg_picture(output& out, const delay_histogram* h, const picture_caption& caption);

#endif  // JBMPATTERN_PICTURE_SVG_PICTURE_H_
