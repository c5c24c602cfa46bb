/// What a profile value means, defined once for every unit: the lost
/// marker, the range of delays, and when a packet is late.
///
/// A value is -1 (the packet never arrived) or a delay of 0..1999 ms;
/// anything else is out of range.  A packet is late when its delay is
/// greater than the jitter-buffer delay, the two compared as unsigned
/// 32-bit numbers, so that a negative -d (a huge unsigned delay) makes no
/// packet late.
#ifndef JBMPATTERN_PROFILE_VALUE_H_
#define JBMPATTERN_PROFILE_VALUE_H_

#include <stdint.h>

constexpr int32_t kLostMarker = -1;
/// One bin per millisecond of delay, 0..1999.
constexpr int32_t kDelayBins = 2000;

inline bool is_delay(int32_t v) { return uint32_t(v) < uint32_t(kDelayBins); }

inline bool in_range(int32_t v) { return is_delay(v) || v == kLostMarker; }

/// The smallest delay that is late at `jbm_delay`.
inline uint64_t first_late_delay(uint32_t jbm_delay) { return uint64_t(jbm_delay) + 1; }

inline bool is_late(int32_t delay, uint32_t jbm_delay) { return uint32_t(delay) > jbm_delay; }

/// The value gives a loss symbol: lost, or late.
inline bool is_loss(int32_t v, uint32_t jbm_delay) {
  return (v == kLostMarker) | is_late(v, jbm_delay);
}

#endif  // JBMPATTERN_PROFILE_VALUE_H_
