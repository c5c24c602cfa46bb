// The second pass: the pattern of what the first pass counted and
// recorded, from the record or from the file read again, checked against
// the plain model; a profile changed between the passes is caught.

#include "pattern/second_pass.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "base/exit_status.h"
#include "profile/window.h"
#include "support/test_files.h"
#include "support/window_messages.h"
#include "support/window_model.h"

namespace {

struct window_run {
  int status;
  std::string pattern;
  std::string err;
  uint32_t parts = 0;  ///< of the tail, read on threads in both passes
};

// Both passes over `content`, with room for `candidates` loss candidates
// (0: the second pass reads the file again) and a pattern buffer of
// `pattern_bytes`.
// `between` may change the profile (at the path it is given) between the
// passes.
using between_passes = std::function<void(const std::string& profile, window_reader& r)>;

window_run write_pattern(const std::string& content, int32_t shift, int32_t length,
                         uint32_t jbm_delay, uint32_t frames_per_packet, bool byte_oriented,
                         uint32_t candidates, size_t pattern_bytes,
                         const char* pattern_path = nullptr,
                         const between_passes& between = nullptr,
                         const pass_threads& threads = {}, float aim_target = 0) {
  temp_dir dir;
  write_file(dir.file("profile"), content);
  std::string path = pattern_path ? pattern_path : dir.file("pattern");
  int in = open(dir.file("profile").c_str(), O_RDONLY);
  int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  owned_read_buffer read_storage(15);
  window_reader r;
  init_reader(r, in, read_storage.buffer());
  std::vector<uint16_t> words(candidates);
  loss_candidates c;
  init_candidates(c, words.data(), candidates, uint32_t(length));
  if (aim_target > 0) aim_candidates(c, aim_target, false, 0);
  delay_histogram h;
  window_shape shape;
  tail_layout layout;
  window_result result = count_window(r, shift, length, h, shape, c, threads, &layout);
  if (between) between(dir.file("profile"), r);
  if (result.error == window_error::none) {
    std::vector<char> storage(pattern_bytes);
    pattern_writer w;
    init_pattern_writer(w, out, frames_per_packet, byte_oriented, storage.data(),
                        storage.size());
    result = write_window(r, shift, shape, h, c, w, jbm_delay, &layout);
  }
  window_run run;
  run.parts = layout.parts;
  run.status = status_of(result);
  run.err = message_of(result);
  close(in);
  close(out);
  if (!pattern_path) run.pattern = read_file(path);
  return run;
}

struct window_case {
  const char* name;
  std::string content;
  int32_t shift;
  int32_t length;
  uint32_t jbm_delay;
  uint32_t frames_per_packet;
  bool byte_oriented;
};

void PrintTo(const window_case& c, std::ostream* os) { *os << c.name; }

std::string numbered_profile(int lines) {
  std::string s;
  for (int i = 0; i < lines; ++i) s += std::to_string(i % 7 == 0 ? -1 : (i * 37) % 250) + "\n";
  return s;
}

const window_case kWindowCases[] = {
    {"InsideTheFile", numbered_profile(50), 3, 40, 120, 1, false},
    {"WrapsOnce", numbered_profile(50), 30, 60, 120, 2, false},
    {"WrapsManyTimes", numbered_profile(50), 17, 5003, 90, 1, true},
    {"WrapsManyTimesTwoFrames", numbered_profile(50), 0, 5003, 200, 2, true},
    {"CycleLargerThanTheBuffer", numbered_profile(300), 299, 2000, 100, 2, false},
    {"HeadOnly", numbered_profile(50), 49, 20, 100, 1, false},
    {"ShiftToTheEnd", numbered_profile(50), 50, 120, 100, 1, false},
    {"ZeroDelay", numbered_profile(20), 0, 45, 0, 1, false},
    {"NoLateAtAll", numbered_profile(20), 0, 45, uint32_t(-1), 1, false},
};

// Every way of making the pattern gives the model's bytes: from recorded
// candidates, after the threshold has risen, and by reading the file again;
// with cycles that fit the buffer and cycles that do not.
class WriteWindow
    : public testing::TestWithParam<std::tuple<window_case, uint32_t, size_t>> {};

TEST_P(WriteWindow, GivesTheModelsPattern) {
  const window_case& c = std::get<0>(GetParam());
  window_run got = write_pattern(c.content, c.shift, c.length, c.jbm_delay,
                                 c.frames_per_packet, c.byte_oriented,
                                 std::get<1>(GetParam()), std::get<2>(GetParam()));
  model_window expected = model_window_values(c.content, c.shift, c.length);
  ASSERT_EQ(expected.status, 0);
  EXPECT_EQ(got.status, status_ok);
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(got.pattern, model_pattern(expected.values, c.jbm_delay, c.frames_per_packet,
                                       c.byte_oriented));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriteWindow,
    testing::Combine(testing::ValuesIn(kWindowCases),
                     testing::Values(uint32_t(0), uint32_t(24), uint32_t(4096)),
                     testing::Values(size_t(64), size_t(65536))),
    [](const testing::TestParamInfo<WriteWindow::ParamType>& info) {
      return std::string(std::get<0>(info.param).name) + "_candidates" +
             std::to_string(std::get<1>(info.param)) + "_buffer" +
             std::to_string(std::get<2>(info.param));
    });

// The profile read again on threads, each part of the tail writing its own
// range of the pattern: the model's bytes for every window, with the
// record given up (none, or one too small for its aim), threads and chunks
// that cut the file anywhere, and both buffer sizes.
TEST(WriteWindowOnThreads, GivesTheModelsPattern) {
  bool some_in_parts = false;
  for (const window_case& c : kWindowCases) {
    model_window expected = model_window_values(c.content, c.shift, c.length);
    ASSERT_EQ(expected.status, 0);
    std::string pattern =
        model_pattern(expected.values, c.jbm_delay, c.frames_per_packet, c.byte_oriented);
    for (uint32_t threads = 2; threads <= 4; ++threads) {
      for (uint64_t chunk : {1, 5, 40}) {
        for (uint32_t candidates : {0u, 24u}) {
          for (size_t buffer : {size_t(64), size_t(65536)}) {
            SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads) +
                         ", chunk " + std::to_string(chunk) + ", candidates " +
                         std::to_string(candidates) + ", buffer " + std::to_string(buffer));
            window_run got = write_pattern(c.content, c.shift, c.length, c.jbm_delay,
                                           c.frames_per_packet, c.byte_oriented, candidates,
                                           buffer, nullptr, nullptr, {threads, chunk}, 50);
            ASSERT_EQ(got.err, "");
            ASSERT_EQ(got.status, status_ok);
            ASSERT_EQ(got.pattern, pattern);
            some_in_parts |= got.parts > 1;
          }
        }
      }
    }
  }
  EXPECT_TRUE(some_in_parts);
}

TEST(WriteWindow, WriteFailureIsReportedOnce) {
  for (uint32_t candidates : {0u, 4096u}) {
    window_run got = write_pattern(numbered_profile(50), 0, 5000, 100, 2, false, candidates,
                                   64, "/dev/full");
    EXPECT_EQ(got.status, status_failed);
    EXPECT_EQ(got.err, "unable to write the pattern\n");
  }
}

// Rewrites the profile in place.  With `times_kept`, the file's times are
// as they were, as on a file system whose clock did not move between the
// two writes: then only its size or what the second read finds can tell.
// Else its modification time is set far from the first.
between_passes rewrite(std::string content, bool times_kept) {
  return [=](const std::string& path, window_reader& r) {
    int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_EQ(write(fd, content.data(), content.size()), ssize_t(content.size()));
    struct stat st;
    ASSERT_EQ(fstat(fd, &st), 0);
    if (times_kept) {
      r.opened.modified = st.st_mtim;
      r.opened.changed = st.st_ctim;
    } else {
      const struct timespec times[2] = {{0, UTIME_OMIT}, {1, 0}};
      ASSERT_EQ(futimens(fd, times), 0);
    }
    close(fd);
  };
}

struct change_case {
  const char* name;
  std::string rewritten;
  bool times_kept;
};

void PrintTo(const change_case& c, std::ostream* os) { *os << c.name; }

class ChangedBetweenThePasses : public testing::TestWithParam<std::tuple<change_case, size_t>> {};

// 10 lines, read 25 times: a second read goes round the file.
const std::string kTenLines = "10\n-1\n30\n40\n50\n60\n70\n80\n90\n99\n";

TEST_P(ChangedBetweenThePasses, IsCaught) {
  const change_case& c = std::get<0>(GetParam());
  for (pass_threads threads : {pass_threads{}, pass_threads{3, 1}}) {
    window_run got = write_pattern(kTenLines, 3, 25, 45, 1, false, 0, std::get<1>(GetParam()),
                                   nullptr, rewrite(c.rewritten, c.times_kept), threads);
    EXPECT_EQ(got.status, status_failed) << threads.threads;
    EXPECT_EQ(got.err, "unable to read the profile: it changed during the run\n")
        << threads.threads;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChangedBetweenThePasses,
    testing::Combine(
        testing::Values(
            change_case{"OtherCountsSameSizeAndTimes", "10\n-1\n30\n40\n50\n60\n70\n80\n90\n98\n", true},
            change_case{"LostMarkerBecomesADelay", "10\n10\n30\n40\n50\n60\n70\n80\n90\n99\n", true},
            change_case{"ValueOutOfRangeSameSizeAndTimes", "10\n-1\n30\n40\n50\n60\n70\n80\n90\n-9\n", true},
            change_case{"FewerLinesSameTimes", "10\n-1\n30\n40\n50\n", true},
            change_case{"MoreLinesSameTimes", kTenLines + "5\n", true},
            change_case{"SameContentNewTimes", kTenLines, false}),
        testing::Values(size_t(64), size_t(65536))),
    [](const testing::TestParamInfo<ChangedBetweenThePasses::ParamType>& info) {
      return std::string(std::get<0>(info.param).name) + "_buffer" +
             std::to_string(std::get<1>(info.param));
    });

}  // namespace
