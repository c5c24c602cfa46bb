/// A bounded record, kept by the first pass, of every value that could give
/// a loss symbol in the pattern: each lost marker, and each delay at or
/// above a threshold, with its place in the order the first pass read the
/// window.  Once the delay is known, the record covers it when every late
/// delay is at or above the threshold; the pattern then follows from the
/// record alone and the profile need not be read again.
///
/// The record decides itself what it keeps (candidate_wanted).  It starts
/// out taking every value, one 16-bit word each at the index of its position
/// ("dense").  When it fills up, the threshold rises, far enough that at the
/// rate seen so far the rest of the pass will not fill it again, and the
/// values under it are dropped; the rest are kept compactly ("sparse"): one
/// word per value, 11 bits of value and 5 bits of the distance to the value
/// before it, with a word of 5 more bits of distance in front where the
/// distance is larger.  If the lost markers alone would leave less than an
/// eighth of it free, recording stops and the record is marked overflowed.
#ifndef JBMPATTERN_PROFILE_LOSS_CANDIDATES_H_
#define JBMPATTERN_PROFILE_LOSS_CANDIDATES_H_

#include <stdint.h>

#include "profile/value.h"

/// A sparse word: 11 bits of value + 1 (0..2000), or kSparseGapCode for a
/// word of distance only, over 5 bits of distance.
constexpr uint32_t kSparseGapBits = 5;
constexpr uint16_t kSparseGapCode = 2047;

struct loss_candidates {
  uint16_t* words = nullptr;
  uint32_t capacity = 0;      ///< words
  uint32_t used = 0;          ///< words
  uint32_t entries = 0;       ///< values recorded
  uint32_t lost_markers = 0;  ///< how many of them are -1 (sparse only)
  uint32_t next_position = 0; ///< the position after the last one recorded
  int32_t threshold = 0;      ///< every delay at or above it is recorded
  uint32_t planned = 0;       ///< values the pass is expected to read
  uint32_t dense_limit = 0;   ///< words a dense record fills before it thins out
  float aim_target = 0;       ///< the late-loss target, in percent, if known
  bool aim_delay = false;     ///< the delay is known: aim_delay_ms
  uint32_t aim_delay_ms = 0;
  bool overflowed = false;    ///< nothing is recorded; the record is of no use
  bool room_bound = false;    ///< its room, not its aim, set the threshold once
  bool dense = false;         ///< every value so far, word i read at position i
};

/// Storage for `capacity` words; a capacity under 16 records nothing.  The
/// pass is expected to read about `planned` values; the threshold rises
/// with that in view.
void init_candidates(loss_candidates& c, uint16_t* words, uint32_t capacity,
                     uint32_t planned);

/// Tells the record what it is for, so that a pass that will not fit keeps
/// only what can matter: with the delay known (`delay_known`), the delays
/// late at it; with a late-loss target (percent, `late_target` > 0), about
/// twice the share of delays the target lets be late.  Such a record stays
/// dense for its first 64 Ki values only, then thins out.  Without a call
/// the record keeps as much as its room allows.
void aim_candidates(loss_candidates& c, float late_target, bool delay_known, uint32_t delay);

/// Whether the record takes the value `v` (-1 or a delay) now.
inline bool candidate_wanted(const loss_candidates& c, int32_t v) {
  return !c.overflowed && (v == kLostMarker || v >= c.threshold);
}

void record_candidate_slowly(loss_candidates& c, const uint32_t* bins, uint32_t position,
                             int32_t v);

/// Takes a value the record wants, read at `position` (positions increase
/// from one call to the next).  `bins` counts every delay read so far, `v`
/// included: the record needs it to raise its threshold.
inline void record_candidate(loss_candidates& c, const uint32_t* bins, uint32_t position,
                             int32_t v) {
  // Mostly: a sparse record with room, and a short distance, one word.
  uint32_t gap = position - c.next_position;
  if (c.dense || gap >= (1u << kSparseGapBits) || c.capacity - c.used < 8) {
    record_candidate_slowly(c, bins, position, v);
    return;
  }
  c.words[c.used++] = uint16_t(uint32_t(v + 1) << kSparseGapBits | gap);
  c.next_position = position + 1;
  ++c.entries;
  c.lost_markers += v == kLostMarker;
}

/// Whether record_candidate() of `v` at `position` would read `bins`: a
/// value the record wants that it cannot take in one word.
inline bool candidate_reads_counts(const loss_candidates& c, uint32_t position, int32_t v) {
  return candidate_wanted(c, v) && (c.dense || position - c.next_position >= (1u << kSparseGapBits) ||
                                    c.capacity - c.used < 8);
}

/// A dense record is filled in place: the next `dense_room()` values read
/// go to dense_tail()[0], [1], ... as dense_word(v), and then
/// dense_taken() says how many went there.
inline uint32_t dense_room(const loss_candidates& c) { return c.dense ? c.dense_limit - c.used : 0; }
inline uint16_t* dense_tail(loss_candidates& c) { return c.words + c.used; }
inline uint16_t dense_word(int32_t v) { return uint16_t(int16_t(v)); }
inline void dense_taken(loss_candidates& c, uint32_t n) { c.used += n; }

/// Words to leave free in front of each part's storage where records of
/// parts of a pass share one record's storage (join_candidates).
constexpr uint32_t kJoinSlack = 16;

/// Joins to `c`, which holds the values read before position `base`, the
/// record `part` of the values read from `base` on (its positions counted
/// from 0).  The joined record keeps the lost markers and the delays at or
/// above the higher of the two thresholds; an overflowed part overflows it.
/// `part`'s words may lie in `c`'s storage, after `c`'s and at least
/// kJoinSlack words beyond all that `c` held before: the record is rewritten
/// front to back, never past what it has still to read.
void join_candidates(loss_candidates& c, const loss_candidates& part, uint32_t base);

/// False when what the record is aimed at, among `values` values, would
/// not fit it: its room, not its aim, would then set the threshold.
bool aim_may_fit(const loss_candidates& c, uint32_t values);

/// Gives the record up: it records nothing more and covers no delay.
void drop_candidates(loss_candidates& c);

/// True when the record holds every value that `jbm_delay` makes a loss.
bool candidates_cover(const loss_candidates& c, uint32_t jbm_delay);

/// A place in the record, to read it in order from there.
struct candidate_cursor {
  uint32_t index = 0;          ///< the next word
  uint32_t next_position = 0;  ///< the position after the last entry read
};

/// Reads the next entry of a sparse record; false at its end.
inline bool next_candidate(const loss_candidates& c, candidate_cursor& at, uint32_t& position,
                           int32_t& value) {
  uint32_t gap = 0;
  while (at.index < c.used) {
    uint16_t w = c.words[at.index++];
    gap = gap << kSparseGapBits | (w & ((1u << kSparseGapBits) - 1));
    uint16_t code = w >> kSparseGapBits;
    if (code == kSparseGapCode) continue;
    position = at.next_position + gap;
    at.next_position = position + 1;
    value = int32_t(code) - 1;
    return true;
  }
  return false;
}

/// The value at `position` of a dense record.
inline int32_t dense_value(const loss_candidates& c, uint32_t position) {
  return int16_t(c.words[position]);
}

#endif  // JBMPATTERN_PROFILE_LOSS_CANDIDATES_H_
