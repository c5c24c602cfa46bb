/// The RTP streams of a capture and the delay and error profile of one.
///
/// A stream is one SSRC on one UDP source and destination, in parts: a
/// sender that restarts (its sequence number falls more than
/// kReorderReach behind the highest seen or jumps more than kLargestJump
/// past it, or its timestamps jump against both the sequence numbers and
/// the arrival times) starts a new part, so that no part holds a
/// discontinuity.  Within a part, sequence numbers are extended across
/// their wrap to the value nearest the highest seen so far, timestamps (in
/// sequence order) to the value nearest the previous number's.  The profile has one value per sequence number from
/// the first seen to the last: the delay in ms, or -1 for a number that
/// never arrived; a duplicate keeps its first arrival.
///
/// A capture of hours holds millions of packets, so a stream keeps 16
/// bytes of each and nothing of the frames around them.
#ifndef JBMPATTERN_RTP_RTP_STREAM_H_
#define JBMPATTERN_RTP_RTP_STREAM_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "rtp/rtp_packet.h"

/// Capture times as ns from an origin second, the first frame's unless
/// it was set before (a second capture that shares the clock): a time of
/// any second in 292 years of it is held exactly.
struct time_origin {
  bool set = false;
  int64_t s = 0;
};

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

/// What a stream with more than one packet keeps besides its first: its
/// numbering, what the restart rule needs of its highest packet, and (for
/// a stream a run asks for) its arrivals.  A capture of a busy host holds
/// a hundred thousand streams of one packet each, which need none of it.
struct stream_state {
  int64_t first_sequence = 0;  ///< extended; arrivals count from it
  int64_t highest = 0;         ///< the highest extended sequence number
  int64_t lowest = 0;          ///< the lowest
  uint32_t highest_timestamp = 0;
  int64_t highest_arrival_ns = 0;
  int64_t timestamp_span = 0;  ///< the highest's timestamp, extended, less the first's
  uint32_t timestamp_step = 0; ///< per sequence number between neighbours; 0 until seen
  int64_t last_arrival_ns = 0;
  arrival_list arrivals;
  /// For a table that counts numbers only: a bit for each number seen,
  /// from `seen_from`, and how many bits are set.
  std::vector<uint64_t> seen;
  int64_t seen_from = 0;
  uint64_t distinct = 0;
};

/// A part of a stream: one SSRC on one UDP source and destination, from
/// its start or from a restart of its sender to the next (restarts()).
struct rtp_stream {
  endpoint source, destination;
  uint32_t ssrc = 0;
  uint8_t payload_type = 0;
  bool out_of_range = false;   ///< a number over 2^31 from the first: not kept
  uint16_t part = 1;           ///< 1, 2, ... among the parts of its SSRC and ends
  int32_t previous_part = -1;  ///< the table's index of the part before, if any
  uint32_t headers_only = 0;   ///< packets captured short of their UDP length
  uint64_t packets = 0;        ///< as captured, duplicates included
  int64_t first_arrival_ns = 0;
  uint16_t first_raw_sequence = 0;
  uint32_t first_timestamp = 0;
  std::unique_ptr<stream_state> state;  ///< from the second packet on
};

inline int64_t last_arrival_of(const rtp_stream& s) {
  return s.state ? s.state->last_arrival_ns : s.first_arrival_ns;
}

/// The lowest extended sequence number of a part.
inline int64_t lowest_sequence_of(const rtp_stream& s) {
  return s.state ? s.state->lowest : s.first_raw_sequence;
}

/// The streams a run asks for: one SSRC, one UDP port at either end, both
/// (a stream must match both), one row of the list (`row`, from 0), or
/// (none given) all.
struct stream_choice {
  bool ssrc_given = false;
  uint32_t ssrc = 0;
  int port = -1;
  int64_t row = -1;
  bool none = false;  ///< no stream at all: a table that only counts
  /// The streams chosen keep which numbers came, a bit each, not their
  /// arrivals: what a list of them needs (sort_and_count() gives all but
  /// `reordered`).
  bool numbers_only = false;
};

inline bool is_chosen(const stream_choice& c, const rtp_stream& s, size_t row) {
  return !c.none && (!c.ssrc_given || s.ssrc == c.ssrc) &&
         (c.port < 0 || s.source.port == c.port || s.destination.port == c.port) &&
         (c.row < 0 || size_t(c.row) == row);
}

/// The rows of a stream table, in chunks that never move: a row's address
/// stays, growth copies nothing, and a capture of a hundred thousand
/// small streams costs the rows' own bytes.
class stream_rows {
 public:
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  rtp_stream& operator[](size_t i) { return chunks_[i / kChunk][i % kChunk]; }
  const rtp_stream& operator[](size_t i) const { return chunks_[i / kChunk][i % kChunk]; }
  rtp_stream& back() { return (*this)[size_ - 1]; }
  rtp_stream& emplace_back() {
    if (size_ == chunks_.size() * kChunk) chunks_.emplace_back(new rtp_stream[kChunk]);
    return (*this)[size_++];
  }

  template <class Rows, class Row>
  struct iterator_of {
    Rows* rows;
    size_t i;
    Row& operator*() const { return (*rows)[i]; }
    iterator_of& operator++() {
      ++i;
      return *this;
    }
    bool operator!=(const iterator_of& o) const { return i != o.i; }
  };
  using iterator = iterator_of<stream_rows, rtp_stream>;
  using const_iterator = iterator_of<const stream_rows, const rtp_stream>;
  iterator begin() { return {this, 0}; }
  iterator end() { return {this, size_}; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size_}; }

 private:
  static constexpr size_t kChunk = 1024;
  std::vector<std::unique_ptr<rtp_stream[]>> chunks_;
  size_t size_ = 0;
};

/// The parts of the streams of a capture, in the order they start: the
/// rows of the list.  A part that `keep` does not choose is counted but
/// keeps no arrivals: a capture of a call may hold a video stream ten times
/// the audio's.  Found by a hash of their SSRC and ends.
struct stream_table {
  stream_rows streams;
  stream_choice keep;
  /// The clock rate the restart rule takes for every stream (-r); 0: each
  /// stream's static rate, or one estimated from its packets.
  uint32_t clock_rate = 0;
  /// Capture times are kept in ns from this second, which the first packet
  /// sets unless it was given (a second capture that shares the clock).
  time_origin origin;
  std::vector<uint32_t> slots;  ///< index + 1 of each key's latest part; 0: free
  size_t used_slots = 0;
  size_t last_hit = SIZE_MAX;
};

/// Where a packet went: the row of its part, and its extended sequence
/// number there.
struct packet_place {
  size_t part = 0;
  int64_t sequence = 0;
};

/// Adds a packet that arrived at `arrival_ns` to its stream: to its latest
/// part, or to a new part where its sender has restarted, or to the part
/// before if it is a late packet of that one.  The same packets in the same
/// order make the same parts.
packet_place add_packet(stream_table& table, const rtp_packet& packet, int64_t arrival_ns);

/// How far a sequence number may fall behind the highest, and jump past
/// it, before the sender is taken to have restarted.  A jump of up to 3000
/// (a minute of 20 ms packets) whose timestamps agree is loss.
constexpr int32_t kReorderReach = 100;
constexpr int32_t kLargestJump = 3000;
/// A forward step whose timestamps disagree with both the sequence step and
/// the arrival times by more than this is a restart too (a clock reset, a
/// new codec's timestamps).
constexpr double kRestartSeconds = 2;

/// The parts of `s`'s SSRC and ends in `table`, `s` among them.
size_t parts_of(const stream_table& table, const rtp_stream& s);

/// What a stream's sequence numbers say, once all its packets are in.
struct stream_counts {
  int64_t first = 0, last = 0;  ///< extended sequence numbers
  uint64_t lost = 0;            ///< numbers in first..last never seen
  uint64_t duplicates = 0;
  uint64_t reordered = 0;       ///< first arrived after a higher number
};

/// Sorts the stream's arrivals into sequence order (a duplicate after its
/// first arrival) and counts them; for a table that keeps numbers only,
/// counts them from those (no `reordered`).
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

/// The profile of a stream after sort_and_count() (a part of one packet
/// gets its list of arrivals here).  The delay is arrival
/// minus send time (timestamp / clock rate), less the smallest such
/// difference, plus the base, rounded to the ms; with skew estimated, the
/// line under all (send time, transit) points that lies closest to them is
/// taken away first.  With a sender capture, packets are matched by
/// extended sequence number (its wrap count taken as the one nearest the
/// sender's), and the delay is the receiver's capture time less the
/// sender's, plus the base.
stream_profile make_profile(rtp_stream& s, const profile_settings& settings);

/// How many of the four ends of a stream (source address and port,
/// destination address and port) `a` and `b` share: a sender's stream seen
/// through address translation keeps some.  `differ` names the others
/// ("source address", ...), joined by ", ".
int shared_ends(const rtp_stream& a, const rtp_stream& b, std::string* differ = nullptr);

/// How many of the distinct numbers of `s` (sorted) the sender's capture of
/// it (`sender`, sorted) holds, with the two capture times less than
/// kTooLateMs apart: how well a part of the sender's capture is the one
/// `s` is of.
uint64_t matched_packets(const rtp_stream& s, const rtp_stream& sender);

/// The slope of the line below every point of
/// (`x`, `y`) (x ascending) whose sum of distances to them is least.
double lower_envelope_slope(const std::vector<double>& x, const std::vector<double>& y);

#endif  // JBMPATTERN_RTP_RTP_STREAM_H_
