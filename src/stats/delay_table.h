/// The trade-off between jitter-buffer delay and late loss, as a CSV table:
/// the header "delay_ms,packets,late_packets,late_loss_percent", then one
/// row for each delay from 0 to the largest delay in the window.  `packets`
/// have that delay, `late_packets` a greater one, and late_loss_percent is
/// late_packets x 100 / processed values by the percentage rule, with three
/// decimals.  A window without a received packet gives the header alone.
///
/// With ratings (--quality), each row gains `r_factor` and `mos`, the
/// E-model's at that delay (three decimals), and a section of its own
/// follows: a record for each profile whose first field is `best`, naming
/// the delay that rates best with its R and MOS, or `none`.
#ifndef JBMPATTERN_STATS_DELAY_TABLE_H_
#define JBMPATTERN_STATS_DELAY_TABLE_H_

#include <stddef.h>
#include <stdint.h>

#include "profile/delay_histogram.h"
#include "quality/delay_quality.h"

/// Writes the table to standard output; with `steps`, rated by `k`.
void print_delay_table(const delay_histogram& h, const step_counts* steps = nullptr,
                       const codec* k = nullptr);

/// The tables of `count` profiles in one, each row led by its profile's
/// path (CSV-quoted where it holds a comma, a quote or a line end), under
/// the header "profile,delay_ms,packets,late_packets,late_loss_percent".
void print_delay_tables(const delay_histogram* h, const char* const* names, size_t count,
                        const step_counts* steps = nullptr, const codec* k = nullptr);

/// After an empty line, "best,DELAY,R,MOS" (R and MOS with three
/// decimals), or "best,none,," where the window received nothing; with
/// several profiles, "best,PROFILE,..." for each.
void print_best_delays(const best_delay* best, const char* const* names, size_t count);

#endif  // JBMPATTERN_STATS_DELAY_TABLE_H_
