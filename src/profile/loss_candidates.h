/// A bounded record, kept by the first pass, of every value that could give
/// a loss symbol in the pattern: each lost marker, and each delay at or
/// above a threshold, with its place in the order the first pass read the
/// window.  Once the delay is known, a delay of at least threshold - 1 ms
/// makes every late packet one of the recorded values, so the pattern
/// follows from the record alone and the profile need not be read again.
///
/// The record starts out taking every value; while it does, the values
/// alone are kept, each at the index of its position ("dense").  When it
/// fills up, the
/// threshold rises (far enough that, at the rate seen so far, the rest of
/// the pass will not fill it again) and the values under it are dropped.
/// If the lost markers alone would leave less than an eighth of it free,
/// recording stops and the record is marked as overflowed.
#ifndef JBMPATTERN_PROFILE_LOSS_CANDIDATES_H_
#define JBMPATTERN_PROFILE_LOSS_CANDIDATES_H_

#include <stdint.h>

struct loss_candidates {
  uint32_t* positions = nullptr;  ///< in increasing order; unused while dense
  int16_t* values = nullptr;
  uint32_t capacity = 0;
  uint32_t size = 0;
  uint32_t lost_markers = 0;  ///< how many of the values are -1
  int32_t threshold = 0;      ///< every delay at or above it is recorded
  uint32_t planned = 0;       ///< values the pass is expected to read
  bool overflowed = false;    ///< nothing is recorded; the record is of no use
  bool dense = false;         ///< every value so far, entry i read at position i
};

/// Storage for `capacity` entries; a capacity of 0 records nothing.  The
/// pass is expected to read about `planned` values; the threshold rises with
/// that in view.
void init_candidates(loss_candidates& c, uint32_t* positions, int16_t* values,
                     uint32_t capacity, uint32_t planned);

/// Raises the threshold of a full record and drops the values under it, or
/// marks it overflowed.  `bins` counts every delay read so far; `read` is
/// how many values the pass has read.
void raise_threshold(loss_candidates& c, const uint32_t* bins, uint32_t read);

/// Records the value `v` (-1, or at least the threshold) read at `position`.
/// `bins` counts every delay read so far, `v` included.
inline void record_candidate(loss_candidates& c, const uint32_t* bins,
                             uint32_t position, int32_t v) {
  if (c.size == c.capacity) {
    raise_threshold(c, bins, position + 1);
    if (c.overflowed || (v != -1 && v < c.threshold)) return;
  }
  c.positions[c.size] = position;
  c.values[c.size] = int16_t(v);
  ++c.size;
  c.lost_markers += v == -1;
}

/// True when the record holds every value that `jbm_delay` makes a loss.
bool candidates_cover(const loss_candidates& c, uint32_t jbm_delay);

/// The index of the first entry at `position` or later.
uint32_t first_candidate_at(const loss_candidates& c, uint32_t position);

inline uint32_t candidate_position(const loss_candidates& c, uint32_t i) {
  return c.dense ? i : c.positions[i];
}

#endif  // JBMPATTERN_PROFILE_LOSS_CANDIDATES_H_
