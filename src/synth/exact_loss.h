/// The losses of an exact condition, as codec test plans name them: of
/// the packets between the guards, exactly round(room x percent / 100)
/// lost (half up), anywhere (--loss) or in exactly max(1, round(lost /
/// mean)) bursts (--burst) of at least one packet each, at least one
/// received packet apart.  Every arrangement that meets the counts can be
/// drawn, each as likely as any other, and the same seed draws the same.
///
/// What a caller may rely on: the losses come packet by packet in order,
/// from a state of a few numbers, however many packets there are; no
/// packet of the guards is lost.
#ifndef JBMPATTERN_SYNTH_EXACT_LOSS_H_
#define JBMPATTERN_SYNTH_EXACT_LOSS_H_

#include <stdint.h>

#include "channel/channel_models.h"

/// A number as its decimal digits say it: digits / 10^scale, so that a
/// share of a count is rounded exactly as written ("14.5" % of 100 is 14.5,
/// which rounds up).
struct decimal_value {
  uint64_t digits = 0;
  int scale = 0;
};

/// `text` ("3", "14.5", ".25"), decimal digits with at most one point and
/// no sign or exponent, at most 18 digits; false for anything else.
bool decimal_value_of(const char* text, decimal_value& v);

struct exact_condition {
  uint64_t packets = 0;
  uint64_t head = 0, tail = 0;  ///< guards: no loss in the first and last ones
  decimal_value percent;        ///< of the packets between the guards, 0 to 100
  bool in_bursts = false;
  decimal_value mean = {1, 0};  ///< with in_bursts: the mean burst asked for, 1 or more
};

/// What the condition asks for, and whether it fits.
struct exact_counts {
  bool guards_fit = true;  ///< head + tail at most the packets
  uint64_t room = 0;       ///< the packets between the guards
  uint64_t lost = 0;
  uint64_t bursts = 0;     ///< in_bursts: how many; else 0
  /// The packets the losses need: the lost ones, and one received packet
  /// between two bursts.
  uint64_t needed = 0;
  bool fits() const { return guards_fit && needed <= room; }
};

exact_counts count_exact(const exact_condition& c);

/// A uniform whole number below `m` (m > 0), the same on every machine.
uint64_t uniform_below(random_source& r, uint64_t m);

/// The losses of a condition that fits, one packet at a time.
class exact_losses {
 public:
  exact_losses(const exact_condition& c, const exact_counts& counts, random_source& r);
  /// Whether the next packet is lost.
  bool next();

 private:
  random_source& random_;
  uint64_t head_, tail_, room_left_;
  bool in_bursts_;
  // --loss: the lost packets left for the packets left of the room.
  uint64_t lost_left_;
  // --burst: the arrangement as two sequences drawn a symbol at a time:
  // the received packets spread over the gaps (stars) and the gaps' ends
  // (bars); and the lost packets' joints, each a cut between two bursts or
  // not.
  uint64_t stars_left_ = 0, bars_left_ = 0;
  uint64_t joints_left_ = 0, cuts_left_ = 0;
  bool in_burst_ = false;
  bool space_owed_ = false;  ///< the received packet between two bursts
};

#endif  // JBMPATTERN_SYNTH_EXACT_LOSS_H_
