/// Text made into one word of a POSIX shell's command line, for the
/// commands the programs print for a user to run.
///
/// What a caller may rely on: `sh -c` takes what shell_word() gives as one
/// word whose value is the text, whatever bytes it holds (spaces, quotes,
/// `$`, line ends); one_line_shell_word() gives the same word without a
/// line end or any other control character in it, for a command written
/// on one line of a file whose lines mean something of their own (a
/// comment).  A word needing no quotes is left as it is.
#ifndef JBMPATTERN_BASE_SHELL_WORD_H_
#define JBMPATTERN_BASE_SHELL_WORD_H_

#include <string>

/// `text` as it is where no character of it means anything to the shell,
/// else in single quotes, a quote in it written '\''.
std::string shell_word(const std::string& text);

/// shell_word(), except that text holding a control character is written
/// as $'...' with the character escaped (\n, \t, \ooo), which bash, ksh,
/// zsh and POSIX shells since the 2024 edition read.
std::string one_line_shell_word(const std::string& text);

#endif  // JBMPATTERN_BASE_SHELL_WORD_H_
