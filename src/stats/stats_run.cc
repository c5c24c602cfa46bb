#include "stats/stats_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/exit_status.h"
#include "base/files.h"
#include "base/output.h"
#include "base/shell_word.h"
#include "fit/delay_fit.h"
#include "fit/model_fit.h"
#include "picture/svg_picture.h"
#include "picture/timeline_picture.h"
#include "profile/delay_histogram.h"
#include "profile/window.h"
#include "profile/window_report.h"
#include "quality/delay_quality.h"
#include "stats/delay_table.h"
#include "stats/stats_command_line.h"
#include "stats/timeline_columns.h"

namespace {

// The picture of -p; with --quality (`steps` and `best` of each profile),
// its rating panel too.
int draw_picture(int fd, const char* path, const std::vector<delay_histogram>& h,
                 const std::vector<uint32_t>& wrapped_lines, const stats_settings& s,
                 const std::vector<step_counts>& steps, const std::vector<best_delay>& best) {
  static char storage[64 * 1024];
  output out;
  init_output(out, fd, storage, sizeof storage);
  picture_caption caption{s.inputfiles.data(), s.inputfiles.size(), s.shift, s.length,
                          s.picture_delay_ms, wrapped_lines.data()};
  std::vector<std::vector<double>> r(steps.size(), std::vector<double>(kDelayBins));
  std::vector<rating_curve> ratings(steps.size());
  static delay_rating at[kDelayBins];
  for (size_t i = 0; i < steps.size(); ++i) {
    rate_every_delay(steps[i], s.quality_codec, at);
    for (int32_t d = 0; d < kDelayBins; ++d) r[i][size_t(d)] = at[d].r.r;
    ratings[i] = {r[i].data(), best[i].found, best[i].at.delay, best[i].at.r.r, best[i].at.r.mos};
  }
  if (s.quality) {
    caption.ratings = ratings.data();
    caption.codec = s.quality_codec.name;
  }
  write_svg_picture(out, h.data(), caption);
  if (flush_output(out)) return status_ok;
  print_error("unable to write %s\n", path);
  return status_failed;
}

// The window of one profile, counted; returns the status.
int count_profile(int fd, const char* path, const stats_settings& s, const pass_threads& threads,
                  delay_histogram& h, uint32_t& wrapped_lines) {
  static static_read_buffer<kReadBufferBytes> read_storage;
  window_reader r;
  init_reader(r, fd, read_storage.buffer());
  loss_candidates no_record;  // there is no second pass to serve
  init_candidates(no_record, nullptr, 0, 0);
  window_shape shape;
  window_result result = count_window(r, s.shift, s.length, h, shape, no_record, threads);
  if (result.error == window_error::none && !profile_unchanged(r))
    result = {window_error::changed, 0};
  wrapped_lines = shape.file_lines;
  return report_window_result(result, path, s.picturefile);
}

// The window of one profile, its values and steps counted for the ratings
// (its histogram among them); returns the status.
int count_profile_steps(int fd, const char* path, const stats_settings& s,
                        const pass_threads& threads, step_counts& counts,
                        uint32_t& wrapped_lines) {
  static static_read_buffer<kReadBufferBytes> read_storage;
  window_reader r;
  init_reader(r, fd, read_storage.buffer());
  window_result result = count_steps(r, s.shift, s.length, threads, counts, &wrapped_lines);
  if (result.error == window_error::none && !profile_unchanged(r))
    result = {window_error::changed, 0};
  return report_window_result(result, path, s.picturefile);
}

// Whether `path` names the file open as `fd`; a device, which may be
// written twice, is no file of the run's.
bool is_the_file(const char* path, int fd) {
  struct stat named, open;
  return stat(path, &named) == 0 && fstat(fd, &open) == 0 && named.st_dev == open.st_dev &&
         named.st_ino == open.st_ino && !S_ISCHR(open.st_mode);
}

// The window of one profile in columns, for the timeline, and counted;
// returns the status.
int read_timeline_profile(int fd, const char* path, const stats_settings& s,
                          const pass_threads& threads, timeline_window& w) {
  static static_read_buffer<kReadBufferBytes> read_storage;
  window_reader r;
  init_reader(r, fd, read_storage.buffer());
  window_result result =
      read_timeline_window(r, s.shift, s.length, kTimelineColumns, threads, w);
  if (result.error == window_error::none && !profile_unchanged(r))
    result = {window_error::changed, 0};
  return report_window_result(result, path, s.picturefile);
}

// The timeline's jitter-buffer delay for a window of histogram `h`.
uint32_t timeline_deadline(const delay_histogram& h, const stats_settings& s) {
  uint32_t deadline = uint32_t(s.late_delay_ms >= 0 ? s.late_delay_ms : 0);
  // As jbmpattern chooses it: -l, with -d in force where nothing meets it.
  if (s.late_target >= 0) deadline = chosen_delay(h, float(s.late_target), deadline).delay;
  return deadline;
}

int draw_timeline(int fd, const std::vector<timeline_summary>& panels_read,
                  const stats_settings& s) {
  static char storage[64 * 1024];
  output out;
  init_output(out, fd, storage, sizeof storage);
  std::vector<timeline_panel> panels;
  for (size_t i = 0; i < panels_read.size(); ++i)
    panels.push_back({s.inputfiles[i], &panels_read[i]});
  timeline_caption caption{s.shift, s.length, s.interval_ms, s.late_target};
  write_timeline_picture(out, panels.data(), panels.size(), caption);
  if (flush_output(out)) return status_ok;
  print_error("unable to write %s\n", s.timeline);
  return status_failed;
}

// The values on their way to the model, in blocks.
struct model_feed {
  static constexpr size_t kBlock = 1024;
  window_model* model;
  int32_t block[kBlock];
};

// Feeds the window, in order, to the model; stops at a value out of range.
struct model_sink {
  model_feed* feed;
  int32_t* at;
  uint32_t read;
  bool out_of_range;
  bool operator()(int32_t v, uint32_t) {
    ++read;
    if (!in_range(v)) {
      out_of_range = true;
      return false;
    }
    *at++ = v;
    if (at == feed->block + model_feed::kBlock) flush();
    return true;
  }
  void flush() {
    feed->model->add_block(feed->block, size_t(at - feed->block));
    at = feed->block;
  }
  // A block of values in range, as they come.
  bool take_block(const line_block& b, uint64_t lines, uint32_t count, uint32_t) {
    if (b.largest >= kDelayBins) return false;
    if (feed->block + model_feed::kBlock - at < long(count)) flush();
    store_block_values(b, lines, at);
    at += count;
    read += count;
    if (at == feed->block + model_feed::kBlock) flush();
    return true;
  }
};

// A share of a large tail, fitted on its own thread and joined in order.
// Its state is made when it is read, so that a run on one thread, or with
// a short tail, costs none of the memory.
struct model_part {
  struct state {
    window_model model;
    model_feed feed;
  };
  std::unique_ptr<state> fit;
  bool late = false;
  uint32_t late_at = 0;

  void start(const tail_plan&, uint32_t) {
    fit.reset();  // a part read again starts afresh
    fit.reset(new state);
    fit->model.late = late;
    fit->model.late_at = late_at;
  }
  lines_end read(window_reader& r, uint32_t& left) {
    fit->feed.model = &fit->model;
    model_sink sink{&fit->feed, fit->feed.block, 0, false};
    lines_end end = read_lines(r, left, sink);
    sink.flush();
    return end;
  }
};

struct joined_model {
  window_model& model;
  void join(const model_part& part) { model.join(part.fit->model); }
};

int fit_profile(int fd, const char* path, const stats_settings& s, const pass_threads& threads,
                output& out, delay_fits& fits) {
  static static_read_buffer<kReadBufferBytes> read_storage;
  window_reader r;
  init_reader(r, fd, read_storage.buffer());
  static window_model model;  // large: its delay bins
  static tail_part<model_part> parts[kMaxTailParts];
  model = window_model();
  model.late = s.late_delay_ms >= 0;
  model.late_at = uint32_t(s.late_delay_ms >= 0 ? s.late_delay_ms : 0);
  for (tail_part<model_part>& p : parts) {
    p.part.late = model.late;
    p.part.late_at = model.late_at;
  }
  window_result result;
  skip_result skipped = skip_shift(r, s.shift);
  if (skipped != skip_result::ok) {
    result = skip_failure(skipped);
  } else {
    // A long tail is fitted in parts on the cores given; the rest of the
    // window (its wraps) in order on this thread.
    uint32_t left = s.length > 0 ? uint32_t(s.length) : 0;
    joined_model whole{model};
    // A line costs the model about four times what it costs the table's
    // counts: a profile too short for four parts of the table's size is
    // cut into parts a quarter as large (measured: faster below that,
    // no faster above, and more parts' memory).
    pass_threads model_threads = threads;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        uint64_t(st.st_size) < 4 * threads.min_chunk_bytes)
      model_threads.min_chunk_bytes = threads.min_chunk_bytes / 4;
    tail_result tail = read_tail_in_parts(r, left, model_threads, parts, whole);
    result = tail.result;
    static model_feed feed;
    feed.model = &model;
    model_sink sink{&feed, feed.block, tail.lines, false};
    if (result.error == window_error::none && !tail.window_ended) {
      result = walk_window_from(r, left - tail.lines, sink);
      sink.flush();
      if (sink.out_of_range) result = {window_error::out_of_range, sink.read};
    }
  }
  if (result.error == window_error::none && !profile_unchanged(r))
    result = {window_error::changed, 0};
  int status = report_window_result(result, path, nullptr);
  if (status != status_ok) return status;
  model.finish();
  fits = print_model(out, model, s.delay_table);
  return status_ok;
}

// The delays' table of -T, with what it was made from.
int write_table(int fd, const stats_settings& s, const delay_fits& fits) {
  static char storage[64 * 1024];
  output out;
  init_output(out, fd, storage, sizeof storage);
  // One line each, whatever the names hold: the table's reader takes a
  // line end for the end of a comment.
  std::string made = "jbmpattern-stats --model -T: the delays of " +
                     one_line_shell_word(s.inputfiles[0]) +
                     " (window: shift " + std::to_string(s.shift) + ", length " +
                     std::to_string(s.length) + "), " + std::to_string(fits.received) +
                     " received";
  std::string how = std::to_string(fits.table.size()) +
                    " quantiles, in ms above the smallest delay, " +
                    std::to_string(fits.smallest) + " ms";
  std::string use = "jbmpattern-synth --base " + std::to_string(fits.smallest) +
                    " --jitter 8192 --table " + one_line_shell_word(s.delay_table);
  const char* comment[] = {made.c_str(), how.c_str(), use.c_str()};
  write_delay_table(out, fits, comment, 3);
  if (flush_output(out)) return status_ok;
  print_error("unable to write %s\n", s.delay_table);
  return status_failed;
}

// The best delay of each window, and what is wrong with it: none where a
// window received nothing (status 1), no usable call where the best rates
// under 50 (a warning).
int print_best(const std::vector<step_counts>& steps, const stats_settings& s,
               std::vector<best_delay>& best) {
  int status = status_ok;
  for (size_t i = 0; i < steps.size(); ++i) {
    best[i] = best_rated_delay(steps[i], s.quality_codec);
    if (!best[i].found) {
      print_error("no best delay for %s: its window holds no received packet\n", s.inputfiles[i]);
      status = status_stopped;
    } else if (best[i].at.r.r < kUsableRating) {
      print_error("%s: the best delay, %u ms, rates R %.2f with %s: no delay gives a usable "
                  "call with this codec\n",
                  s.inputfiles[i], best[i].at.delay, best[i].at.r.r, s.quality_codec.name);
    }
  }
  print_best_delays(best.data(), s.inputfiles.data(), steps.size());
  return status;
}

// Each profile is opened once to be known, and again when it is read, so
// that any number of them may be given: the run keeps the identities of
// regular files, not their descriptors.  A pipe or device stays open, as
// it cannot be opened twice to the same data.
struct known_profile {
  struct stat st;
  int fd = -1;  ///< kept open: not a regular file
};

int open_known_profile(const char* path, known_profile& known) {
  if (known.fd >= 0) {
    int fd = known.fd;
    known.fd = -1;
    return fd;
  }
  struct stat st;
  int fd = open_profile(path, st);
  if (fd >= 0 && (st.st_dev != known.st.st_dev || st.st_ino != known.st.st_ino)) {
    close(fd);
    print_error("unable to read %s: it changed during the run\n", path);
    return -1;
  }
  return fd;
}

// Closes what open_known_profile() has not handed out.
struct known_profiles {
  std::vector<known_profile> files;
  std::vector<struct stat> stats;
  ~known_profiles() {
    for (known_profile& k : files)
      if (k.fd >= 0) close(k.fd);
  }
};

int tabulate(int argc, char** argv, const pass_threads& threads) {
  stats_settings s;
  parsed p = parse_stats_command_line(argc, argv, s);
  if (p != parsed::run) return parse_end_status(p, print_stats_usage);

  // Every profile is known before the picture is opened, which must be
  // none of them, and before anything is printed.
  now_busy_with("read", s.inputfiles[0]);
  size_t n = s.inputfiles.size();
  known_profiles known;
  known.files.resize(n);
  known.stats.resize(n);
  for (size_t i = 0; i < n; ++i) {
    known_profile& k = known.files[i];
    int fd = open_profile(s.inputfiles[i], k.st);
    if (fd < 0) return status_failed;
    known.stats[i] = k.st;
    if (S_ISREG(k.st.st_mode))
      close(fd);
    else
      k.fd = fd;
  }
  if (!standard_output_is_no_input(known.stats.data(), n)) return status_failed;
  if (s.model) {
    int table = -1;
    if (s.delay_table && (table = open_output(s.delay_table, known.stats.data(), n)) < 0)
      return status_failed;
    int status = status_ok;
    delay_fits fits;
    // Printed once every profile is read: a profile that fails leaves no
    // model of the others on standard output.
    std::string models;
    static char storage[16 * 1024];
    output text;
    init_text_output(text, models, storage, sizeof storage);
    for (size_t i = 0; i < n && status == status_ok; ++i) {
      if (n > 1) {
        if (i) put(text, '\n');
        put(text, "profile,");
        put_csv_field(text, s.inputfiles[i]);
        put(text, '\n');
      }
      now_busy_with("read", s.inputfiles[i]);
      int fd = open_known_profile(s.inputfiles[i], known.files[i]);
      if (fd < 0) {
        status = status_failed;
        break;
      }
      status = fit_profile(fd, s.inputfiles[i], s, threads, text, fits);
      close(fd);
    }
    if (table >= 0) {
      now_busy_with("write", s.delay_table);
      if (status == status_ok && fits.table.empty()) {
        print_error("unable to write %s: the window holds no delay\n", s.delay_table);
        status = status_failed;
      }
      if (status == status_ok) status = write_table(table, s, fits);
      status = finish_output(table, s.delay_table, status);
    }
    flush_output(text);
    if (status == status_ok) put(standard_output(), models.data(), models.size());
    return status;
  }
  // The outputs, -p's and --timeline's; none of them an input, and not one
  // file twice (a device such as /dev/null may take both).
  int outputs[2] = {-1, -1};
  const char* output_paths[2] = {s.picturefile, s.timeline};
  int& picture = outputs[0];
  int& timeline = outputs[1];
  if (s.picturefile && (picture = open_output(s.picturefile, known.stats.data(), n)) < 0)
    return status_failed;
  if (s.timeline && picture >= 0 && is_the_file(s.timeline, picture)) {
    print_error("unable to open %s: it is the picture of -p\n", s.timeline);
    return finish_outputs(outputs, output_paths, 2, status_failed);
  }
  if (s.timeline && (timeline = open_output(s.timeline, known.stats.data(), n)) < 0)
    return finish_outputs(outputs, output_paths, 2, status_failed);

  std::vector<delay_histogram> h(n);
  std::vector<uint32_t> wrapped_lines(n);
  // Each window in columns, one at a time, summed up for its panel.
  std::vector<timeline_summary> panels(s.timeline ? n : 0);
  timeline_window window;
  // With --quality, each window's values and steps: every rating of it.
  std::vector<step_counts> steps(s.quality ? n : 0);
  int status = status_ok;
  for (size_t i = 0; i < n && status == status_ok; ++i) {
    now_busy_with("read", s.inputfiles[i]);
    int fd = open_known_profile(s.inputfiles[i], known.files[i]);
    if (fd < 0) {
      status = status_failed;
      break;
    }
    // The timeline's reading counts the window too.
    if (s.timeline) {
      status = read_timeline_profile(fd, s.inputfiles[i], s, threads, window);
      h[i] = window.histogram;
      wrapped_lines[i] = window.wrapped_lines;
      if (status == status_ok) panels[i] = summarize(window, timeline_deadline(h[i], s));
    } else if (s.quality) {
      status = count_profile_steps(fd, s.inputfiles[i], s, threads, steps[i], wrapped_lines[i]);
      h[i] = steps[i].histogram();
    } else {
      status = count_profile(fd, s.inputfiles[i], s, threads, h[i], wrapped_lines[i]);
    }
    close(fd);
  }

  std::vector<best_delay> best(steps.size());
  if (status == status_ok) {
    const step_counts* rated = s.quality ? steps.data() : nullptr;
    if (n == 1)
      print_delay_table(h[0], rated, &s.quality_codec);
    else
      print_delay_tables(h.data(), s.inputfiles.data(), n, rated, &s.quality_codec);
    if (s.quality) status = print_best(steps, s, best);
  }
  if (picture >= 0 && status == status_ok) {
    now_busy_with("write", s.picturefile);
    status = draw_picture(picture, s.picturefile, h, wrapped_lines, s, steps, best);
  }
  if (timeline >= 0 && status == status_ok) {
    now_busy_with("write", s.timeline);
    status = draw_timeline(timeline, panels, s);
  }
  // Both are ended together: one that fails leaves the other empty too.
  return finish_outputs(outputs, output_paths, 2, status);
}

}  // namespace

int run_jbmpattern_stats(int argc, char** argv) {
  return run_jbmpattern_stats_with(argc, argv, threads_of_this_process());
}

int run_jbmpattern_stats_with(int argc, char** argv, const pass_threads& threads) {
  return guarded_run([&] { return tabulate(argc, argv, threads); });
}
