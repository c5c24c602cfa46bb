#include "capture/rtp_stream.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <utility>

namespace {

bool same_stream(const rtp_stream& s, const rtp_packet& p) {
  return s.ssrc == p.ssrc && same_endpoint(s.source, p.source) &&
         same_endpoint(s.destination, p.destination);
}

}  // namespace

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
    size_t capacity = l.capacity ? l.capacity * 2 : 256;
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
    memmove(l.data + i + 1, l.data + i, (l.size - i) * sizeof a);
  }
  l.data[i] = a;
  ++l.size;
}

}  // namespace

void add_packet(stream_table& table, const rtp_packet& packet, int64_t arrival_ns) {
  size_t i = table.last_hit;
  if (i >= table.streams.size() || !same_stream(table.streams[i], packet)) {
    for (i = 0; i < table.streams.size() && !same_stream(table.streams[i], packet); ++i) {
    }
    if (i == table.streams.size()) {
      rtp_stream s;
      s.source = packet.source;
      s.destination = packet.destination;
      s.ssrc = packet.ssrc;
      s.payload_type = packet.payload_type;
      s.first_sequence = s.highest = packet.sequence;
      s.first_arrival_ns = arrival_ns;
      table.streams.push_back(std::move(s));
    }
    table.last_hit = i;
  }
  rtp_stream& s = table.streams[i];
  s.last_arrival_ns = arrival_ns;
  ++s.packets;
  if (!is_chosen(table.keep, s)) return;
  int64_t sequence = s.highest + int16_t(uint16_t(packet.sequence - uint16_t(s.highest)));
  if (sequence > s.highest) s.highest = sequence;
  int64_t offset = sequence - s.first_sequence;
  if (offset < INT32_MIN || offset > INT32_MAX) {
    s.out_of_range = true;
    return;
  }
  insert_arrival(s.arrivals, {arrival_ns, int32_t(offset), packet.timestamp});
}

stream_counts sort_and_count(rtp_stream& s) {
  stream_counts c;
  arrival_list& l = s.arrivals;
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
  c.first = s.first_sequence + l[0].sequence;
  c.last = s.first_sequence + l[l.size - 1].sequence;
  uint64_t distinct = 0;
  for (size_t i = 0; i < l.size; ++i) {
    if (i > 0 && l[i].sequence == l[i - 1].sequence) {
      ++c.duplicates;
      continue;
    }
    ++distinct;
    if (i > 0 && int64_t(l[i].sequence) - l[i - 1].sequence > c.largest_jump)
      c.largest_jump = int64_t(l[i].sequence) - l[i - 1].sequence;
  }
  c.lost = uint64_t(c.last - c.first + 1) - distinct;
  if (s.out_of_range) c.largest_jump = INT64_MAX;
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

  void add(point p) {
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
  for (size_t i = 0; i < x.size(); ++i) h.add({x[i], y[i]});
  return h.slope();
}

namespace {

// Delays by the sender's capture: one per distinct received number.
void delays_from_sender(const rtp_stream& s, const rtp_stream& sender, int32_t base_ms,
                        stream_profile& p) {
  const arrival_list& sent = sender.arrivals;
  const arrival_list& got = s.arrivals;
  int64_t first = s.first_sequence + got[0].sequence;
  // Both captures extend their numbers from their own first packet; the
  // receiver's are moved by the wraps that bring them nearest the sender's.
  int64_t shift = 0;
  if (!sent.empty()) {
    int64_t sent_first = sender.first_sequence + sent[0].sequence;
    int64_t sent_last = sender.first_sequence + sent[sent.size - 1].sequence;
    int64_t target = first < sent_first ? sent_first : first > sent_last ? sent_last : first;
    shift = llround(double(target - first) / 65536) * 65536;
  }
  for (size_t i = 0; i < got.size; ++i) {
    if (i > 0 && got[i].sequence == got[i - 1].sequence) continue;
    const stream_arrival& a = got[i];
    int32_t& v = p.values[size_t(a.sequence - got[0].sequence)];
    int64_t wanted = s.first_sequence + a.sequence + shift - sender.first_sequence;
    const stream_arrival* at =
        std::lower_bound(sent.begin(), sent.end(), wanted,
                         [](const stream_arrival& x, int64_t q) { return x.sequence < q; });
    if (at == sent.end() || at->sequence != wanted) {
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

stream_profile make_profile(const rtp_stream& s, const profile_settings& settings) {
  stream_profile p;
  const arrival_list& l = s.arrivals;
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
        h.add({sent_s(t), transit(a, t)});
      });
    } else {
      std::vector<std::pair<int64_t, const stream_arrival*>> order;
      each_distinct(l, [&](const stream_arrival& a, int64_t t) { order.push_back({t, &a}); });
      std::stable_sort(order.begin(), order.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      for (const auto& o : order) h.add({sent_s(o.first), transit(*o.second, o.first)});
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
