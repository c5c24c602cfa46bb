// The run sequence: parse, open both files, count the window, choose the
// delay, classify the window again into the pattern, report.

#include <sys/stat.h>
#include <unistd.h>

#include "command_line.h"
#include "files.h"
#include "jbmpattern.h"
#include "pattern/pattern_writer.h"
#include "profile/delay_histogram.h"
#include "profile/window_reader.h"

namespace {

constexpr size_t kPatternBufferBytes = 256 * 1024;
constexpr uint32_t kCandidates = 256 * 1024;

struct run_files {
  int profile = -1;
  int pattern = -1;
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
    report_read_failure();
  } else if (!s.outputfile || (f.pattern = open_output(s.outputfile, st)) >= 0) {
    return status_ok;
  }
  close(f.profile);
  return status_failed;
}

int make_pattern(run_settings& s, const run_files& f, loss_counts& counts) {
  // The run's fixed storage.  Static, so that the large record costs only
  // the pages a run touches.
  static char read_storage[kReadBufferBytes + 1];
  static uint32_t candidate_positions[kCandidates];
  static int16_t candidate_values[kCandidates];
  static char pattern_storage[kPatternBufferBytes];

  window_reader r;
  init_reader(r, f.profile, s.inputfile, read_storage, sizeof read_storage);
  // Candidates serve only a second pass.
  loss_candidates candidates;
  init_candidates(candidates, candidate_positions, candidate_values,
                  f.pattern >= 0 ? kCandidates : 0,
                  s.length > 0 ? uint32_t(s.length) : 0);
  delay_histogram h;
  window_shape shape;
  int status = count_window(r, s.shift, s.length, h, shape, candidates);
  if (status != status_ok) return status;
  if (s.late_loss_rate != 0) select_delay(h, s.late_loss_rate, s.jbm_delay);

  // Both passes see the same values, so the histogram gives the report's
  // counts, and without a pattern file nothing more needs reading.
  if (f.pattern >= 0) {
    pattern_writer w;
    init_pattern_writer(w, f.pattern, s.outputfile, s.frames_per_packet,
                        s.byte_oriented, pattern_storage, sizeof pattern_storage);
    status = write_window(r, s.shift, shape, h, candidates, w, s.jbm_delay);
    if (status != status_ok) return status;
  }
  // The report and the pattern hold for the profile as it was opened.
  if (!profile_unchanged(r)) return status_failed;
  counts = {h.processed_count, lost_count(h), late_count(h, s.jbm_delay)};
  return status_ok;
}

}  // namespace

int run_jbmpattern(int argc, char** argv) {
  start_standard_streams();
  run_settings s;
  parse_result parsed = parse_command_line(argc, argv, s);
  if (parsed != parse_result::settings) return check_stdout(parse_status(parsed));

  run_files files;
  int status = open_files(s, files);
  if (status != status_ok) return check_stdout(status);
  loss_counts counts;
  status = make_pattern(s, files, counts);
  close(files.profile);
  if (files.pattern >= 0) status = finish_output(files.pattern, s.outputfile, status);
  if (status == status_ok)
    print_loss_report(counts.processed, counts.network_loss, counts.late_loss,
                      s.frames_per_packet);
  return check_stdout(status);
}
