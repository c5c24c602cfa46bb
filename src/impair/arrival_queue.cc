/*
 * Frames sit in numbered slots, and a binary heap holds only the slot numbers, so ordering moves
 * numbers and not bytes; push() fills a slot that pop() has freed before it adds one.
 */
#include "impair/arrival_queue.h"

#include <algorithm>

// The heap algorithms put the greatest at the front; with later() as their less-than, that is the
// earliest arrival.
bool arrival_queue::later(size_t a, size_t b) const {
  const waiting_frame &x = frames_[a], &y = frames_[b];
  return x.arrival_ns != y.arrival_ns ? x.arrival_ns > y.arrival_ns : x.order > y.order;
}

void arrival_queue::push(int64_t arrival_ns, uint64_t order, int64_t sequence,
                         const uint8_t* data, uint32_t captured, uint32_t length) {
  size_t slot;
  if (!free_.empty()) {
    slot = free_.back();
    free_.pop_back();
  } else {
    slot = frames_.size();
    frames_.emplace_back();
  }
  waiting_frame& f = frames_[slot];
  f.arrival_ns = arrival_ns;
  f.order = order;
  f.sequence = sequence;
  f.length = length;
  f.data.assign(data, data + captured);
  heap_.push_back(slot);
  std::push_heap(heap_.begin(), heap_.end(), [this](size_t a, size_t b) { return later(a, b); });
}

void arrival_queue::pop() {
  std::pop_heap(heap_.begin(), heap_.end(), [this](size_t a, size_t b) { return later(a, b); });
  free_.push_back(heap_.back());
  heap_.pop_back();
}
