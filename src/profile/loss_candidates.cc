#include "profile/loss_candidates.h"

#include "profile/delay_histogram.h"

// Raises the threshold and drops the values under it.  The new threshold
// is the smallest delay at which the lost markers and the delays at or
// above it, counted so far and projected over the whole pass, fill at most
// seven eighths of the record, so that it seldom has to rise again; and at
// which they free an eighth of it now, whatever the projection says.  Every
// delay at or above the old threshold is in the record, so `bins` tells how
// many entries each new threshold keeps.
void raise_threshold(loss_candidates& c, const uint32_t* bins, uint32_t read) {
  if (c.dense) {
    for (uint32_t i = 0; i < c.size; ++i) c.positions[i] = i;
    c.dense = false;
  }
  // At least one entry must come free, however small the record.
  uint64_t budget = c.capacity - (c.capacity >= 16 ? c.capacity / 8 : 1);
  if (c.lost_markers > budget) {
    c.overflowed = true;
    c.size = 0;
    return;
  }
  uint64_t planned = c.planned > read ? c.planned : read;
  uint64_t kept = c.lost_markers;
  int32_t t = kDelayBins;
  while (t > c.threshold + 1 && kept + bins[t - 1] <= budget &&
         (kept + bins[t - 1]) * planned <= budget * read)
    kept += bins[--t];
  c.threshold = t;
  uint32_t n = 0;
  for (uint32_t i = 0; i < c.size; ++i) {
    if (c.values[i] != kLostMarker && c.values[i] < t) continue;
    c.positions[n] = c.positions[i];
    c.values[n] = c.values[i];
    ++n;
  }
  c.size = n;
}

void init_candidates(loss_candidates& c, uint32_t* positions, int16_t* values,
                     uint32_t capacity, uint32_t planned) {
  c = loss_candidates();
  c.planned = planned;
  c.positions = positions;
  c.values = values;
  c.capacity = capacity;
  c.overflowed = capacity < 2;
  c.dense = !c.overflowed;
}

bool candidates_cover(const loss_candidates& c, uint32_t jbm_delay) {
  // Late means greater than the delay: at least jbm_delay + 1.
  return !c.overflowed && uint64_t(jbm_delay) + 1 >= uint64_t(c.threshold);
}

uint32_t first_candidate_at(const loss_candidates& c, uint32_t position) {
  if (c.dense) return position < c.size ? position : c.size;
  uint32_t lo = 0, hi = c.size;
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    if (c.positions[mid] < position)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}
