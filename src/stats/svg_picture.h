/// The trade-off between jitter-buffer delay and late loss, drawn as a
/// self-contained SVG 1.1 picture: the delay histogram as bars (packets per
/// ms, left axis), the late-loss curve over it on a logarithmic percentage
/// scale (right axis), and dashed markers at the delays that late-loss
/// targets of 0.1 %, 1 % and 5 % select, each labelled with its delay and
/// target.  The title names the profile, the window and the network loss.
#ifndef JBMPATTERN_STATS_SVG_PICTURE_H_
#define JBMPATTERN_STATS_SVG_PICTURE_H_

#include <stdint.h>

#include "output.h"
#include "profile/delay_histogram.h"

struct picture_caption {
  const char* profile_name;
  int32_t shift;
  int32_t length;
};

/// Writes the picture of `h` to `out`.  The caller flushes `out` and checks
/// it for errors.
void write_svg_picture(output& out, const delay_histogram& h,
                       const picture_caption& caption);

#endif  // JBMPATTERN_STATS_SVG_PICTURE_H_
