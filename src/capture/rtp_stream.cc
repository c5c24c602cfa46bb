#include "capture/rtp_stream.h"

#include <math.h>

#include <algorithm>

namespace {

bool same_stream(const rtp_stream& s, const rtp_packet& p) {
  return s.ssrc == p.ssrc && same_endpoint(s.source, p.source) &&
         same_endpoint(s.destination, p.destination);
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
      s.highest = packet.sequence;
      s.last_timestamp = packet.timestamp;
      s.first_arrival_ns = arrival_ns;
      table.streams.push_back(s);
    }
    table.last_hit = i;
  }
  rtp_stream& s = table.streams[i];
  int64_t sequence = s.highest + int16_t(uint16_t(packet.sequence - uint16_t(s.highest)));
  int64_t timestamp =
      s.last_timestamp + int32_t(uint32_t(packet.timestamp - uint32_t(s.last_timestamp)));
  if (sequence > s.highest) s.highest = sequence;
  s.last_timestamp = timestamp;
  s.last_arrival_ns = arrival_ns;
  ++s.packets;
  s.arrivals.push_back({sequence, timestamp, arrival_ns});
}

stream_counts sort_and_count(rtp_stream& s) {
  stream_counts c;
  if (s.arrivals.empty()) return c;
  // Stable, so that of two copies of a number the first to arrive leads.
  std::stable_sort(s.arrivals.begin(), s.arrivals.end(),
                   [](const stream_arrival& a, const stream_arrival& b) {
                     return a.sequence < b.sequence;
                   });
  // Reordered: a number that arrived after a higher one.
  int64_t earliest_higher = INT64_MAX;
  for (size_t i = s.arrivals.size(); i-- > 0;) {
    if (i > 0 && s.arrivals[i].sequence == s.arrivals[i - 1].sequence) continue;
    if (s.arrivals[i].arrival_ns > earliest_higher) ++c.reordered;
    if (s.arrivals[i].arrival_ns < earliest_higher) earliest_higher = s.arrivals[i].arrival_ns;
  }
  c.first = s.arrivals.front().sequence;
  c.last = s.arrivals.back().sequence;
  uint64_t distinct = 0;
  for (size_t i = 0; i < s.arrivals.size(); ++i) {
    if (i > 0 && s.arrivals[i].sequence == s.arrivals[i - 1].sequence) {
      ++c.duplicates;
      continue;
    }
    ++distinct;
    if (i > 0 && s.arrivals[i].sequence - s.arrivals[i - 1].sequence > c.largest_jump)
      c.largest_jump = s.arrivals[i].sequence - s.arrivals[i - 1].sequence;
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

double lower_envelope_slope(const std::vector<double>& x, const std::vector<double>& y) {
  size_t n = x.size();
  if (n < 2) return 0;
  // The lower convex hull, left to right.
  std::vector<size_t> hull;
  for (size_t i = 0; i < n; ++i) {
    while (!hull.empty() && x[hull.back()] == x[i] && y[hull.back()] >= y[i]) hull.pop_back();
    if (!hull.empty() && x[hull.back()] == x[i]) continue;
    while (hull.size() >= 2) {
      size_t a = hull[hull.size() - 2], b = hull.back();
      // Drop b where it lies on or above the line from a to i.
      if ((y[b] - y[a]) * (x[i] - x[a]) >= (y[i] - y[a]) * (x[b] - x[a]))
        hull.pop_back();
      else
        break;
    }
    hull.push_back(i);
  }
  if (hull.size() < 2) return 0;
  // A line below every point whose sum of distances is least touches the
  // hull where the points' mean x lies.
  double mean = 0;
  for (double v : x) mean += v;
  mean /= double(n);
  for (size_t k = 0; k + 1 < hull.size(); ++k) {
    size_t a = hull[k], b = hull[k + 1];
    if (x[b] >= mean) return (y[b] - y[a]) / (x[b] - x[a]);
  }
  size_t a = hull[hull.size() - 2], b = hull.back();
  return (y[b] - y[a]) / (x[b] - x[a]);
}

namespace {

// Delays by the sender's capture: one per distinct received number.
void delays_from_sender(const rtp_stream& s, const rtp_stream& sender, int32_t base_ms,
                        stream_profile& p) {
  const std::vector<stream_arrival>& sent = sender.arrivals;
  int64_t first = s.arrivals.front().sequence;
  // Both captures extend their numbers from their own first packet; the
  // receiver's are moved by the wraps that bring them nearest the sender's.
  int64_t shift = 0;
  if (!sent.empty()) {
    int64_t target = first < sent.front().sequence ? sent.front().sequence
                     : first > sent.back().sequence ? sent.back().sequence
                                                    : first;
    shift = llround(double(target - first) / 65536) * 65536;
  }
  for (size_t i = 0; i < s.arrivals.size(); ++i) {
    if (i > 0 && s.arrivals[i].sequence == s.arrivals[i - 1].sequence) continue;
    const stream_arrival& a = s.arrivals[i];
    int32_t& v = p.values[size_t(a.sequence - first)];
    auto at = std::lower_bound(sent.begin(), sent.end(), a.sequence + shift,
                               [](const stream_arrival& x, int64_t q) { return x.sequence < q; });
    if (at == sent.end() || at->sequence != a.sequence + shift) {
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

}  // namespace

stream_profile make_profile(const rtp_stream& s, const profile_settings& settings) {
  stream_profile p;
  if (s.arrivals.empty()) return p;
  if (settings.sender) {
    p.values.assign(size_t(s.arrivals.back().sequence - s.arrivals.front().sequence + 1), -1);
    delays_from_sender(s, *settings.sender, settings.base_ms, p);
    return p;
  }
  const stream_arrival& first = s.arrivals.front();
  // Send times in seconds from the first packet's; transits in ns from
  // the first packet's arrival, whole numbers while the clock rate
  // divides 10^9 times the timestamp step, so that a delay of exactly
  // half a millisecond rounds up as written.
  std::vector<double> sent, transit;
  sent.reserve(s.arrivals.size());
  transit.reserve(s.arrivals.size());
  for (size_t i = 0; i < s.arrivals.size(); ++i) {
    if (i > 0 && s.arrivals[i].sequence == s.arrivals[i - 1].sequence) continue;
    const stream_arrival& a = s.arrivals[i];
    double t = double(a.timestamp - first.timestamp) / double(settings.clock_rate);
    sent.push_back(t);
    transit.push_back(double(a.arrival_ns - first.arrival_ns) -
                      double(a.timestamp - first.timestamp) * 1e9 / double(settings.clock_rate));
  }
  double slope = 0;
  if (settings.estimate_skew) {
    // The hull needs its points in send order; timestamps may step back
    // where a sender reorders or restarts its clock.
    std::vector<size_t> order(sent.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return sent[a] < sent[b]; });
    std::vector<double> x(order.size()), y(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
      x[i] = sent[order[i]];
      y[i] = transit[order[i]];
    }
    slope = lower_envelope_slope(x, y);
    p.skew_ppm = slope * 1e-3;  // ns per s
  }
  double smallest = INFINITY;
  for (size_t i = 0; i < sent.size(); ++i) {
    transit[i] -= slope * sent[i];
    if (transit[i] < smallest) smallest = transit[i];
  }
  p.values.assign(size_t(s.arrivals.back().sequence - first.sequence + 1), -1);
  size_t k = 0;
  for (size_t i = 0; i < s.arrivals.size(); ++i) {
    if (i > 0 && s.arrivals[i].sequence == s.arrivals[i - 1].sequence) continue;
    double ms = floor((transit[k++] - smallest) / 1e6 + 0.5) + settings.base_ms;
    int32_t& v = p.values[size_t(s.arrivals[i].sequence - first.sequence)];
    if (ms >= kTooLateMs) {
      ++p.too_late;
      v = -1;
    } else {
      v = int32_t(ms);
    }
  }
  return p;
}
