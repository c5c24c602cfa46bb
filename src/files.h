/// The files of a run and the standard streams, with the message of each
/// failure: both programs open, watch and finish their files here.
///
/// What a caller may rely on: an output file is never the profile, never
/// the file standard output goes to, and never written by two runs at once;
/// it is emptied only after those checks, and emptied again when the run
/// fails.  A profile that changes while a run reads it is noticed.
#ifndef JBMPATTERN_FILES_H_
#define JBMPATTERN_FILES_H_

#include <stddef.h>
#include <sys/stat.h>

/// Makes the standard streams safe to use before any file is opened: a
/// closed descriptor 0 or 2 is opened on /dev/null, so that no file of the
/// run can take its number and receive messages meant for it.  A closed
/// descriptor 1 is reserved the same way, and standard output counts as
/// unwritable, as it was.  Also makes standard output's buffer ready for a
/// new run.
void start_standard_streams();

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
/// output"), or a file another run is writing ("...: it is being written
/// by another run"); in each of those cases nothing is changed.  Other
/// failures get "unable to open %s".  Returns -1 on failure.  The lock that
/// keeps other runs out lasts until the file is closed.
int open_output(const char* path, const struct stat& profile);

/// The same for a run that reads several inputs: the output is none of
/// them.
int open_output(const char* path, const struct stat* inputs, size_t count);

/// Ends an output file.  A run that has gone well (`status` 0) closes it
/// and checks that the file system took everything ("unable to write %s",
/// -2); a run that has failed, then or before, leaves it empty.  Returns
/// the run's status.
int finish_output(int fd, const char* path, int status);

/// Writes out standard output and checks that it was taken.  A run that
/// would end with `status` 0 but could not write it gets "unable to write
/// standard output" and ends with -2.
int check_stdout(int status);

#endif  // JBMPATTERN_FILES_H_
