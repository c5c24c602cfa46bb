#include "rtp/rtp_stream.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <utility>

arrival_list::arrival_list(arrival_list&& o) noexcept
    : data(o.data), size(o.size), capacity(o.capacity), sorted(o.sorted) {
  o.data = nullptr;
  o.size = o.capacity = 0;
}

arrival_list& arrival_list::operator=(arrival_list&& o) noexcept {
  std::swap(data, o.data);
  std::swap(size, o.size);
  std::swap(capacity, o.capacity);
  std::swap(sorted, o.sorted);
  return *this;
}

arrival_list::~arrival_list() { free(data); }

namespace {

// How far back a late packet is looked for its place before the list is
// left to be sorted at the end: reordering on a network is a few packets.
constexpr size_t kInsertReach = 64;

void insert_arrival(arrival_list& l, const stream_arrival& a) {
  if (l.size == l.capacity) {
    // From a few: most streams of a busy capture hold a packet or two.
    size_t capacity = l.capacity ? l.capacity * 2 : 4;
    void* grown = realloc(l.data, capacity * sizeof(stream_arrival));
    if (!grown) throw std::bad_alloc();
    l.data = static_cast<stream_arrival*>(grown);
    l.capacity = capacity;
  }
  size_t i = l.size;
  if (l.sorted) {
    size_t stop = i > kInsertReach ? i - kInsertReach : 0;
    while (i > stop && l.data[i - 1].sequence > a.sequence) --i;
    if (i > 0 && l.data[i - 1].sequence > a.sequence) {
      l.sorted = false;
      i = l.size;
    }
    if (i < l.size) memmove(l.data + i + 1, l.data + i, (l.size - i) * sizeof a);
  }
  l.data[i] = a;
  ++l.size;
}

}  // namespace

namespace {

bool same_key(const rtp_stream& s, const rtp_packet& p) {
  return s.ssrc == p.ssrc && same_endpoint(s.source, p.source) &&
         same_endpoint(s.destination, p.destination);
}

uint64_t key_hash(const rtp_packet& p) {
  // The key a word at a time (all of an address, as same_endpoint()
  // compares it), each multiplied in and its high half folded down, so
  // that neighbouring ports spread over the table's low bits.
  constexpr uint64_t kOdd = 0x9e3779b97f4a7c15u;
  uint64_t h = p.ssrc;
  auto mix = [&](uint64_t word) {
    h = (h ^ word) * kOdd;
    h ^= h >> 32;
  };
  for (const endpoint* e : {&p.source, &p.destination}) {
    uint64_t low, high;
    memcpy(&low, e->address, sizeof low);
    memcpy(&high, e->address + sizeof low, sizeof high);
    mix(low);
    mix(high);
    mix(uint64_t(e->port) << 8 | e->family);
  }
  return h;
}

// The slot of `p`'s key: the one that holds its latest part, or the free
// one where it would go.
size_t slot_of(const stream_table& t, const rtp_packet& p) {
  size_t mask = t.slots.size() - 1;
  for (size_t i = key_hash(p) & mask;; i = (i + 1) & mask) {
    uint32_t at = t.slots[i];
    if (at == 0 || same_key(t.streams[at - 1], p)) return i;
  }
}

void grow_slots(stream_table& t) {
  std::vector<uint32_t> old;
  old.swap(t.slots);
  t.slots.assign(old.empty() ? 64 : old.size() * 2, 0);
  for (uint32_t at : old) {
    if (at == 0) continue;
    const rtp_stream& s = t.streams[at - 1];
    rtp_packet key;
    key.ssrc = s.ssrc;
    key.source = s.source;
    key.destination = s.destination;
    t.slots[slot_of(t, key)] = at;
  }
}

size_t new_part(stream_table& t, const rtp_packet& p, int64_t arrival_ns, int32_t previous) {
  // The newest part of the key is the latest or the one before it (a
  // swap of the two keeps both), so its number is the larger of theirs.
  uint16_t newest = 0;
  if (previous >= 0) {
    const rtp_stream& latest = t.streams[size_t(previous)];
    newest = latest.part;
    if (latest.previous_part >= 0)
      newest = std::max(newest, t.streams[size_t(latest.previous_part)].part);
  }
  rtp_stream& s = t.streams.emplace_back();
  s.source = p.source;
  s.destination = p.destination;
  s.ssrc = p.ssrc;
  s.payload_type = p.payload_type;
  s.previous_part = previous;
  s.part = uint16_t(newest + 1);
  s.packets = 1;
  s.headers_only = p.headers_only;
  s.first_arrival_ns = arrival_ns;
  s.first_raw_sequence = p.sequence;
  s.first_timestamp = p.timestamp;
  return t.streams.size() - 1;
}

// The state of a part that gets its second packet, from its first.
// Marks `sequence` seen in a table that keeps numbers only.
void mark_seen(stream_state& st, int64_t sequence) {
  if (st.seen.empty()) st.seen_from = sequence & ~int64_t(63);
  if (sequence < st.seen_from) {
    // Earlier than any: room in front, a quarter more than needed.
    int64_t words = (st.seen_from - sequence + 63) / 64;
    words += words / 4 + 1;
    st.seen.insert(st.seen.begin(), size_t(words), 0);
    st.seen_from -= 64 * words;
  }
  uint64_t at = uint64_t(sequence - st.seen_from);
  if (at / 64 >= st.seen.size()) st.seen.resize(size_t(at / 64) + 1 + (at / 64) / 4, 0);
  uint64_t bit = uint64_t(1) << (at % 64);
  uint64_t& word = st.seen[size_t(at / 64)];
  st.distinct += (word & bit) == 0;
  word |= bit;
}

stream_state& state_of(rtp_stream& s, bool chosen, bool numbers_only) {
  if (s.state) return *s.state;
  s.state.reset(new stream_state);
  stream_state& st = *s.state;
  st.first_sequence = st.highest = st.lowest = s.first_raw_sequence;
  st.highest_timestamp = s.first_timestamp;
  st.highest_arrival_ns = st.last_arrival_ns = s.first_arrival_ns;
  if (chosen && numbers_only)
    mark_seen(st, st.first_sequence);
  else if (chosen)
    insert_arrival(st.arrivals, {s.first_arrival_ns, 0, s.first_timestamp});
  return st;
}

stream_state& state_of(const stream_table& t, rtp_stream& s, size_t index) {
  return state_of(s, is_chosen(t.keep, s, index), t.keep.numbers_only);
}

// The clock rate for the restart rule: the one given, the payload type's,
// or the timestamps' pace against the arrival times once a second has
// passed; 0 while none is known.
double restart_rate(const stream_table& t, const rtp_stream& s, const stream_state& st) {
  if (t.clock_rate) return t.clock_rate;
  if (uint32_t rate = static_clock_rate(s.payload_type)) return rate;
  double seconds = double(st.highest_arrival_ns - s.first_arrival_ns) / 1e9;
  return seconds >= 1 && st.timestamp_span > 0 ? double(st.timestamp_span) / seconds : 0;
}

// Whether a packet `d` sequence numbers past the highest of its part
// starts a new one.
bool restarts(const stream_table& t, const rtp_stream& s, const stream_state& st,
              const rtp_packet& p, int32_t d, int64_t arrival_ns) {
  if (d < -kReorderReach || d > kLargestJump) return true;
  if (d <= 0) return false;
  // Mostly the next packet, its timestamp as far on as ever.
  if (uint32_t(p.timestamp - st.highest_timestamp) == uint32_t(d) * st.timestamp_step &&
      st.timestamp_step != 0)
    return false;
  double rate = restart_rate(t, s, st);
  if (rate <= 0) return false;
  double step_s = double(int32_t(p.timestamp - st.highest_timestamp)) / rate;
  double arrival_s = double(arrival_ns - st.highest_arrival_ns) / 1e9;
  bool against_arrivals = fabs(step_s - arrival_s) > kRestartSeconds;
  bool against_numbers = st.timestamp_step == 0 ||
                         fabs(step_s - double(d) * st.timestamp_step / rate) > kRestartSeconds;
  return against_arrivals && against_numbers;
}

// Adds a packet `d` sequence numbers past the highest of part `s`.
packet_place add_to_part(stream_table& t, size_t index, const rtp_packet& p, int64_t arrival_ns,
                         int32_t d) {
  rtp_stream& s = t.streams[index];
  bool chosen = is_chosen(t.keep, s, index);
  stream_state& st = state_of(s, chosen, t.keep.numbers_only);
  ++s.packets;
  s.headers_only += p.headers_only;
  st.last_arrival_ns = arrival_ns;
  int64_t sequence = st.highest + d;
  if (sequence < st.lowest) st.lowest = sequence;
  if (d > 0) {
    int32_t step = int32_t(p.timestamp - st.highest_timestamp);
    if (d == 1 && step > 0) st.timestamp_step = uint32_t(step);
    st.timestamp_span += step;
    st.highest = sequence;
    st.highest_timestamp = p.timestamp;
    st.highest_arrival_ns = arrival_ns;
  }
  packet_place place{index, sequence};
  if (!chosen) return place;
  if (t.keep.numbers_only) {
    mark_seen(st, sequence);
    return place;
  }
  int64_t offset = sequence - st.first_sequence;
  if (offset < INT32_MIN || offset > INT32_MAX) {
    s.out_of_range = true;
    return place;
  }
  insert_arrival(st.arrivals, {arrival_ns, int32_t(offset), p.timestamp});
  return place;
}

int32_t steps_past_highest(const rtp_stream& s, uint16_t sequence) {
  uint16_t highest = s.state ? uint16_t(s.state->highest) : s.first_raw_sequence;
  return int16_t(uint16_t(sequence - highest));
}

}  // namespace

packet_place add_packet(stream_table& t, const rtp_packet& packet, int64_t arrival_ns) {
  size_t index = t.last_hit;
  size_t slot = SIZE_MAX;
  if (index >= t.streams.size() || !same_key(t.streams[index], packet)) {
    if (4 * (t.used_slots + 1) > 3 * t.slots.size()) grow_slots(t);
    slot = slot_of(t, packet);
    if (t.slots[slot] == 0) {
      t.slots[slot] = uint32_t(new_part(t, packet, arrival_ns, -1) + 1);
      ++t.used_slots;
      t.last_hit = t.slots[slot] - 1;
      return {t.last_hit, packet.sequence};
    }
    index = t.slots[slot] - 1;
    t.last_hit = index;
  }
  // The packet continues the latest part of its key, or the part before
  // it, where it does not restart that one: a late packet of a sender that
  // restarted, or the packets after one held back so long that it started
  // a part of its own.  Where it continues both, the part before takes it
  // only as a step forward shorter than the latest's.
  rtp_stream& s = t.streams[index];
  int32_t d = steps_past_highest(s, packet.sequence);
  stream_state& st = state_of(t, s, index);
  bool latest = !restarts(t, s, st, packet, d, arrival_ns);
  bool before = false;
  int32_t e = 0;
  size_t other = s.previous_part >= 0 ? size_t(s.previous_part) : SIZE_MAX;
  if (other != SIZE_MAX) {
    rtp_stream& o = t.streams[other];
    e = steps_past_highest(o, packet.sequence);
    before = (!latest || (e > 0 && e < d)) &&
             !restarts(t, o, state_of(t, o, other), packet, e, arrival_ns);
  }
  if (latest && !before) return add_to_part(t, index, packet, arrival_ns, d);
  if (slot == SIZE_MAX) slot = slot_of(t, packet);
  if (before) {
    packet_place place = add_to_part(t, other, packet, arrival_ns, e);
    // Taken forward, the part before is the one the sender goes on with.
    if (e > 0) {
      t.streams[other].previous_part = int32_t(index);
      t.slots[slot] = uint32_t(other + 1);
      t.last_hit = other;
    }
    return place;
  }
  size_t part = new_part(t, packet, arrival_ns, int32_t(index));
  t.slots[slot] = uint32_t(part + 1);
  t.last_hit = part;
  return {part, packet.sequence};
}

size_t parts_of(const stream_table& t, const rtp_stream& s) {
  size_t n = 0;
  for (const rtp_stream& o : t.streams)
    n += o.ssrc == s.ssrc && same_endpoint(o.source, s.source) &&
         same_endpoint(o.destination, s.destination);
  return n;
}

stream_counts sort_and_count(rtp_stream& s) {
  stream_counts c;
  if (!s.state) {  // one packet: nothing to sort, no list to make
    c.first = c.last = s.first_raw_sequence;
    return c;
  }
  const stream_state& st = *s.state;
  if (!st.seen.empty()) {  // numbers only
    c.first = st.lowest;
    c.last = st.highest;
    c.duplicates = s.packets - st.distinct;
    c.lost = uint64_t(c.last - c.first + 1) - st.distinct;
    return c;
  }
  arrival_list& l = s.state->arrivals;
  if (l.empty()) return c;
  // Stable, so that of two copies of a number the first to arrive leads.
  if (!l.sorted)
    std::stable_sort(l.data, l.data + l.size,
                     [](const stream_arrival& a, const stream_arrival& b) {
                       return a.sequence < b.sequence;
                     });
  l.sorted = true;
  // Reordered: a number that arrived after a higher one.
  int64_t earliest_higher = INT64_MAX;
  for (size_t i = l.size; i-- > 0;) {
    if (i > 0 && l[i].sequence == l[i - 1].sequence) continue;
    if (l[i].arrival_ns > earliest_higher) ++c.reordered;
    if (l[i].arrival_ns < earliest_higher) earliest_higher = l[i].arrival_ns;
  }
  c.first = s.state->first_sequence + l[0].sequence;
  c.last = s.state->first_sequence + l[l.size - 1].sequence;
  uint64_t distinct = 0;
  for (size_t i = 0; i < l.size; ++i) {
    if (i > 0 && l[i].sequence == l[i - 1].sequence) {
      ++c.duplicates;
      continue;
    }
    ++distinct;
  }
  c.lost = uint64_t(c.last - c.first + 1) - distinct;
  return c;
}

uint32_t static_clock_rate(uint8_t pt) {
  // The static payload types and their clock rates; the rest are dynamic
  // (96..127) or unassigned.
  switch (pt) {
    case 0: case 3: case 4: case 5: case 7: case 8: case 9: case 12: case 13: case 15: case 18:
      return 8000;
    case 6: return 16000;
    case 10: case 11: return 44100;
    case 16: return 11025;
    case 17: return 22050;
    case 14: case 25: case 26: case 28: case 31: case 32: case 33: case 34:
      return 90000;
    default: return 0;
  }
}

namespace {

struct point {
  double x, y;
};

// The lower convex hull of points given x ascending, and the slope of the
// line below them all whose sum of distances to them is least.
struct lower_hull {
  std::vector<point> hull;
  double sum_x = 0;
  size_t points = 0;

  void add_point(point p) {
    sum_x += p.x;
    ++points;
    while (!hull.empty() && hull.back().x == p.x && hull.back().y >= p.y) hull.pop_back();
    if (!hull.empty() && hull.back().x == p.x) return;
    while (hull.size() >= 2) {
      const point& a = hull[hull.size() - 2];
      const point& b = hull.back();
      // Drop b where it lies on or above the line from a to p.
      if ((b.y - a.y) * (p.x - a.x) >= (p.y - a.y) * (b.x - a.x))
        hull.pop_back();
      else
        break;
    }
    hull.push_back(p);
  }

  double slope() const {
    if (hull.size() < 2) return 0;
    // That line touches the hull where the points' mean x lies.
    double mean = sum_x / double(points);
    size_t k = 0;
    while (k + 2 < hull.size() && hull[k + 1].x < mean) ++k;
    return (hull[k + 1].y - hull[k].y) / (hull[k + 1].x - hull[k].x);
  }
};

}  // namespace

double lower_envelope_slope(const std::vector<double>& x, const std::vector<double>& y) {
  lower_hull h;
  for (size_t i = 0; i < x.size(); ++i) h.add_point({x[i], y[i]});
  return h.slope();
}

namespace {

// The arrival of extended number `sequence` in a sorted stream, or null.
const stream_arrival* arrival_as(const rtp_stream& s, int64_t sequence) {
  const arrival_list& l = s.state->arrivals;
  int64_t wanted = sequence - s.state->first_sequence;
  const stream_arrival* at =
      std::lower_bound(l.begin(), l.end(), wanted,
                       [](const stream_arrival& x, int64_t q) { return x.sequence < q; });
  return at != l.end() && at->sequence == wanted ? at : nullptr;
}

// The closest in time of the packets of `other` that carry the 16-bit
// number of `s`'s packet `a`: how many wraps lie between the two numbers,
// and how far apart the two capture times are (INT64_MAX for none).
struct wrap_match {
  int64_t wraps = 0, gap_ns = INT64_MAX;
};

wrap_match nearest_in_time(const rtp_stream& s, const stream_arrival& a, const rtp_stream& other) {
  const arrival_list& o = other.state->arrivals;
  int64_t number = s.state->first_sequence + a.sequence;
  int64_t first = other.state->first_sequence + o[0].sequence;
  int64_t last = other.state->first_sequence + o[o.size - 1].sequence;
  wrap_match m;
  for (int64_t k = (first - number) / 65536 - 1; k <= (last - number) / 65536 + 1; ++k) {
    const stream_arrival* at = arrival_as(other, number + k * 65536);
    if (!at) continue;
    int64_t gap = a.arrival_ns > at->arrival_ns ? a.arrival_ns - at->arrival_ns
                                                : at->arrival_ns - a.arrival_ns;
    if (gap < m.gap_ns) m = {k, gap};
  }
  return m;
}

// Both captures extend their numbers from their own first packet; the
// receiver's are moved by the whole number of wraps that the two captures'
// times agree on (they share one clock): of the pairs of packets with one
// 16-bit number, among the first of either capture, the pair closest in
// time.  A wrong wrap puts a pair 65536 packet times apart.  Without any
// pair, the wraps that bring the receiver's numbers nearest the sender's.
int64_t sender_wrap_shift(const rtp_stream& s, const rtp_stream& sender) {
  const arrival_list& sent = sender.state->arrivals;
  const arrival_list& got = s.state->arrivals;
  if (sent.empty()) return 0;
  constexpr size_t kTried = 64;
  wrap_match best;
  for (size_t i = 0; i < got.size && i < kTried; ++i) {
    wrap_match m = nearest_in_time(s, got[i], sender);
    if (m.gap_ns < best.gap_ns) best = m;
  }
  for (size_t i = 0; i < sent.size && i < kTried; ++i) {
    wrap_match m = nearest_in_time(sender, sent[i], s);
    if (m.gap_ns < best.gap_ns) best = {-m.wraps, m.gap_ns};
  }
  if (best.gap_ns != INT64_MAX) return best.wraps * 65536;
  int64_t first = s.state->first_sequence + got[0].sequence;
  int64_t sent_first = sender.state->first_sequence + sent[0].sequence;
  int64_t sent_last = sender.state->first_sequence + sent[sent.size - 1].sequence;
  int64_t target = first < sent_first ? sent_first : first > sent_last ? sent_last : first;
  return llround(double(target - first) / 65536) * 65536;
}

}  // namespace

int shared_ends(const rtp_stream& a, const rtp_stream& b, std::string* differ) {
  auto same_address = [](const endpoint& x, const endpoint& y) {
    return x.family == y.family && memcmp(x.address, y.address, x.family == 4 ? 4 : 16) == 0;
  };
  struct end_case {
    bool same;
    const char* name;
  } ends[] = {{same_address(a.source, b.source), "source address"},
              {a.source.port == b.source.port, "source port"},
              {same_address(a.destination, b.destination), "destination address"},
              {a.destination.port == b.destination.port, "destination port"}};
  int shared = 0;
  for (const end_case& e : ends) {
    shared += e.same;
    if (!e.same && differ) {
      if (!differ->empty()) *differ += ", ";
      *differ += e.name;
    }
  }
  return shared;
}

uint64_t matched_packets(const rtp_stream& s, const rtp_stream& sender) {
  if (!s.state || !sender.state || s.state->arrivals.empty() || sender.state->arrivals.empty())
    return 0;
  const arrival_list& got = s.state->arrivals;
  int64_t shift = sender_wrap_shift(s, sender);
  uint64_t matched = 0;
  for (size_t i = 0; i < got.size; ++i) {
    if (i > 0 && got[i].sequence == got[i - 1].sequence) continue;
    const stream_arrival* at = arrival_as(sender, s.state->first_sequence + got[i].sequence + shift);
    matched += at && llabs(got[i].arrival_ns - at->arrival_ns) < int64_t(kTooLateMs) * 1000000;
  }
  return matched;
}

namespace {

// Delays by the sender's capture: one per distinct received number.
void delays_from_sender(const rtp_stream& s, const rtp_stream& sender, int32_t base_ms,
                        stream_profile& p) {
  const arrival_list& got = s.state->arrivals;
  int64_t shift = sender_wrap_shift(s, sender);
  for (size_t i = 0; i < got.size; ++i) {
    if (i > 0 && got[i].sequence == got[i - 1].sequence) continue;
    const stream_arrival& a = got[i];
    int32_t& v = p.values[size_t(a.sequence - got[0].sequence)];
    const stream_arrival* at = arrival_as(sender, s.state->first_sequence + a.sequence + shift);
    if (!at) {
      ++p.unmatched;
      continue;
    }
    double ms = floor(double(a.arrival_ns - at->arrival_ns) / 1e6 + 0.5);
    if (ms < 0) {
      ++p.before_sent;
      ms = 0;
    }
    ms += base_ms;
    if (ms >= kTooLateMs) {
      ++p.too_late;
      continue;
    }
    v = int32_t(ms);
  }
}

// Walks the distinct numbers of a sorted stream with their timestamps
// extended in sequence order: `visit(arrival, extended timestamp less the
// first's)`.
template <class Visit>
void each_distinct(const arrival_list& l, Visit visit) {
  int64_t timestamp = 0;
  for (size_t i = 0; i < l.size; ++i) {
    if (i > 0 && l[i].sequence == l[i - 1].sequence) continue;
    if (i > 0) timestamp += int32_t(l[i].timestamp - l[i - 1].timestamp);
    visit(l[i], timestamp);
  }
}

}  // namespace

stream_profile make_profile(rtp_stream& s, const profile_settings& settings) {
  stream_profile p;
  state_of(s, true, false);  // a part of one packet gets its list here
  const arrival_list& l = s.state->arrivals;
  if (l.empty()) return p;
  p.values.assign(size_t(int64_t(l[l.size - 1].sequence) - l[0].sequence + 1), -1);
  if (settings.sender) {
    delays_from_sender(s, *settings.sender, settings.base_ms, p);
    return p;
  }
  // Send times in seconds from the first packet's; transits in ns from
  // the first packet's arrival, whole numbers while the clock rate
  // divides 10^9 times the timestamp step, so that a delay of exactly
  // half a millisecond rounds up as written.
  const double rate = double(settings.clock_rate);
  const int64_t first_arrival = l[0].arrival_ns;
  auto sent_s = [&](int64_t timestamp) { return double(timestamp) / rate; };
  auto transit = [&](const stream_arrival& a, int64_t timestamp) {
    return double(a.arrival_ns - first_arrival) - double(timestamp) * 1e9 / rate;
  };
  double slope = 0;
  if (settings.estimate_skew) {
    // The hull takes its points in send order, which is sequence order
    // unless the sender's clock stepped back.
    bool in_order = true;
    int64_t last = INT64_MIN;
    each_distinct(l, [&](const stream_arrival&, int64_t t) {
      in_order = in_order && t >= last;
      last = t;
    });
    lower_hull h;
    if (in_order) {
      each_distinct(l, [&](const stream_arrival& a, int64_t t) {
        h.add_point({sent_s(t), transit(a, t)});
      });
    } else {
      std::vector<std::pair<int64_t, const stream_arrival*>> order;
      each_distinct(l, [&](const stream_arrival& a, int64_t t) { order.push_back({t, &a}); });
      std::stable_sort(order.begin(), order.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      for (const auto& o : order) h.add_point({sent_s(o.first), transit(*o.second, o.first)});
    }
    slope = h.slope();
    p.skew_ppm = slope * 1e-3;  // ns per s
  }
  double smallest = INFINITY;
  each_distinct(l, [&](const stream_arrival& a, int64_t t) {
    smallest = std::min(smallest, transit(a, t) - slope * sent_s(t));
  });
  each_distinct(l, [&](const stream_arrival& a, int64_t t) {
    double ms = floor((transit(a, t) - slope * sent_s(t) - smallest) / 1e6 + 0.5) +
                settings.base_ms;
    int32_t& v = p.values[size_t(int64_t(a.sequence) - l[0].sequence)];
    if (ms >= kTooLateMs)
      ++p.too_late;
    else
      v = int32_t(ms);
  });
  return p;
}
