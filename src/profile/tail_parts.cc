#include "profile/tail_parts.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <new>

#include "base/files.h"
#include "base/tasks.h"

pass_threads threads_of_this_process() {
  pass_threads t;
  t.threads = cores_of_this_process();
  return t;
}

namespace {

// The start of the first line that begins at `at` or later: `end` if none.
int64_t next_line_start(int fd, int64_t at, int64_t end) {
  char block[4096];
  for (int64_t p = at - 1; p < end;) {
    ssize_t n = pread(fd, block, sizeof block, p);
    if (n <= 0) return end;
    for (ssize_t i = 0; i < n; ++i)
      if (block[i] == '\n') return p + i + 1;
    p += n;
  }
  return end;
}

// The threads' storage: static, so that it costs only the pages a run
// touches, and set up before the program starts; half the size of the main
// reader's, so that eight stay within the memory a run may take beside the
// record.
static_read_buffer<kReadBufferBytes / 2> thread_buffers[kMaxPassThreads];

struct part_work {
  int fd;
  const tail_plan* tail;
  void (*read_part)(void*, uint32_t, window_reader&);
  void* context;
  std::atomic<uint32_t> next;
  std::atomic<bool> out_of_memory;
};

struct part_worker {
  part_work* work;
  read_buffer storage;
};

void read_part_on(part_work& work, read_buffer storage, uint32_t i) {
  window_reader r;
  init_range_reader(r, work.fd, storage, work.tail->begin[i], work.tail->end[i]);
  work.read_part(work.context, i, r);
}

// A part that runs out of memory stops every thread from taking another;
// the caller's thread then ends the run as it would on one thread.
void* read_parts(void* arg) {
  part_worker& worker = *static_cast<part_worker*>(arg);
  part_work& work = *worker.work;
  try {
    for (uint32_t i; (i = work.next.fetch_add(1)) < work.tail->parts;)
      read_part_on(work, worker.storage, i);
  } catch (const std::bad_alloc&) {
    work.out_of_memory = true;
    work.next = work.tail->parts;
  }
  return nullptr;
}

}  // namespace

bool plan_tail(window_reader& r, uint32_t left, const pass_threads& threads, tail_plan& tail) {
  struct stat st;
  int64_t begin = reader_offset(r);
  if (threads.threads < 2 || left == 0 || begin < 0 || fstat(r.fd, &st) != 0 ||
      !S_ISREG(st.st_mode) || st.st_size <= begin)
    return false;
  uint64_t bytes = uint64_t(st.st_size - begin);
  uint64_t n = bytes / (threads.min_chunk_bytes > 0 ? threads.min_chunk_bytes : 1);
  uint32_t thread_count = threads.threads < kMaxPassThreads ? threads.threads : kMaxPassThreads;
  if (thread_count > n) thread_count = uint32_t(n);
  if (thread_count < 2) return false;
  // A few parts a thread, each with its own counts: enough that a thread
  // that starts late costs little, few enough that the counts' memory
  // stays small.
  if (n > uint64_t(kPartsPerThread) * thread_count) n = uint64_t(kPartsPerThread) * thread_count;
  if (n > kMaxTailParts) n = kMaxTailParts;
  tail.parts = 0;
  tail.threads = thread_count;
  for (int64_t from = begin; tail.parts < n && from < st.st_size;) {
    int64_t to = tail.parts + 1 == n
                     ? st.st_size
                     : next_line_start(r.fd, begin + int64_t(bytes * (tail.parts + 1) / n),
                                       st.st_size);
    tail.begin[tail.parts] = from;
    tail.end[tail.parts++] = to;
    from = to;
  }
  return true;
}

bool read_tail_parts(int fd, const tail_plan& tail,
                     void (*read_part)(void*, uint32_t, window_reader&), void* context,
                     uint32_t only) {
  part_work work{fd, &tail, read_part, context, {0}, {false}};
  if (only < tail.parts) {
    read_part_on(work, thread_buffers[0].buffer(), only);
    return true;
  }
  part_worker workers[kMaxPassThreads];
  pthread_t ids[kMaxPassThreads];
  bool started[kMaxPassThreads] = {};
  for (uint32_t t = 0; t < tail.threads; ++t) workers[t] = {&work, thread_buffers[t].buffer()};
  sigset_t mask = block_run_signals();
  for (uint32_t t = 1; t < tail.threads; ++t)
    started[t] = pthread_create(&ids[t], nullptr, read_parts, &workers[t]) == 0;
  restore_signals(mask);
  read_parts(&workers[0]);  // and whatever a thread that did not start leaves
  for (uint32_t t = 1; t < tail.threads; ++t)
    if (started[t]) pthread_join(ids[t], nullptr);
  return !work.out_of_memory;
}
