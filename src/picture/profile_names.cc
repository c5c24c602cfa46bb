#include "picture/profile_names.h"

#include <string.h>

#include <algorithm>
#include <set>

namespace {

// Where a name's words part: a common start is dropped up to one of the
// first kind, a common end from one of the second (an extension's dot).
bool starts_apart(char c) { return c != '\0' && strchr("/-_ ", c) != nullptr; }
bool ends_apart(char c) { return c != '\0' && strchr("/-_. ", c) != nullptr; }

// Whether byte `b` starts a character (is not a UTF-8 continuation byte),
// so that a name is cut between characters.
bool starts_character(unsigned char b) { return (b & 0xC0) != 0x80; }

size_t characters(const std::string& s) {
  size_t n = 0;
  for (unsigned char b : s) n += starts_character(b);
  return n;
}

// The byte offset of character `k` of `s` (s.size() past its end).
size_t offset_of(const std::string& s, size_t k) {
  size_t at = 0;
  for (; at < s.size(); ++at)
    if (starts_character((unsigned char)s[at]) && k-- == 0) return at;
  return s.size();
}

// `s` in at most `limit` characters: its first `head` and its last
// `limit - 1 - head`, with an ellipsis between.
std::string middle_cut(const std::string& s, size_t limit, size_t head) {
  size_t n = characters(s);
  if (n <= limit || limit < 3) return s;
  size_t tail = limit - 1 - head;
  return s.substr(0, offset_of(s, head)) + "\xE2\x80\xA6" + s.substr(offset_of(s, n - tail));
}

// The common start of all `names` in bytes, cut back to just after its
// last separator; at most `most` bytes.
size_t common_start(const std::vector<std::string>& names, size_t most) {
  size_t n = most;
  for (const std::string& s : names) {
    size_t k = 0;
    while (k < n && k < s.size() && s[k] == names[0][k]) ++k;
    n = k;
  }
  while (n > 0 && !starts_apart(names[0][n - 1])) --n;
  return n;
}

// The common end of all `names` in bytes, cut forward to start at its
// first separator; at most `most` bytes.
size_t common_end(const std::vector<std::string>& names, size_t most) {
  size_t n = most;
  const std::string& first = names[0];
  for (const std::string& s : names) {
    size_t k = 0;
    while (k < n && k < s.size() && s[s.size() - 1 - k] == first[first.size() - 1 - k]) ++k;
    n = k;
  }
  while (n > 0 && !ends_apart(first[first.size() - n])) --n;
  return n;
}

}  // namespace

std::vector<std::string> profile_names(const char* const* paths, size_t n, size_t limit) {
  std::vector<std::string> names(paths, paths + n);
  // What several names share; one path given again and again shares all.
  if (std::set<std::string>(names.begin(), names.end()).size() > 1) {
    // Leading folders first, then a common start and end, each leaving at
    // least a byte of every name.
    size_t shortest = names[0].size();
    for (const std::string& s : names) shortest = std::min(shortest, s.size());
    size_t folders = common_start(names, shortest ? shortest - 1 : 0);
    while (folders > 0 && names[0][folders - 1] != '/') --folders;
    for (std::string& s : names) s.erase(0, folders);
    shortest -= folders;
    size_t start = common_start(names, shortest ? shortest - 1 : 0);
    for (std::string& s : names) s.erase(0, start);
    shortest -= start;
    size_t end = common_end(names, shortest ? shortest - 1 : 0);
    for (std::string& s : names) s.erase(s.size() - end);
  }
  // Shortened in the middle; where two come out alike, both keep more of
  // their start, and where they are the same path, later ones are numbered.
  std::vector<std::string> shown(n);
  std::vector<size_t> head(n);
  for (size_t i = 0; i < n; ++i) {
    head[i] = limit > 3 ? (limit - 1) / 3 : 0;  // the end tells more: numbers, dates
    shown[i] = middle_cut(names[i], limit, head[i]);
  }
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t i = 0; i < n; ++i) {
      for (size_t j = i + 1; j < n; ++j) {
        if (shown[i] != shown[j] || names[i] == names[j]) continue;
        // Different names shown alike: lengthen both until they differ.
        size_t limit_i = characters(shown[i]) + 1;
        shown[i] = middle_cut(names[i], limit_i, head[i] + 1);
        shown[j] = middle_cut(names[j], limit_i, head[j] + 1);
        ++head[i], ++head[j];
        changed = true;
      }
    }
  }
  std::set<std::string> taken;
  for (size_t i = 0; i < n; ++i) {
    std::string name = shown[i];
    for (int k = 2; !taken.insert(name).second; ++k) name = shown[i] + " (" + std::to_string(k) + ")";
    shown[i] = name;
  }
  return shown;
}
