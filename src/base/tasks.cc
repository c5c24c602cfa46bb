/*
 * Keeps the first task on the calling thread and tries to give each other one its own, with any
 * exception left in that task's task_run. The caller reads the threads' slots only after joining
 * them, so no lock is needed. Failures are then taken in index order.
 */
#include "base/tasks.h"

#include <pthread.h>
#include <sched.h>

#include <exception>
#include <new>
#include <vector>

#include "base/files.h"

uint32_t cores_of_this_process() {
  cpu_set_t cpus;
  if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return 1;
  int n = CPU_COUNT(&cpus);
  return n > 0 ? uint32_t(n) : 1;
}

namespace {

struct task_run {
  const std::function<void()>* task;
  std::exception_ptr failure;
};

void run_one(task_run& r) {
  try {
    (*r.task)();
  } catch (...) {
    // An exception leaving a thread's start function would end the process, so it is held here for
    // the caller.
    r.failure = std::current_exception();
  }
}

void* run_on_thread(void* context) {
  run_one(*static_cast<task_run*>(context));
  return nullptr;
}

}  // namespace

void run_tasks(const std::function<void()>* tasks, size_t count) {
  std::vector<task_run> runs(count);
  std::vector<pthread_t> ids(count);
  std::vector<char> started(count, 0);
  for (size_t i = 0; i < count; ++i) runs[i].task = &tasks[i];
  if (count > 1 && cores_of_this_process() > 1) {
    // New threads inherit the mask, so it is set before the first starts and lifted after the
    // last.
    sigset_t mask = block_run_signals();
    for (size_t i = 1; i < count; ++i)
      started[i] = pthread_create(&ids[i], nullptr, run_on_thread, &runs[i]) == 0;
    restore_signals(mask);
  }
  for (size_t i = 0; i < count; ++i)
    if (!started[i]) run_one(runs[i]);
  for (size_t i = 1; i < count; ++i)
    if (started[i]) pthread_join(ids[i], nullptr);
  for (size_t i = 0; i < count; ++i) {
    if (!runs[i].failure) continue;
    // This task already ran on the caller's thread, so it gets no second run.
    if (!started[i]) std::rethrow_exception(runs[i].failure);
    // A thread's first allocations can fail where the caller's would not
    // (the C library reserves a thread's memory in large pieces): the
    // task runs again here before the run is given up.
    try {
      std::rethrow_exception(runs[i].failure);
    } catch (const std::bad_alloc&) {
      runs[i].failure = nullptr;
      run_one(runs[i]);
      if (runs[i].failure) std::rethrow_exception(runs[i].failure);
    }
  }
}
