// A word for a shell's command line, against base/shell_word.h: sh takes
// it as one word of exactly the text, whatever the text holds, and the
// one-line form holds no control character.

#include "base/shell_word.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_files.h"

namespace {

const char* const kTexts[] = {"plain.dist", "a b", "it's", "\"quoted\"", "$HOME", "`date`",
                              "back\\slash", "two\nlines", "tab\there", "*", "~user", "-dash",
                              "semi;colon", "", "'", "\x01\x7f", "caf\xc3\xa9"};

// The word printed back by the shell: printf '%s|' WORD.
std::string through(const char* shell, const std::string& word) {
  run_output got = run_program(shell, {"-c", "printf '%s|' " + word});
  EXPECT_EQ(got.status, 0) << word << ": " << got.err;
  return got.out;
}

TEST(ShellWord, ShTakesItAsOneWordOfTheText) {
  for (const char* text : kTexts) {
    std::string word = shell_word(text);
    EXPECT_EQ(through("/bin/sh", word), std::string(text) + "|") << word;
  }
}

TEST(ShellWord, OneLineFormHoldsNoControlCharacter) {
  for (const char* text : kTexts) {
    std::string word = one_line_shell_word(text);
    for (unsigned char c : word) EXPECT_FALSE(c < 0x20 || c == 0x7f) << word;
    EXPECT_EQ(through("/bin/bash", word), std::string(text) + "|") << word;
  }
}

TEST(ShellWord, PlainTextStaysAsItIs) {
  EXPECT_EQ(shell_word("delays.dist"), "delays.dist");
  EXPECT_EQ(shell_word("/tmp/a-b_c,d=e:f@g%h+i"), "/tmp/a-b_c,d=e:f@g%h+i");
  EXPECT_EQ(shell_word("a b"), "'a b'");
  EXPECT_EQ(shell_word(""), "''");
  EXPECT_EQ(one_line_shell_word("a\nb"), "$'a\\nb'");
}

}  // namespace
