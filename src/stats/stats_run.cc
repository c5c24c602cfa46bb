#include "stats/stats_run.h"

#include <unistd.h>

#include "files.h"
#include "jbmpattern.h"
#include "output.h"
#include "profile/delay_histogram.h"
#include "profile/window.h"
#include "report.h"
#include "stats/delay_table.h"
#include "stats/stats_command_line.h"
#include "stats/svg_picture.h"

namespace {

int draw_picture(int fd, const char* path, const delay_histogram& h,
                 const stats_settings& s) {
  static char storage[64 * 1024];
  output out;
  init_output(out, fd, storage, sizeof storage);
  write_svg_picture(out, h, {s.inputfile, s.shift, s.length});
  if (flush_output(out)) return status_ok;
  print_error("unable to write %s\n", path);
  return status_failed;
}

}  // namespace

int run_jbmpattern_stats(int argc, char** argv) {
  return run_jbmpattern_stats_with(argc, argv, threads_of_this_process());
}

int run_jbmpattern_stats_with(int argc, char** argv, const pass_threads& threads) {
  start_standard_streams();
  stats_settings s;
  parse_result parsed = parse_stats_command_line(argc, argv, s);
  if (parsed != parse_result::settings) return check_stdout(parse_status(parsed));

  struct stat st;
  int profile = open_profile(s.inputfile, st);
  if (profile < 0) return check_stdout(status_failed);
  int picture = -1;
  if (s.picturefile && (picture = open_output(s.picturefile, st)) < 0) {
    close(profile);
    return check_stdout(status_failed);
  }

  static static_read_buffer<kReadBufferBytes> read_storage;
  window_reader r;
  init_reader(r, profile, read_storage.buffer());
  loss_candidates no_record;  // there is no second pass to serve
  init_candidates(no_record, nullptr, 0, 0);
  delay_histogram h;
  window_shape shape;
  window_result result = count_window(r, s.shift, s.length, h, shape, no_record, threads);
  if (result.error == window_error::none && !profile_unchanged(r))
    result = {window_error::changed, 0};
  int status = report_window_result(result, s.inputfile, s.picturefile);
  close(profile);

  if (status == status_ok) print_delay_table(h);
  if (picture >= 0) {
    if (status == status_ok) status = draw_picture(picture, s.picturefile, h, s);
    status = finish_output(picture, s.picturefile, status);
  }
  return check_stdout(status);
}
