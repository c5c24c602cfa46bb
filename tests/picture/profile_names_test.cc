// The names pictures give profiles: what all share dropped, cut in the
// middle past the limit, and never two alike.

#include "picture/profile_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

struct names_case {
  const char* name;
  std::vector<const char*> paths;
  size_t limit;
  std::vector<std::string> want;
};

TEST(ProfileNames, WhatTheyShareIsDropped) {
  const names_case cases[] = {
      {"one path stays whole", {"/data/run 1/prof.txt"}, 40, {"/data/run 1/prof.txt"}},
      {"common folders and extension", {"/work/examples/lab.txt", "/work/examples/field.txt"}, 40,
       {"lab", "field"}},
      {"a common start up to its separator",
       {"calls/run-a-2026.txt", "calls/run-b-2026.txt"}, 40, {"a", "b"}},
      {"a common start within a word stays", {"lab1.txt", "lab2.txt"}, 40, {"lab1", "lab2"}},
      {"folders that differ", {"site1/prof.txt", "site2/prof.txt"}, 40, {"site1", "site2"}},
      {"a name that is another's end", {"/a/c.txt", "/a/d/c.txt"}, 40, {"c", "d/c"}},
      {"no separator in common", {"x", "y"}, 40, {"x", "y"}},
      {"a path given twice", {"a.txt", "a.txt"}, 40, {"a.txt", "a.txt (2)"}},
      {"a path given twice beside another", {"a.txt", "b.txt", "a.txt"}, 40, {"a", "b", "a (2)"}},
      {"nothing left to drop", {"/p/q.txt", "/p/q.txt.gz"}, 40, {"q.txt", "q.txt.gz"}},
  };
  for (const names_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(profile_names(c.paths.data(), c.paths.size(), c.limit), c.want);
  }
}

// Past the limit a name keeps its start and end; two that would look
// alike keep more of their start, until they differ.
TEST(ProfileNames, LongNamesCutInTheMiddleStayDistinct) {
  std::vector<const char*> one = {"measurements/campaign-2026-12/site-berlin/call-0001.txt"};
  std::vector<std::string> got = profile_names(one.data(), 1, 20);
  EXPECT_EQ(got[0], "measur\xE2\x80\xA6" "call-0001.txt");

  std::vector<std::string> paths;
  // What tells them apart is in the middle, and half of them end alike.
  for (int i = 0; i < 8; ++i)
    paths.push_back("abxxxxxxxx" + std::to_string(i) + "yyyyyyyy-tail" + std::to_string(i % 2));
  paths.push_back("other");
  std::vector<const char*> p;
  for (const std::string& s : paths) p.push_back(s.c_str());
  got = profile_names(p.data(), p.size(), 12);
  std::set<std::string> distinct(got.begin(), got.end());
  EXPECT_EQ(distinct.size(), got.size());
  for (const std::string& name : got) {
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(name.find(" ("), std::string::npos) << name;  // numbers are for a path given twice
  }
  EXPECT_EQ(got.back(), "other");

  // Characters, not bytes: a cut never splits one.
  std::vector<const char*> accented = {"\xC3\xA9t\xC3\xA9-\xC3\xA0-Z\xC3\xBCrich-und-dar\xC3\xBC" "ber"};
  got = profile_names(accented.data(), 1, 9);
  EXPECT_EQ(got[0], "\xC3\xA9t\xE2\x80\xA6" "ar\xC3\xBC" "ber");
}

}  // namespace
