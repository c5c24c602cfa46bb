// Times two commands run alternately, so that both see the same machine:
//
//   alternate RUNS COMMAND... -- YARDSTICK...
//
// Prints one line: the median wall time of each in milliseconds, their
// ratio, and the largest peak resident memory of COMMAND in KiB.  The
// output of both goes to /dev/null.  Exits non-zero if a run fails.
//
// The peak memory of a child counts what it held before its exec, which is
// this process; so this stays in plain C and small.

#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace {

struct run {
  double ms;
  long max_rss_kib;
};

bool time_once(char** argv, run& r) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv, environ) != 0) return false;
  int status;
  rusage usage;
  if (wait4(pid, &status, 0, &usage) != pid) return false;
  clock_gettime(CLOCK_MONOTONIC, &end);
  posix_spawn_file_actions_destroy(&actions);
  r.ms = double(end.tv_sec - start.tv_sec) * 1e3 + double(end.tv_nsec - start.tv_nsec) / 1e6;
  r.max_rss_kib = usage.ru_maxrss;
  return WIFEXITED(status);
}

int compare(const void* a, const void* b) {
  double x = *static_cast<const double*>(a), y = *static_cast<const double*>(b);
  return (x > y) - (x < y);
}

double median(double* v, int n) {
  qsort(v, size_t(n), sizeof *v, compare);
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void usage() { fprintf(stderr, "usage: alternate RUNS COMMAND... -- YARDSTICK...\n"); }

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? atoi(argv[1]) : 0;
  int split = 2;
  while (split < argc && strcmp(argv[split], "--") != 0) ++split;
  if (runs < 1 || split == 2 || split + 1 >= argc) {
    usage();
    return 2;
  }
  char** command = argv + 2;
  char** yardstick = argv + split + 1;
  argv[split] = nullptr;  // ends the command's arguments; argv[argc] ends the yardstick's

  double* a = static_cast<double*>(calloc(size_t(runs), sizeof(double)));
  double* b = static_cast<double*>(calloc(size_t(runs), sizeof(double)));
  long rss = 0;
  for (int n = -1; n < runs; ++n) {  // the first round warms the caches
    run ra, rb;
    if (!time_once(command, ra) || !time_once(yardstick, rb)) {
      fprintf(stderr, "alternate: a run failed\n");
      return 1;
    }
    if (n < 0) continue;
    a[n] = ra.ms;
    b[n] = rb.ms;
    if (ra.max_rss_kib > rss) rss = ra.max_rss_kib;
  }
  double ma = median(a, runs), mb = median(b, runs);
  printf("%.2f %.2f %.2f %ld\n", ma, mb, ma / mb, rss);
  return 0;
}
