// The files of a run against their contract (base/files.h): which outputs
// a stop empties and names, which ones running out of memory empties, what
// open_output() refuses and leaves as it was, and outputs ended together.
// A run's signals end the process, so each such case runs in a child.

#include "base/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "base/exit_status.h"
#include "base/output.h"
#include "support/test_files.h"

namespace {

struct child_end {
  int status = -1;  ///< exit status, or 128 + the signal that ended it
  std::string err;
};

// Runs `body` in a child whose standard error goes to a file; its return
// is the child's exit status.
child_end in_child(const temp_dir& dir, const std::function<int()>& body,
                   const std::vector<int>& ignored = {}) {
  std::string err = dir.file("stderr");
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    close(fd);
    for (int sig : ignored) signal(sig, SIG_IGN);
    _exit(body());
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  child_end e;
  e.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  e.err = read_file(err);
  return e;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

const struct stat& no_input() {
  static struct stat none = {};
  return none;
}

// Opens the outputs a, b and c and writes into each, ends the one named
// `ended` (if any), then is stopped by SIGTERM: the others are emptied and
// named, whatever the order of the registry after the one ended left it.
TEST(StopHandler, EmptiesAndNamesTheOutputsStillOpen) {
  for (std::string ended : {"", "a", "b", "c"}) {
    SCOPED_TRACE("ended: " + ended);
    temp_dir dir;
    child_end e = in_child(dir, [&] {
      start_run();
      int fds[3];
      const std::string names[3] = {dir.file("a"), dir.file("b"), dir.file("c")};
      for (int i = 0; i < 3; ++i) {
        fds[i] = open_output(names[i].c_str(), no_input());
        if (fds[i] < 0 || !write_all(fds[i], "whole\n", 6)) return 2;
      }
      for (int i = 0; i < 3; ++i)
        if (names[i] == dir.file(ended)) finish_output(fds[i], names[i].c_str(), status_ok);
      raise(SIGTERM);
      return 3;  // not reached
    });
    EXPECT_EQ(e.status, 128 + SIGTERM);
    std::vector<std::string> expected;
    for (const char* name : {"a", "b", "c"}) {
      EXPECT_EQ(read_file(dir.file(name)), ended == name ? "whole\n" : "") << name;
      if (ended != name) expected.push_back("interrupted: " + dir.file(name) + " emptied");
    }
    EXPECT_EQ(lines_of(e.err), expected);
  }
}

// A signal ignored by whoever started the run stays ignored.
TEST(StopHandler, SignalIgnoredFromTheStartStaysIgnored) {
  temp_dir dir;
  child_end e = in_child(
      dir,
      [&] {
        start_run();
        int fd = open_output(dir.file("a").c_str(), no_input());
        write_all(fd, "whole\n", 6);
        raise(SIGTERM);
        return finish_output(fd, dir.file("a").c_str(), status_ok) == status_ok ? 0 : 4;
      },
      {SIGTERM});
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(e.err, "");
  EXPECT_EQ(read_file(dir.file("a")), "whole\n");
}

// Memory that runs out empties every output still open, as a failure:
// never one left whole, cut short where the run stopped.
TEST(OutOfMemory, EmptiesEveryOpenOutput) {
  temp_dir dir;
  child_end e = in_child(dir, [&] {
    start_run();
    int a = open_output(dir.file("a").c_str(), no_input());
    int b = open_output(dir.file("b").c_str(), no_input());
    write_all(a, "cut <svg", 8);
    write_all(b, "cut", 3);
    now_busy_with("write", "b");
    return fail_out_of_memory() == status_failed ? 0 : 5;
  });
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(e.err, "unable to write b: out of memory\n");
  EXPECT_EQ(read_file(dir.file("a")), "");
  EXPECT_EQ(read_file(dir.file("b")), "");
}

// Outputs ended together: one that failed leaves the others empty too,
// whatever order they were written in; all good, all kept.
TEST(FinishOutputs, OneFailureEmptiesThemAll) {
  for (int status : {int(status_ok), int(status_failed)}) {
    temp_dir dir;
    std::string a = dir.file("a"), b = dir.file("b");
    int fds[3] = {open_output(a.c_str(), no_input()), -1, open_output(b.c_str(), no_input())};
    const char* paths[3] = {a.c_str(), "none", b.c_str()};
    write_all(fds[0], "a", 1);
    write_all(fds[2], "b", 1);
    EXPECT_EQ(finish_outputs(fds, paths, 3, status), status);
    EXPECT_EQ(read_file(a), status == status_ok ? "a" : "");
    EXPECT_EQ(read_file(b), status == status_ok ? "b" : "");
  }
}

// What open_output() refuses, with its message, leaving the file as it was.
TEST(OpenOutput, RefusesWhatItMustNotEmpty) {
  struct refusal {
    const char* name;
    std::function<std::string(const temp_dir&)> prepare;  ///< the output's path
    std::string why;
  };
  const refusal cases[] = {
      {"TheInput", [](const temp_dir& d) { return d.file("input"); }, "it is the input file"},
      {"AHardLinkToTheInput",
       [](const temp_dir& d) {
         EXPECT_EQ(link(d.file("input").c_str(), d.file("hard").c_str()), 0);
         return d.file("hard");
       },
       "it is the input file"},
      {"ASymlinkToTheInput",
       [](const temp_dir& d) {
         EXPECT_EQ(symlink(d.file("input").c_str(), d.file("soft").c_str()), 0);
         return d.file("soft");
       },
       "it is the input file"},
      {"WrittenByAnotherRun",
       [](const temp_dir& d) {
         write_file(d.file("locked"), "kept\n");
         return d.file("locked");
       },
       "it is being written by another run"},
  };
  for (const refusal& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    write_file(dir.file("input"), "kept\n");
    struct stat input;
    ASSERT_EQ(stat(dir.file("input").c_str(), &input), 0);
    std::string path = c.prepare(dir);
    int holder = open(dir.file("locked").c_str(), O_RDONLY);
    if (holder >= 0) flock(holder, LOCK_EX);
    child_end e = in_child(dir, [&] { return open_output(path.c_str(), input) < 0 ? 0 : 6; });
    if (holder >= 0) close(holder);
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.err, "unable to open " + path + ": " + c.why + "\n");
    EXPECT_EQ(read_file(path), "kept\n");
  }
}

// The files standard output and standard error go to are refused; a
// device, such as /dev/null, is none of them.
TEST(OpenOutput, RefusesTheStandardStreamsButNotADevice) {
  temp_dir dir;
  write_file(dir.file("out"), "kept\n");
  child_end e = in_child(dir, [&] {
    int out = open(dir.file("out").c_str(), O_WRONLY | O_APPEND);
    dup2(out, 1);
    int refused = open_output(dir.file("out").c_str(), no_input()) < 0;
    refused += open_output(dir.file("stderr").c_str(), no_input()) < 0;
    dup2(open("/dev/null", O_WRONLY), 1);
    // Standard output on it, and an input read from it: written to, it
    // destroys nothing that was read.
    struct stat null_device;
    stat("/dev/null", &null_device);
    int device = open_output("/dev/null", null_device);
    return refused == 2 && device >= 0 ? 0 : 7;
  });
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(e.err, "unable to open " + dir.file("out") + ": it is standard output\n" +
                       "unable to open " + dir.file("stderr") + ": it is standard error\n");
  EXPECT_EQ(read_file(dir.file("out")), "kept\n");
}

// An output written whole from memory holds the text and nothing else,
// whatever file was there: none, an empty one, one shorter or longer, one
// past the start that is written last, and a device; an input is refused
// and left as it was.
TEST(WriteOutputWhole, HoldsTheTextWhateverWasThere) {
  const std::string short_text = "12\n-1\n", long_text = std::string(9000, '4') + "\n";
  struct old_file {
    const char* name;
    bool exists;
    std::string content;
  } const olds[] = {{"None", false, ""},
                    {"Empty", true, ""},
                    {"Shorter", true, "1\n"},
                    {"AsLong", true, std::string(short_text.size(), 'x')},
                    {"Longer", true, std::string(6000, '7')},
                    {"PastTheHead", true, std::string(20000, '7')}};
  for (const old_file& old : olds) {
    for (const std::string* text : {&short_text, &long_text}) {
      SCOPED_TRACE(std::string(old.name) + ", " + std::to_string(text->size()) + " bytes");
      temp_dir dir;
      std::string path = dir.file("out");
      if (old.exists) write_file(path, old.content);
      int status = -9;
      int fd = write_output_whole(path.c_str(), nullptr, 0, text->data(), text->size(), &status);
      ASSERT_GE(fd, 0);
      EXPECT_EQ(status, status_ok);
      EXPECT_EQ(finish_output(fd, path.c_str(), status), status_ok);
      EXPECT_TRUE(read_file(path) == *text);
    }
  }
  int status = -9;
  int fd = write_output_whole("/dev/null", nullptr, 0, "5\n", 2, &status);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(finish_output(fd, "/dev/null", status), status_ok);

  temp_dir dir;
  write_file(dir.file("input"), "kept\n");
  struct stat input;
  ASSERT_EQ(stat(dir.file("input").c_str(), &input), 0);
  child_end e = in_child(dir, [&] {
    int s = 0;
    return write_output_whole(dir.file("input").c_str(), &input, 1, "5\n", 2, &s) < 0 ? 0 : 6;
  });
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(e.err, "unable to open " + dir.file("input") + ": it is the input file\n");
  EXPECT_EQ(read_file(dir.file("input")), "kept\n");
}

}  // namespace
