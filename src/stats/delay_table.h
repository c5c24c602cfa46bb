/// The trade-off between jitter-buffer delay and late loss, as a CSV table:
/// the header "delay_ms,packets,late_packets,late_loss_percent", then one
/// row for each delay from 0 to the largest delay in the window.  `packets`
/// have that delay, `late_packets` a greater one, and late_loss_percent is
/// late_packets x 100 / processed values by the percentage rule, with three
/// decimals.  A window without a received packet gives the header alone.
#ifndef JBMPATTERN_STATS_DELAY_TABLE_H_
#define JBMPATTERN_STATS_DELAY_TABLE_H_

#include <stddef.h>
#include <stdint.h>

#include "profile/delay_histogram.h"

/// Writes the table to standard output.
void print_delay_table(const delay_histogram& h);

/// The tables of `count` profiles in one, each row led by its profile's
/// path (CSV-quoted where it holds a comma, a quote or a line end), under
/// the header "profile,delay_ms,packets,late_packets,late_loss_percent".
void print_delay_tables(const delay_histogram* h, const char* const* names, size_t count);

#endif  // JBMPATTERN_STATS_DELAY_TABLE_H_
