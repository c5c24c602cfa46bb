/// The timeline of jbmpattern-stats --timeline: each profile's window drawn
/// over time as a self-contained SVG 1.1 picture, one panel a profile on a
/// shared time axis, in the unit that suits its span.
///
/// A panel shows, from the top: the share of each column's packets lost
/// and late, stacked, on a small axis of its own in percent; the delays
/// (each packet's, or, where a column holds several values, its median and
/// its largest delay as lines, and from 100 values a column its 99th
/// percentile too), the jitter-buffer delay as a line across them with
/// what it gives beside the plot; and a strip of the error pattern, each
/// column's mark split between its lost and its late frames.  Every panel
/// shares one delay axis: linear to a round delay above the delays'
/// largest, or, where that is more than twice a round delay above the
/// body of the delays (the 99th percentile of every window's and every
/// jitter-buffer delay, times 1.2), broken there: the lower 70 % of the
/// plot for the body, the rest for the spikes, the break marked and said.
///
/// What a caller may rely on: the elements carry classes (panel-heading,
/// rate-frame, plot-frame, delay-tick with data-ms, delay-axis-break,
/// delay-axis-note, delay-trace, delay-p99, delay-max, deadline,
/// deadline-label, lost, late, pattern-strip, pattern-lost, pattern-late,
/// time-tick, time-axis-title, column-span); each lost, late,
/// pattern-lost and pattern-late mark has `data-packets`, the packets it
/// stands for, so that a panel's marks of each kind add up to its window's
/// lost and late counts; the deadline has `data-delay`, its delay in ms.
/// No mark is drawn lighter for a smaller share: its height says it.  The
/// file grows with the columns, not with the window.
#ifndef JBMPATTERN_PICTURE_TIMELINE_PICTURE_H_
#define JBMPATTERN_PICTURE_TIMELINE_PICTURE_H_

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "base/output.h"
#include "profile/delay_histogram.h"

/// What the picture draws of a column once the jitter-buffer delay is
/// known: a few numbers, however many values the column holds.
struct column_summary {
  uint32_t values = 0, lost = 0, late = 0;  ///< late: a delay greater than the deadline
  /// The smallest, the median (the lower middle), the 99th percentile (the
  /// ceil(0.99 n)-th smallest of n) and the largest delay; -1 when the
  /// column received nothing.
  int32_t smallest = -1, median = -1, p99 = -1, largest = -1;
};

/// A window of a profile as a panel draws it: its columns of consecutive
/// values (column c holds the values [c n / C, (c + 1) n / C) of n in C),
/// each summed up at the panel's jitter-buffer delay `deadline_ms`.
struct timeline_summary {
  uint32_t length = 0;
  std::vector<column_summary> columns;
  delay_histogram histogram;
  uint32_t wrapped_lines = 0;
  uint32_t deadline_ms = 0;

  uint32_t first_of(uint32_t c) const {
    return uint32_t(uint64_t(c) * length / columns.size());
  }
};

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

#endif  // JBMPATTERN_PICTURE_TIMELINE_PICTURE_H_
