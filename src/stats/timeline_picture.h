/// The timeline of jbmpattern-stats --timeline: each profile's window drawn
/// over time as a self-contained SVG 1.1 picture, one panel a profile on a
/// shared time axis.
///
/// A panel shows the delays (each packet's, or, where the window has more
/// values than the plot has columns, each column's smallest to largest as
/// a band and its median as a line), the jitter-buffer delay as a line
/// across them, the lost packets in a band of their own above, the late
/// ones (a delay greater than the line) where they rise above the line,
/// and under it a strip of the error pattern those make, lost and late
/// together.
///
/// What a caller may rely on: the elements carry classes (delay-trace,
/// delay-band, deadline, lost, late, pattern-error, time-tick); each lost,
/// late and pattern-error mark has `data-packets`, the packets it stands
/// for, so that a panel's marks add up to its window's lost and late
/// counts; the deadline has `data-delay`, its delay in ms.  A mark is
/// darker the larger the share of its column's packets it stands for,
/// against the largest share of its kind in the panel.  The file
/// grows with the columns, not with the window.
#ifndef JBMPATTERN_STATS_TIMELINE_PICTURE_H_
#define JBMPATTERN_STATS_TIMELINE_PICTURE_H_

#include <stddef.h>
#include <stdint.h>

#include "base/output.h"
#include "stats/timeline_columns.h"

/// The columns of the plot: a window of more values is drawn per column.
constexpr uint32_t kTimelineColumns = 780;

struct timeline_panel {
  const char* name;
  const timeline_summary* summary;  ///< at the panel's jitter-buffer delay
};

struct timeline_caption {
  int32_t shift;
  int32_t length;
  double interval_ms;    ///< between packets
  double target;         ///< the late-loss target that chose the deadlines; < 0: given
};

/// Writes the picture of `panels` (`n` of them) to `out`.  The caller
/// flushes `out` and checks it for errors.
void write_timeline_picture(output& out, const timeline_panel* panels, size_t n,
                            const timeline_caption& caption);

#endif  // JBMPATTERN_STATS_TIMELINE_PICTURE_H_
