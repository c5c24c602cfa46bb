// The run sequence: parse, open both files, count the window, choose the
// delay, classify the window again into the pattern, report.

#include <sys/stat.h>
#include <unistd.h>

#include "base/exit_status.h"
#include "base/files.h"
#include "base/output.h"
#include "jbmpattern/command_line.h"
#include "jbmpattern/jbmpattern.h"
#include "jbmpattern/report.h"
#include "pattern/pattern_writer.h"
#include "pattern/second_pass.h"
#include "profile/delay_histogram.h"
#include "profile/window.h"
#include "profile/window_report.h"
#include "quality/delay_quality.h"

namespace {

constexpr size_t kPatternBufferBytes = 128 * 1024;
// Words of the loss record: room for a tenth of a 10,000,000-value window.
constexpr uint32_t kRecordWords = 1088 * 1024;

struct run_files {
  int profile = -1;
  int pattern = -1;
  /// The pattern is written over in place, its start kept here until last.
  bool rewritten = false;
  char* head = nullptr;
};

struct loss_counts {
  uint32_t processed = 0;
  uint32_t network_loss = 0;
  uint32_t late_loss = 0;
};

int open_files(const run_settings& s, run_files& f) {
  struct stat st;
  f.profile = open_profile(s.inputfile, st);
  if (f.profile < 0) return status_failed;
  if (lseek(f.profile, 0, SEEK_CUR) < 0) {
    // Both passes must see the same values; a pipe can be read only once.
    print_error("unable to rewind and read file\n");
  } else if (standard_output_is_no_input(&st, 1) &&
             (!s.outputfile ||
              (f.pattern = open_output_to_rewrite(s.outputfile, st, &f.rewritten)) >= 0)) {
    static char head[kRewrittenHeadBytes];
    f.head = head;
    return status_ok;
  }
  close(f.profile);
  return status_failed;
}

// The passes the run makes: threads for the first, a hook before each rewind.
struct run_passes {
  const pass_threads& threads;
  rewind_hook before_rewind;
};

window_result make_pattern(run_settings& s, const run_files& f, const run_passes& passes,
                           loss_counts& counts) {
  // The run's fixed storage.  Static, so that the large record costs only
  // the pages a run touches.
  static static_read_buffer<kReadBufferBytes> read_storage;
  static uint16_t record_words[kRecordWords];
  static char pattern_storage[kPatternBufferBytes];

  window_reader r;
  init_reader(r, f.profile, read_storage.buffer());
  r.before_rewind = passes.before_rewind;
  // The record serves only a second pass.
  loss_candidates candidates;
  init_candidates(candidates, record_words, f.pattern >= 0 ? kRecordWords : 0,
                  s.length > 0 ? uint32_t(s.length) : 0);
  // A target chooses the delay; without one, the delay is known already.
  aim_candidates(candidates, s.late_loss_rate, s.late_loss_rate == 0, s.jbm_delay);
  delay_histogram h;
  window_shape shape;
  // A pattern in a regular file can be written in ranges, by parts of the
  // profile read again on the first pass's threads.
  static tail_layout layout;
  struct stat pattern_st;
  bool in_ranges = f.pattern >= 0 && fstat(f.pattern, &pattern_st) == 0 &&
                   S_ISREG(pattern_st.st_mode);
  window_result result = count_window(r, s.shift, s.length, h, shape, candidates,
                                      passes.threads, in_ranges ? &layout : nullptr);
  if (result.error != window_error::none) return result;
  if (s.late_loss_rate != 0) {
    delay_choice choice = chosen_delay(h, s.late_loss_rate, s.jbm_delay);
    s.jbm_delay = choice.delay;
    if (choice.selected) print_selection(choice.delay, s.late_loss_rate);
  }

  // Both passes see the same values, so the histogram gives the report's
  // counts, and without a pattern file nothing more needs reading.
  if (f.pattern >= 0) {
    pattern_writer w;
    init_pattern_writer(w, f.pattern, s.frames_per_packet, s.byte_oriented, pattern_storage,
                        sizeof pattern_storage);
    if (f.rewritten) {
      // Written over in place, from its start, which goes last.
      w.at = 0;
      w.head = f.head;
      w.head_size = kRewrittenHeadBytes;
    }
    result = write_window(r, s.shift, shape, h, candidates, w, s.jbm_delay,
                          in_ranges ? &layout : nullptr);
    if (result.error != window_error::none) return result;
  }
  // The report and the pattern hold for the profile as it was opened.
  if (!profile_unchanged(r)) return {window_error::changed, 0};
  counts = {h.processed_count, lost_count(h), late_count(h, s.jbm_delay)};
  return {};
}

// --quality: the delay the E-model rates best over the window, read once
// more before the first pass, said as a selection line; sets -d's delay.
// Returns the status.
int choose_by_quality(run_settings& s, const run_files& f, const run_passes& passes) {
  static static_read_buffer<kReadBufferBytes> read_storage;
  static step_counts counts;
  window_reader r;
  init_reader(r, f.profile, read_storage.buffer());
  r.before_rewind = passes.before_rewind;
  window_result result = count_steps(r, s.shift, s.length, passes.threads, counts);
  if (result.error == window_error::none) {
    rewind_result rewound = rewind_profile(r);
    if (rewound != rewind_result::ok) result = rewind_failure(rewound);
  }
  int status = report_window_result(result, s.inputfile, s.outputfile);
  if (status != status_ok) return status;
  best_delay best = best_rated_delay(counts, s.quality_codec);
  if (!best.found) {
    print_error("no best delay: the window of %s holds no received packet\n", s.inputfile);
    return status_stopped;
  }
  print_quality_selection(best.at.delay, best.at.r.r, best.at.r.mos, s.quality_codec.name);
  if (best.at.r.r < kUsableRating)
    print_error("the best delay, %u ms, rates R %.2f with %s: no delay gives a usable call "
                "with this codec\n",
                best.at.delay, best.at.r.r, s.quality_codec.name);
  s.jbm_delay = best.at.delay;
  return status_ok;
}

int make_pattern_and_report(int argc, char** argv, const run_passes& passes) {
  run_settings s;
  parse_result parsed = parse_command_line(argc, argv, s);
  if (parsed != parse_result::settings) return parse_status(parsed);

  run_files files;
  int status = open_files(s, files);
  if (status != status_ok) return status;
  now_busy_with("read", s.inputfile);
  loss_counts counts;
  if (s.quality) status = choose_by_quality(s, files, passes);
  if (status == status_ok)
    status = report_window_result(make_pattern(s, files, passes, counts), s.inputfile,
                                  s.outputfile);
  close(files.profile);
  if (files.pattern >= 0 && files.rewritten)
    status = finish_rewritten_output(files.pattern, s.outputfile, status,
                                     uint64_t(s.length > 0 ? s.length : 0) *
                                         pattern_entry_bytes(s.frames_per_packet, s.byte_oriented),
                                     files.head);
  else if (files.pattern >= 0)
    status = finish_output(files.pattern, s.outputfile, status);
  if (status == status_ok)
    print_loss_report(counts.processed, counts.network_loss, counts.late_loss,
                      s.frames_per_packet);
  return status;
}

}  // namespace

int run_jbmpattern(int argc, char** argv) {
  return run_jbmpattern_with(argc, argv, threads_of_this_process());
}

int run_jbmpattern_with(int argc, char** argv, const pass_threads& threads,
                        rewind_hook before_rewind) {
  run_passes passes{threads, before_rewind};
  return guarded_run([&] { return make_pattern_and_report(argc, argv, passes); });
}
