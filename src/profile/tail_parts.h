/// A large tail of a profile read in parts on several threads, for a pass
/// that counts or fits it: the first pass's histogram and record, and
/// jbmpattern-stats --model.  The parts are joined in window order, so a
/// pass on threads gives what it gives on one.
///
/// What a caller may rely on: every thread the parts start blocks the
/// signals a run handles (base/files.h), so that the run's own thread
/// handles them; a part that runs out of memory stops the others, and the
/// tail is then read in order on the caller's thread, as on one core (a
/// thread's first memory costs the C library far more than one core's
/// reading needs), so that no run fails that one core could finish.
#ifndef JBMPATTERN_PROFILE_TAIL_PARTS_H_
#define JBMPATTERN_PROFILE_TAIL_PARTS_H_

#include <stdint.h>

#include "profile/window_reader.h"
#include "profile/window_shape.h"

/// How the first pass may use the machine's cores.  Without a record to
/// keep, a tail of at least `min_chunk_bytes` for each of two or more
/// threads is counted in parallel, by at most `threads` threads (and at
/// most kMaxPassThreads).
struct pass_threads {
  uint32_t threads = 1;
  uint64_t min_chunk_bytes = 2 << 20;
};

constexpr uint32_t kMaxPassThreads = 32;

/// The cores this process may run on (sched_getaffinity), as threads.
pass_threads threads_of_this_process();

/// A large tail read in parts on several threads.  The tail, from the
/// reader's place to the end of a regular file, is cut into ranges of whole
/// lines, more ranges than threads, and each thread takes the next range
/// left until none is, so that a thread that starts late costs little.
constexpr uint32_t kPartsPerThread = 5;
constexpr uint32_t kMaxTailParts = 64;

struct tail_plan {
  uint32_t parts = 0, threads = 0;
  int64_t begin[kMaxTailParts] = {}, end[kMaxTailParts] = {};
};

/// Plans `tail` for up to `left` lines; false when one thread would do.
bool plan_tail(window_reader& r, uint32_t left, const pass_threads& threads, tail_plan& tail);

/// Calls `read_part(context, i, reader)` for every part `i` of the plan,
/// with a reader over the part alone, on the plan's threads (the caller's
/// among them); with `only` < parts, for that part alone, on the caller's.
/// False when a part ran out of memory (std::bad_alloc), which stopped
/// every thread from taking another; `only` throws it instead.
[[nodiscard]] bool read_tail_parts(int fd, const tail_plan& tail,
                                   void (*read_part)(void*, uint32_t, window_reader&),
                                   void* context, uint32_t only = kMaxTailParts);

/// What reading a part gave: lines read, a value out of range (which
/// stopped it, counted among the lines), a read error.
struct part_read {
  uint32_t lines = 0;
  bool out_of_range = false;
  bool read_error = false;
};

/// A part of a pass: `Part` has start(tail, i) (a fresh state for part `i`
/// of the plan) and read(reader, left), which reads lines as read_lines()
/// does, stopping at a value out of range (sink_stopped); it is joined to
/// what comes before it by `whole.join(part)`.
template <class Part>
struct tail_part {
  Part part;
  part_read got;
};

/// Where the parts of a tail read on several threads lie: the bytes of
/// each in the file and its lines in the window, in window order, so that
/// a later pass can read them again on threads, each part knowing its
/// place.  `parts` is 0 when the tail was read on one thread.
struct tail_layout {
  uint32_t parts = 0, threads = 0;
  int64_t begin[kMaxTailParts] = {}, end[kMaxTailParts] = {};
  uint32_t lines[kMaxTailParts] = {};
};

struct tail_result {
  bool in_parts = false;  ///< false: one thread would do, or a thread ran out
                          ///< of memory; nothing was joined
  window_result result;   ///< what went wrong; a line counted from the tail's start
  uint32_t lines = 0;     ///< lines of the window read, a bad one included
  bool window_ended = false;  ///< else the file ended first
};

namespace tail_detail {

template <class Part>
struct context {
  tail_part<Part>* parts;
  const tail_plan* tail;
  uint32_t most;
};

template <class Part>
void read_part(void* c, uint32_t i, window_reader& r) {
  context<Part>& work = *static_cast<context<Part>*>(c);
  tail_part<Part>& p = work.parts[i];
  p.part.start(*work.tail, i);
  uint32_t left = work.most;
  lines_end end = p.part.read(r, left);
  p.got = {work.most - left, end == lines_end::sink_stopped, end == lines_end::read_error};
}

}  // namespace tail_detail

/// Reads up to `left` lines of the tail in parts (`parts`: kMaxTailParts of
/// them) and joins them, in window order, to `whole`.  A part in which the
/// window ends is read again up to its end.  When the file ends inside the
/// window the reader is left at its end.  With `layout`, the parts joined
/// are described there.  Where a part ran out of memory, the parts are
/// dropped (`Part` is made afresh) and nothing is joined: the caller reads
/// the tail in order, from the reader's place, which is as it was.
template <class Part, class Whole>
tail_result read_tail_in_parts(window_reader& r, uint32_t left, const pass_threads& threads,
                               tail_part<Part>* parts, Whole& whole,
                               tail_layout* layout = nullptr) {
  tail_plan tail;
  tail_result t;
  if (!plan_tail(r, left, threads, tail)) return t;
  t.in_parts = true;
  tail_detail::context<Part> work{parts, &tail, left};
  if (!read_tail_parts(r.fd, tail, &tail_detail::read_part<Part>, &work)) {
    for (uint32_t i = 0; i < tail.parts; ++i) parts[i] = tail_part<Part>();
    return tail_result();
  }
  uint32_t before = 0;
  auto note = [&](uint32_t i, uint32_t lines) {
    if (!layout) return;
    layout->begin[i] = tail.begin[i];
    layout->end[i] = tail.end[i];
    layout->lines[i] = lines;
    layout->parts = i + 1;
    layout->threads = tail.threads;
  };
  if (layout) layout->parts = 0;
  for (uint32_t i = 0; i < tail.parts; ++i) {
    const part_read& got = parts[i].got;
    uint32_t through = before + got.lines;
    if (got.read_error && through < left) {
      t.result = {window_error::unreadable, 0};
      return t;
    }
    if (got.out_of_range && through <= left) {
      t.lines = through;
      t.result = {window_error::out_of_range, through};
      return t;
    }
    if (through >= left) {
      if (through > left) {
        work.most = left - before;
        (void)read_tail_parts(r.fd, tail, &tail_detail::read_part<Part>, &work, i);
      }
      whole.join(parts[i].part);
      note(i, left - before);
      t.lines = left;
      t.window_ended = true;
      return t;
    }
    whole.join(parts[i].part);
    note(i, got.lines);
    before = through;
  }
  t.lines = before;
  r.pos = r.end;
  r.end_of_file = true;
  return t;
}

#endif  // JBMPATTERN_PROFILE_TAIL_PARTS_H_
