/// The second pass over the window of a profile: the pattern of what the
/// first pass (profile/window.h) counted and recorded, classified at the
/// jitter-buffer delay.  It comes from the loss record where the record
/// covers the delay, else from reading the file again, which must then
/// give exactly what the first pass counted.
#ifndef JBMPATTERN_PATTERN_SECOND_PASS_H_
#define JBMPATTERN_PATTERN_SECOND_PASS_H_

#include <stdint.h>

#include "pattern/pattern_writer.h"
#include "profile/delay_histogram.h"
#include "profile/loss_candidates.h"
#include "profile/tail_parts.h"
#include "profile/window_reader.h"
#include "profile/window_shape.h"

/// The second pass: writes the pattern of the window that count_window()
/// read into `counted` and `candidates`, classified at `jbm_delay`, and
/// writes it all out.  With the `layout` of a tail the first pass read on
/// threads, a profile read again is read on them too, each part writing its
/// own range of the pattern, where the pattern is a regular file.
window_result write_window(window_reader& r, int32_t shift, const window_shape& shape,
                           const delay_histogram& counted, const loss_candidates& candidates,
                           pattern_writer& w, uint32_t jbm_delay,
                           const tail_layout* layout = nullptr);

#endif  // JBMPATTERN_PATTERN_SECOND_PASS_H_
