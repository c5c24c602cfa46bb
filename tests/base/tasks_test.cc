// Tasks side by side, against base/tasks.h: each runs once, on threads
// that hold the run's signals back; a failure comes back, the first in
// the tasks' order; a task that runs out of memory on its thread runs
// again on the caller's.

#include "base/tasks.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

TEST(Tasks, EachRunsOnceInItsPlace) {
  for (size_t count : {0, 1, 2, 5, 40}) {
    std::vector<int> ran(count, 0);
    std::vector<std::function<void()>> tasks;
    for (size_t i = 0; i < count; ++i) tasks.push_back([&ran, i] { ran[i] += int(i) + 1; });
    run_tasks(tasks.data(), tasks.size());
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(ran[i], int(i) + 1) << i << " of " << count;
  }
}

TEST(Tasks, ThreadsHoldTheRunsSignalsBack) {
  if (cores_of_this_process() < 2) GTEST_SKIP() << "one core: no threads";
  const pthread_t caller = pthread_self();
  std::atomic<int> on_threads{0}, held{0};
  std::vector<std::function<void()>> tasks(6, [&] {
    if (pthread_equal(pthread_self(), caller)) return;
    ++on_threads;
    sigset_t now;
    pthread_sigmask(SIG_BLOCK, nullptr, &now);
    held += sigismember(&now, SIGTERM) && sigismember(&now, SIGINT) && sigismember(&now, SIGHUP);
  });
  run_tasks(tasks.data(), tasks.size());
  EXPECT_EQ(on_threads, 5);
  EXPECT_EQ(held, 5);
}

TEST(Tasks, FailuresComeBackInTheTasksOrder) {
  std::vector<std::function<void()>> tasks = {
      [] {}, [] { throw std::runtime_error("second"); }, [] {},
      [] { throw std::runtime_error("fourth"); }};
  try {
    run_tasks(tasks.data(), tasks.size());
    ADD_FAILURE() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "second");
  }
}

// Out of memory on a thread: run again on the caller's, where it succeeds;
// out of memory on the caller's thread is the run's.
TEST(Tasks, OutOfMemoryOnAThreadRunsAgainHere) {
  if (cores_of_this_process() < 2) GTEST_SKIP() << "one core: no threads";
  const pthread_t caller = pthread_self();
  std::vector<int> done(4, 0);
  std::vector<std::function<void()>> tasks;
  for (size_t i = 0; i < done.size(); ++i) {
    tasks.push_back([&, i] {
      if (!pthread_equal(pthread_self(), caller)) throw std::bad_alloc();
      ++done[i];
    });
  }
  run_tasks(tasks.data(), tasks.size());
  EXPECT_EQ(done, std::vector<int>(4, 1));

  std::vector<std::function<void()>> starved = {[] {}, [] { throw std::bad_alloc(); }};
  EXPECT_THROW(run_tasks(starved.data(), starved.size()), std::bad_alloc);
}

}  // namespace
