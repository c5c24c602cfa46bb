/// The frames that wait to be written: a frame delayed by the profile
/// arrives after frames captured later, so it waits until every frame that
/// arrives before it is written.  Frames leave in the order of their
/// arrival, those of one arrival in the order they were read.
///
/// What a caller may rely on: a frame's bytes are copied in, so the reader's
/// buffer may move on; the storage of frames that have left is used again,
/// so the queue holds what the longest delay (under two seconds) keeps
/// waiting, however long the capture.
#ifndef JBMPATTERN_IMPAIR_ARRIVAL_QUEUE_H_
#define JBMPATTERN_IMPAIR_ARRIVAL_QUEUE_H_

#include <stddef.h>
#include <stdint.h>

#include <vector>

/// A frame on its way out.
struct waiting_frame {
  int64_t arrival_ns = 0;
  uint64_t order = 0;     ///< its place in the input
  int64_t sequence = -1;  ///< its extended number, for a packet of the stream
  uint32_t length = 0;    ///< on the wire (rtpdump: its RTP length field)
  std::vector<uint8_t> data;
};

class arrival_queue {
 public:
  void push(int64_t arrival_ns, uint64_t order, int64_t sequence, const uint8_t* data,
            uint32_t captured, uint32_t length);
  bool empty() const { return heap_.empty(); }
  /// The first to leave; the queue is not empty.
  const waiting_frame& front() const { return frames_[heap_.front()]; }
  void pop();
  size_t size() const { return heap_.size(); }

 private:
  bool later(size_t a, size_t b) const;
  std::vector<waiting_frame> frames_;  ///< every slot, in use or free
  std::vector<size_t> heap_;           ///< the slots in use, earliest at the front
  std::vector<size_t> free_;
};

#endif  // JBMPATTERN_IMPAIR_ARRIVAL_QUEUE_H_
