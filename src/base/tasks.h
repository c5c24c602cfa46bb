/// Independent pieces of work run side by side on the cores the process
/// may use, for a program whose one thread would otherwise do them in
/// turn.
///
/// What a caller may rely on: run_tasks() returns once every task has
/// ended, whether they ran on threads of their own or (one core, or a
/// thread that could not start) on the caller's, so a task's results are
/// the same either way as long as the tasks share nothing they write.  The
/// run's signals wait while the threads run and reach the caller's thread
/// (files.h).  A task that runs out of memory on a thread of its own runs
/// again on the caller's, from its start, so a task must be one that can
/// (a run that one thread could finish never fails for its threads); an
/// exception a task throws there, or any other, is thrown again by
/// run_tasks(), the first task's in their order.
#ifndef JBMPATTERN_BASE_TASKS_H_
#define JBMPATTERN_BASE_TASKS_H_

#include <stddef.h>
#include <stdint.h>

#include <functional>

/// The cores this process may run on (sched_getaffinity), at least 1.
uint32_t cores_of_this_process();

void run_tasks(const std::function<void()>* tasks, size_t count);

#endif  // JBMPATTERN_BASE_TASKS_H_
