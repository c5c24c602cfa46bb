#include "profile/loss_candidates.h"

namespace {

// An entry and, for the largest distances, six words of distance.
constexpr uint32_t kMaxEntryWords = 7;

// Writes the entry `v`, `gap` positions after the one before it, at word
// `at`; returns the word after it.
uint32_t encode(uint16_t* words, uint32_t at, uint32_t gap, int32_t v) {
  constexpr uint32_t mask = (1u << kSparseGapBits) - 1;
  uint32_t high = gap >> kSparseGapBits;
  int groups = 0;
  for (uint32_t x = high; x != 0; x >>= kSparseGapBits) ++groups;
  for (int g = groups - 1; g >= 0; --g)
    words[at++] = uint16_t(kSparseGapCode << kSparseGapBits | ((high >> (kSparseGapBits * g)) & mask));
  words[at++] = uint16_t(uint32_t(v + 1) << kSparseGapBits | (gap & mask));
  return at;
}

// Keeps the lost markers and the delays at or above `t`, sparse.  Each
// entry dropped frees at least the word that a longer distance may need,
// so the record is rewritten in place, front to back.
void keep_from(loss_candidates& c, int32_t t) {
  uint32_t out = 0, next = 0, entries = 0, lost = 0;
  auto keep = [&](uint32_t position, int32_t v) {
    if (v != kLostMarker && v < t) return;
    out = encode(c.words, out, position - next, v);
    next = position + 1;
    ++entries;
    lost += v == kLostMarker;
  };
  if (c.dense) {
    for (uint32_t i = 0; i < c.used; ++i) keep(i, dense_value(c, i));
    c.dense = false;
  } else {
    candidate_cursor at;
    uint32_t position;
    int32_t v;
    while (next_candidate(c, at, position, v)) keep(position, v);
  }
  c.used = out;
  c.next_position = next;
  c.entries = entries;
  c.lost_markers = lost;
  c.threshold = t;
}

// The entries that a record aimed at a late-loss target keeps of
// `planned` values for the late delays: twice the target's share.
double late_budget_of(const loss_candidates& c, uint64_t planned) {
  return 2 * double(c.aim_target) / 100 * double(planned) + 256;
}

// The words a record may fill before it raises its threshold: it keeps an
// eighth free.
uint64_t free_words_of(const loss_candidates& c) {
  return c.capacity / 8 > kMaxEntryWords ? c.capacity / 8 : kMaxEntryWords;
}

// Raises the threshold of a full record and drops the values under it, or
// marks it overflowed.  The new threshold is the smallest delay at which
// the lost markers and the delays at or above it, counted so far and
// projected over the whole pass, fill at most seven eighths of the record,
// so that it seldom has to rise again; and at which they free an eighth of
// it now, whatever the projection says.  Every delay at or above the old
// threshold is in the record, so `bins` tells how many entries each new
// threshold keeps; words per entry are as the record has had them so far.
void raise_threshold(loss_candidates& c, const uint32_t* bins, uint32_t read) {
  if (c.dense) {
    c.lost_markers = 0;
    for (uint32_t i = 0; i < c.used; ++i) c.lost_markers += c.words[i] == dense_word(kLostMarker);
  }
  uint32_t entries = c.dense ? c.used : c.entries;
  uint64_t free_words = free_words_of(c);
  uint64_t budget_words = c.capacity - free_words;
  // Entries that fit the budget, at the words per entry seen so far.
  uint64_t budget = entries == 0 || c.used <= entries ? budget_words
                                                      : budget_words * entries / c.used;
  if (c.lost_markers > budget) {
    c.overflowed = c.room_bound = true;
    c.used = c.entries = 0;
    return;
  }
  uint64_t planned = c.planned > read ? c.planned : read;
  uint64_t kept = c.lost_markers;
  int32_t t = kDelayBins;
  while (t > c.threshold + 1 && kept + bins[t - 1] <= budget &&
         (kept + bins[t - 1]) * planned <= budget * read)
    kept += bins[--t];
  // What the record is for may need less.
  int32_t aimed = 0;
  if (c.aim_delay) {
    aimed = first_late_delay(c.aim_delay_ms) < uint64_t(kDelayBins)
                ? int32_t(first_late_delay(c.aim_delay_ms)) : kDelayBins;
  } else if (c.aim_target > 0) {
    double late_budget = late_budget_of(c, planned);
    uint64_t late = 0;
    aimed = kDelayBins;
    while (aimed > 0 && double(late + bins[aimed - 1]) * double(planned) <= late_budget * double(read))
      late += bins[--aimed];
  }
  if (aimed > t)
    t = aimed;
  else if (t > aimed)
    c.room_bound = true;
  keep_from(c, t);
  // Longer distances may take more words than the estimate: rise on until
  // the room is there, or give up.
  while (c.capacity - c.used < free_words) {
    c.room_bound = true;
    if (c.threshold >= kDelayBins) {
      drop_candidates(c);
      return;
    }
    uint64_t deficit = free_words - (c.capacity - c.used), dropped = 0;
    t = c.threshold;
    while (t < kDelayBins && dropped < deficit) dropped += bins[t++];
    keep_from(c, t);
  }
}

}  // namespace

void init_candidates(loss_candidates& c, uint16_t* words, uint32_t capacity,
                     uint32_t planned) {
  c = loss_candidates();
  c.planned = planned;
  c.words = words;
  c.capacity = capacity;
  c.dense_limit = capacity;
  c.overflowed = capacity < 16;
  c.dense = !c.overflowed;
}

void aim_candidates(loss_candidates& c, float late_target, bool delay_known, uint32_t delay) {
  c.aim_target = late_target;
  c.aim_delay = delay_known;
  c.aim_delay_ms = delay;
  // Then the record soon learns which delays it may drop.
  constexpr uint32_t kDenseStart = 64 * 1024;
  if (c.planned > c.capacity && c.capacity > kDenseStart) c.dense_limit = kDenseStart;
}

void record_candidate_slowly(loss_candidates& c, const uint32_t* bins, uint32_t position,
                             int32_t v) {
  if (dense_room(c) > 0) {  // dense: `position` is c.used
    *dense_tail(c) = dense_word(v);
    dense_taken(c, 1);
    return;
  }
  if (c.dense || c.capacity - c.used < kMaxEntryWords) {
    raise_threshold(c, bins, position + 1);
    if (!candidate_wanted(c, v)) return;
  }
  c.used = encode(c.words, c.used, position - c.next_position, v);
  c.next_position = position + 1;
  ++c.entries;
  c.lost_markers += v == kLostMarker;
}

void join_candidates(loss_candidates& c, const loss_candidates& part, uint32_t base) {
  if (c.overflowed) return;
  if (part.overflowed) {
    drop_candidates(c);
    return;
  }
  int32_t t = c.threshold > part.threshold ? c.threshold : part.threshold;
  if (c.dense || t > c.threshold) keep_from(c, t);
  auto keep = [&](uint32_t position, int32_t v) {
    if (v != kLostMarker && v < t) return;
    c.used = encode(c.words, c.used, base + position - c.next_position, v);
    c.next_position = base + position + 1;
    ++c.entries;
    c.lost_markers += v == kLostMarker;
  };
  if (part.dense) {
    for (uint32_t i = 0; i < part.used; ++i) keep(i, dense_value(part, i));
  } else {
    candidate_cursor at;
    uint32_t position;
    int32_t v;
    while (next_candidate(part, at, position, v)) keep(position, v);
  }
}

bool aim_may_fit(const loss_candidates& c, uint32_t values) {
  if (c.overflowed || c.aim_delay || c.aim_target <= 0) return !c.overflowed;
  return late_budget_of(c, values) <= double(c.capacity - free_words_of(c));
}

void drop_candidates(loss_candidates& c) {
  c.overflowed = true;
  c.used = c.entries = 0;
}

bool candidates_cover(const loss_candidates& c, uint32_t jbm_delay) {
  return !c.overflowed && first_late_delay(jbm_delay) >= uint64_t(c.threshold);
}
