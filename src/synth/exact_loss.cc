#include "synth/exact_loss.h"

bool decimal_value_of(const char* text, decimal_value& v) {
  v = decimal_value();
  int digits = 0;
  bool point = false;
  for (const char* p = text; *p; ++p) {
    if (*p == '.' && !point) {
      point = true;
      continue;
    }
    if (*p < '0' || *p > '9' || ++digits > 18) return false;
    v.digits = v.digits * 10 + uint64_t(*p - '0');
    if (point) ++v.scale;
  }
  return digits > 0;
}

namespace {

using wide = unsigned __int128;

wide power10(int k) {
  wide p = 1;
  while (k-- > 0) p *= 10;
  return p;
}

// round(a / b) for whole a and b > 0, half up.
uint64_t divided_half_up(wide a, wide b) { return uint64_t((2 * a + b) / (2 * b)); }

}  // namespace

exact_counts count_exact(const exact_condition& c) {
  exact_counts k;
  k.guards_fit = c.head <= c.packets && c.tail <= c.packets - c.head;
  if (!k.guards_fit) return k;
  k.room = c.packets - c.head - c.tail;
  // room x digits / 10^scale / 100, in whole numbers.
  k.lost = divided_half_up(wide(k.room) * c.percent.digits, 100 * power10(c.percent.scale));
  if (k.lost > k.room) k.lost = k.room;
  if (c.in_bursts && k.lost > 0 && c.mean.digits > 0) {
    // lost / (digits / 10^scale), in whole numbers.
    uint64_t b = divided_half_up(wide(k.lost) * power10(c.mean.scale), c.mean.digits);
    k.bursts = b < 1 ? 1 : b > k.lost ? k.lost : b;
  }
  k.needed = k.lost + (k.bursts > 1 ? k.bursts - 1 : 0);
  return k;
}

uint64_t uniform_below(random_source& r, uint64_t m) {
  // Lemire's method: the high half of a 128-bit product, redrawn where the
  // low half falls in the short first stretch.
  unsigned __int128 product = (unsigned __int128)next_random(r) * m;
  uint64_t low = uint64_t(product);
  if (low < m) {
    uint64_t threshold = (0 - m) % m;
    while (low < threshold) {
      product = (unsigned __int128)next_random(r) * m;
      low = uint64_t(product);
    }
  }
  return uint64_t(product >> 64);
}

exact_losses::exact_losses(const exact_condition& c, const exact_counts& counts, random_source& r)
    : random_(r),
      head_(c.head),
      tail_(c.tail),
      room_left_(counts.room),
      in_bursts_(c.in_bursts),
      lost_left_(counts.lost) {
  if (!in_bursts_ || counts.lost == 0) {
    in_bursts_ = false;
    return;
  }
  // The received packets of the room beyond the one each inner gap must
  // hold, spread over the bursts + 1 gaps: one of every arrangement of
  // stars and bars.
  stars_left_ = counts.room - counts.needed;
  bars_left_ = counts.bursts;
  // The lost packets in bursts: one of every way to cut them.
  joints_left_ = counts.lost - 1;
  cuts_left_ = counts.bursts - 1;
}

bool exact_losses::next() {
  if (head_ > 0) {
    --head_;
    return false;
  }
  if (room_left_ == 0) {
    if (tail_ > 0) --tail_;
    return false;
  }
  --room_left_;
  if (!in_bursts_) {
    // Each packet lost with the share of losses left among the packets left.
    if (lost_left_ == 0 || uniform_below(random_, room_left_ + 1) >= lost_left_) return false;
    --lost_left_;
    return true;
  }
  if (in_burst_) {
    // After a lost packet: the burst goes on, unless this joint is a cut.
    if (joints_left_ > 0) {
      bool cut = uniform_below(random_, joints_left_) < cuts_left_;
      --joints_left_;
      if (!cut) return true;
      --cuts_left_;
      space_owed_ = true;
    }
    in_burst_ = false;
  }
  if (space_owed_) {
    space_owed_ = false;
    return false;
  }
  // In a gap: the next symbol is a received packet, or the gap's end and a
  // burst's first packet.
  while (bars_left_ > 0) {
    bool bar = uniform_below(random_, stars_left_ + bars_left_) < bars_left_;
    if (!bar) {
      --stars_left_;
      return false;
    }
    --bars_left_;
    in_burst_ = true;
    return true;
  }
  --stars_left_;  // after the last burst, the rest is received
  return false;
}
