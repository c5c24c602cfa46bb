/// The files of a run and standard output, with the message of each
/// failure: both programs open their files and finish their output here.
#ifndef JBMPATTERN_FILES_H_
#define JBMPATTERN_FILES_H_

#include <sys/stat.h>

/// Opens the profile for reading.  A directory, or a path that cannot be
/// opened, gets "unable to open %s" and -1.  A named pipe without a writer
/// is opened at once, not waited for.  `st` describes the opened file.
int open_profile(const char* path, struct stat& st);

/// Creates or empties an output file, unless it is the profile (`profile`)
/// under another name, which gets "unable to open %s: it is the input
/// file"; other failures get "unable to open %s".  Returns -1 on failure.
int open_output(const char* path, const struct stat& profile);

/// A run that would end with `status` 0 but could not write standard
/// output gets "unable to write standard output" and ends with -2.
int check_stdout(int status);

#endif  // JBMPATTERN_FILES_H_
