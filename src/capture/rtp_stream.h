/// The RTP streams of a capture and the delay and error profile of one.
///
/// A stream is one SSRC on one UDP source and destination.  Sequence
/// numbers are extended across their wrap to the value nearest the highest
/// seen so far, timestamps (in sequence order) to the value nearest the
/// previous number's.  The profile has one value per sequence number from
/// the first seen to the last: the delay in ms, or -1 for a number that
/// never arrived; a duplicate keeps its first arrival.
///
/// A capture of hours holds millions of packets, so a stream keeps 16
/// bytes of each and nothing of the frames around them.
#ifndef JBMPATTERN_CAPTURE_RTP_STREAM_H_
#define JBMPATTERN_CAPTURE_RTP_STREAM_H_

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "capture/rtp_packet.h"

/// One packet as the profile needs it.
struct stream_arrival {
  int64_t arrival_ns;  ///< capture time
  int32_t sequence;    ///< extended, less the stream's first packet's
  uint32_t timestamp;  ///< as sent
};

/// A stream's arrivals, kept in sequence order as they come (a packet
/// that overtook a few others is put in its place; one that is far out
/// of place leaves the list to be sorted once at the end).  Of two copies
/// of a number the first to arrive comes first.  Grown by realloc, which
/// for a large block remaps pages instead of copying them, so that the
/// memory in use stays the packets' own.
struct arrival_list {
  stream_arrival* data = nullptr;
  size_t size = 0, capacity = 0;
  bool sorted = true;

  arrival_list() = default;
  arrival_list(const arrival_list&) = delete;
  arrival_list& operator=(const arrival_list&) = delete;
  arrival_list(arrival_list&& o) noexcept;
  arrival_list& operator=(arrival_list&& o) noexcept;
  ~arrival_list();
  const stream_arrival& operator[](size_t i) const { return data[i]; }
  const stream_arrival* begin() const { return data; }
  const stream_arrival* end() const { return data + size; }
  bool empty() const { return size == 0; }
};

struct rtp_stream {
  endpoint source, destination;
  uint32_t ssrc = 0;
  uint8_t payload_type = 0;
  uint64_t packets = 0;      ///< as captured, duplicates included
  int64_t first_sequence = 0;  ///< of the first packet; arrivals count from it
  int64_t highest = 0;       ///< the highest extended sequence number
  bool out_of_range = false;   ///< a number over 2^31 from the first: not kept
  int64_t first_arrival_ns = 0, last_arrival_ns = 0;
  arrival_list arrivals;
};

/// The streams a run asks for: one SSRC, one UDP port at either end, or
/// (neither given) all.
struct stream_choice {
  bool ssrc_given = false;
  uint32_t ssrc = 0;
  int port = -1;
};

inline bool is_chosen(const stream_choice& c, const rtp_stream& s) {
  return (!c.ssrc_given || s.ssrc == c.ssrc) &&
         (c.port < 0 || s.source.port == c.port || s.destination.port == c.port);
}

/// The streams of a capture, in the order they first appear.  A stream
/// that `keep` does not choose is counted but keeps no arrivals: a capture
/// of a call may hold a video stream ten times the audio's.
struct stream_table {
  std::vector<rtp_stream> streams;
  size_t last_hit = 0;
  stream_choice keep;
};

/// Adds a packet that arrived at `arrival_ns` to its stream.
void add_packet(stream_table& table, const rtp_packet& packet, int64_t arrival_ns);

/// What a stream's sequence numbers say, once all its packets are in.
struct stream_counts {
  int64_t first = 0, last = 0;  ///< extended sequence numbers
  uint64_t lost = 0;            ///< numbers in first..last never seen
  uint64_t duplicates = 0;
  uint64_t reordered = 0;       ///< first arrived after a higher number
  int64_t largest_jump = 0;     ///< between numbers next to each other
};

/// A jump of more sequence numbers than this (over a minute of 20 ms
/// packets) is taken for a sender that restarted, not for loss.
constexpr int64_t kLargestJump = 3000;

/// Sorts the stream's arrivals into sequence order (a duplicate after its
/// first arrival) and counts them.
stream_counts sort_and_count(rtp_stream& s);

/// The clock rate of a static RTP payload type, or 0 for a dynamic or
/// unassigned one (whose rate is agreed outside RTP).
uint32_t static_clock_rate(uint8_t payload_type);

/// Delays past this are written as -1: no constant jitter-buffer delay
/// the profile can hold takes them.
constexpr int32_t kTooLateMs = 2000;

struct profile_settings {
  uint32_t clock_rate = 0;
  int32_t base_ms = 0;
  bool estimate_skew = false;
  /// The same stream captured before the network, sorted: the delay is
  /// then the difference of the two capture times, nothing subtracted.
  const rtp_stream* sender = nullptr;
};

struct stream_profile {
  std::vector<int32_t> values;  ///< one per sequence number, -1 lost
  uint64_t too_late = 0;
  double skew_ppm = 0;          ///< when estimated
  uint64_t unmatched = 0;       ///< with a sender: received, never seen sent (-1)
  uint64_t before_sent = 0;     ///< with a sender: arrived before it was sent (0)
};

/// The profile of a stream after sort_and_count().  The delay is arrival
/// minus send time (timestamp / clock rate), less the smallest such
/// difference, plus the base, rounded to the ms; with skew estimated, the
/// line under all (send time, transit) points that lies closest to them is
/// taken away first.  With a sender capture, packets are matched by
/// extended sequence number (its wrap count taken as the one nearest the
/// sender's), and the delay is the receiver's capture time less the
/// sender's, plus the base.
stream_profile make_profile(const rtp_stream& s, const profile_settings& settings);

/// The slope of the line below every point of
/// (`x`, `y`) (x ascending) whose sum of distances to them is least.
double lower_envelope_slope(const std::vector<double>& x, const std::vector<double>& y);

#endif  // JBMPATTERN_CAPTURE_RTP_STREAM_H_
