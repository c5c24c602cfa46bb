/*
 * Leaves text bare if every byte is on a short list, else puts it in single quotes, and uses
 * $'...' only when it holds a control character.
 */
#include "base/shell_word.h"

#include <stdio.h>
#include <string.h>

namespace {

// Characters that mean nothing to the shell wherever they stand in a word
// that is not the command's first.
bool plain(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         strchr("_@%+=:,./-", c) != nullptr;
}

bool control(unsigned char c) { return c < 0x20 || c == 0x7f; }

}  // namespace

std::string shell_word(const std::string& text) {
  // Empty text needs quotes too: left bare, the word would vanish from the command.
  bool as_it_is = !text.empty();
  // strchr also finds the terminating zero, so plain() alone would accept a zero byte.
  for (unsigned char c : text) as_it_is = as_it_is && c != 0 && plain(c);
  if (as_it_is) return text;
  std::string word = "'";
  for (char c : text) {
    if (c == '\'')
      word += "'\\''";
    else
      word += c;
  }
  return word + "'";
}

std::string one_line_shell_word(const std::string& text) {
  bool controls = false;
  for (unsigned char c : text) controls = controls || control(c);
  if (!controls) return shell_word(text);
  std::string word = "$'";
  for (unsigned char c : text) {
    if (c == '\n') {
      word += "\\n";
    } else if (c == '\t') {
      word += "\\t";
    } else if (control(c)) {
      char octal[8];
      // Always three digits, so that a digit after it stays text: byte 1 then '2' gives \0012.
      snprintf(octal, sizeof octal, "\\%03o", unsigned(c));
      word += octal;
    } else {
      if (c == '\'' || c == '\\') word += '\\';
      word += char(c);
    }
  }
  return word + "'";
}
