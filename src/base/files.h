/// The files of a run and the standard streams, with the message of each
/// failure: both programs open, watch and finish their files here.
///
/// What a caller may rely on: an output file is never the profile, never
/// the file standard output goes to, and never written by two runs at once;
/// it is emptied only after those checks, and emptied again when the run
/// fails.  A profile that changes while a run reads it is noticed.
#ifndef JBMPATTERN_FILES_H_
#define JBMPATTERN_FILES_H_

#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>

#include <new>

/// Starts a run.  Makes the standard streams safe to use before any file
/// is opened: a closed descriptor 0 or 2 is opened on /dev/null, so that no
/// file of the run can take its number and receive messages meant for it.
/// A closed descriptor 1 is reserved the same way, and standard output
/// counts as unwritable, as it was.  Makes standard output's buffer ready
/// for a new run.
///
/// And sets how a run ends that is stopped from outside: SIGTERM, SIGINT
/// and SIGHUP empty every output open_output() has opened and finish_output()
/// has not yet ended, say "interrupted: %s emptied" of each, and end the
/// process by the signal (the shell's status 128 + its number).  SIGXFSZ is
/// ignored, so that a write past the file size limit fails (EFBIG) as any
/// other failed write does, and the run ends through its own failure path.
void start_run();

/// Threads that a run starts block the signals start_run() handles, so
/// that the handler runs on the thread that writes the outputs, between
/// two of its writes.  Call around pthread_create(); returns the mask to
/// give back to restore_signals().
sigset_t block_run_signals();
void restore_signals(const sigset_t& previous);

/// What the run is busy with, for the message of a failure that can strike
/// anywhere: `verb` ("read", "write") and the file's name, both kept as
/// pointers.
void now_busy_with(const char* verb, const char* path);

/// Ends a run that ran out of memory: "unable to %s %s: out of memory" of
/// what it was busy with, every open output emptied and closed.  Returns
/// -2, the run's status.
int fail_out_of_memory();

/// Opens the profile for reading.  A directory, or a path that cannot be
/// opened, gets "unable to open %s" and -1.  A named pipe without a writer
/// is opened at once, not waited for.  `st` describes the opened file.
int open_profile(const char* path, struct stat& st);

/// What is known of a profile when it is opened, to tell later whether it
/// has changed.  Only a regular file is watched: a pipe or a device has no
/// content to compare.
struct file_state {
  bool watched = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified = {};
  struct timespec changed = {};
};

file_state state_of(const struct stat& st);

/// False when the file open on `fd` is no longer as `state` describes it.
bool file_unchanged(int fd, const file_state& state);

/// Opens an output file and empties it, unless it is the profile
/// (`profile`) under another name ("unable to open %s: it is the input
/// file"), the file standard output goes to ("...: it is standard
/// output"), the file standard error goes to ("...: it is standard
/// error"), or a file another run is writing ("...: it is being written
/// by another run"); in each of those cases nothing is changed.  Devices
/// such as /dev/null are none of those.  Other failures get "unable to open
/// %s".  Returns -1 on failure.  The lock that keeps other runs out lasts
/// until the file is closed; until finish_output(), the file is emptied if
/// the run is stopped by a signal or runs out of memory.
int open_output(const char* path, const struct stat& profile);

/// The same for a run that reads several inputs: the output is none of
/// them.
int open_output(const char* path, const struct stat* inputs, size_t count);

/// The bytes at the start of an output opened to be rewritten that the run
/// writes last.
constexpr size_t kRewrittenHeadBytes = 4096;

/// open_output() for an output that the run writes whole from its start,
/// a large one whose old content costs more to free (by emptying it) than
/// to write over: jbmpattern's pattern.  A regular file is not emptied:
/// its first kRewrittenHeadBytes are written over with NULs at once (no
/// pattern holds a NUL), so that until finish_rewritten_output() nothing
/// in it looks whole, even after a run killed where no handler runs, and
/// `*rewritten` is set.  The run then writes it with pwrite(2) from offset
/// 0 and keeps those first bytes back for the end.  Any other file is
/// opened as open_output() opens it.
int open_output_to_rewrite(const char* path, const struct stat& profile, bool* rewritten);

/// Ends an output opened to be rewritten: where the run has gone well, cuts
/// it to the `length` the run wrote, then writes the `head` it kept back
/// (its first min(length, kRewrittenHeadBytes) bytes) at its start; then as
/// finish_output(), which empties it where the run failed.
int finish_rewritten_output(int fd, const char* path, int status, uint64_t length,
                            const char* head);

/// An output that the run has whole in memory (jbmpattern-synth's items):
/// opened as open_output() opens it and `n` bytes of `text` written as all
/// it holds, over an old regular file in place rather than emptied first
/// (which some file systems make cost a flush of the file at its close),
/// with its start NUL until the rest is written and the file cut to
/// length, as for open_output_to_rewrite().  Returns the descriptor, open
/// and kept in mind like open_output()'s, with `*status` 0, or -2 after
/// "unable to write %s" (then to be ended all the same, which empties it);
/// -1 where it could not be opened, said.
int write_output_whole(const char* path, const struct stat* inputs, size_t count,
                       const char* text, size_t n, int* status);

/// Ends an output file.  A run that has gone well (`status` 0) closes it
/// and checks that the file system took everything ("unable to write %s",
/// -2); a run that has failed, then or before, leaves it empty.  Returns
/// the run's status.
int finish_output(int fd, const char* path, int status);

/// finish_output() for one of the many outputs of a run (jbmpattern-synth's
/// items): checked and closed as finish_output() closes one, but kept in
/// mind, so that a run that fails or is stopped later empties it too (by
/// its path, which must stay valid for the run) and says so of it.
int finish_one_of_many(int fd, const char* path, int status);

/// Empties every output finish_one_of_many() has ended; for a run that
/// fails after some of them.
void empty_finished_outputs();

/// finish_output() for the `n` outputs of one run (a descriptor below 0 is
/// none): each is checked before any is ended, so that one that fails
/// leaves the others empty too, whatever order they were written in.
int finish_outputs(const int* fds, const char* const* paths, size_t n, int status);

/// Standard output when it is one of the run's inputs (a regular file or
/// a pipe, not a device): "unable to write standard output: it is the input
/// file" and false, so that nothing a run was given is written into.
bool standard_output_is_no_input(const struct stat* inputs, size_t count);

/// Writes out standard output and checks that it was taken.  A run that
/// would end with `status` 0 but could not write it gets "unable to write
/// standard output" and ends with -2.
int check_stdout(int status);

/// A whole run of a program: start_run(), then `body()`, whose status it
/// returns once standard output is written out (check_stdout()).  A run
/// that runs out of memory anywhere in `body` ends by fail_out_of_memory().
template <class Body>
int guarded_run(Body body) {
  start_run();
  int status;
  try {
    status = body();
  } catch (const std::bad_alloc&) {
    status = fail_out_of_memory();
  }
  return check_stdout(status);
}

#endif  // JBMPATTERN_FILES_H_
